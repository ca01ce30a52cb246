// The generator fed from memory: the same bytes as from the track files.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/direct_out.h"
#include "common/samples.h"
#include "common/warn.h"
#include "synth/generator.h"
#include "synth/larynth.h"
#include "synth/tracks.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using namespace synth;
using Tracks = std::array<std::vector<float>, kTrackCount>;

// Values of every track, all of one length, handed out from memory; a
// failing track answers a read error once `fail_at` values are read.
class MemorySource : public TrackSource {
 public:
  // A source built without `failing` never errs, because -1 equals no track index. The tracks are
  // held by reference, so they must outlive the source.
  explicit MemorySource(const Tracks& tracks, int failing = -1, std::size_t fail_at = 0)
      : tracks_(tracks), failing_(failing), fail_at_(fail_at) {}

  // The length comes from the "N" track alone, at four bytes a float.
  std::uint64_t n_track_bytes() const override { return 4 * tracks_[kN].size(); }
  // The track with the fewest unread values decides. The subtraction cannot wrap below zero, since
  // `read` never moves a position past its track's end.
  std::uint64_t left() const override {
    std::uint64_t n = UINT64_MAX;
    for (int t = 0; t < kTrackCount; ++t) n = std::min<std::uint64_t>(n, tracks_[t].size() - read_[t]);
    return n;
  }
  int read(int track, float* values, int count) override {
    // The whole request is weighed before anything is copied, so one that would cross `fail_at`
    // fails outright and leaves the position where it was. With `fail_at` 0 the first request for
    // even one value fails.
    if (track == failing_ && read_[track] + std::size_t(count) > fail_at_) return kReadError;
    // Near the end the count is cut to what remains, and at the end it is 0, which stays distinct
    // from a read error.
    const std::size_t n = std::min(std::size_t(count), tracks_[track].size() - read_[track]);
    std::memcpy(values, tracks_[track].data() + read_[track], n * sizeof(float));
    read_[track] += n;
    return int(n);
  }
  std::string track_name(int track) const override { return "mem." + track_extensions()[track]; }

 private:
  const Tracks& tracks_;
  std::array<std::size_t, kTrackCount> read_{};
  int failing_;
  std::size_t fail_at_;
};

// A modulated "ah" gliding up a fifth, over several chunks.
Tracks gliding_ah(std::size_t n) {
  const std::array<float, kTrackCount> values = {60, -30, 30, 3, 0.9f, 0.5f, 5.5f, 0.99f, 730, 0.99f,
                                                 1090, 0.985f, 2440, 0.98f, 3400, 0.98f, 4200};
  Tracks tracks;
  for (int t = 0; t < kTrackCount; ++t) tracks[t].assign(n, values[t]);
  // The last value stays just short of 67: with n = 100 it is 60 + 7 * 0.99 = 66.93.
  for (std::size_t i = 0; i < n; ++i) tracks[kN][i] = 60 + 7 * float(i) / float(n);
  return tracks;
}

// `out` is destroyed on return, before the caller looks at the file. A failed open is only noted,
// as gtest's ASSERT macros cannot be used in a function that returns a value.
int generate_to(const std::string& path, TrackSource& source, const Generation& g) {
  files::DirectOut out;
  EXPECT_TRUE(out.open(path));
  return generate(source, g, out, path);
}

TEST(Generator, MemorySourceGivesTheBytesOfTheTrackFiles) {
  testsupport::TempDir dir;
  const Tracks tracks = gliding_ah(40000);
  for (int t = 0; t < kTrackCount; ++t)
    testsupport::write_floats(dir.file("p." + track_extensions()[t]), tracks[t]);
  const struct {
    const char* program;
    const Variant* variant;
  } builds[] = {{"larynth", &kLarynth}, {"larynth_fine", &kLarynthFine}, {"larynth_air", &kLarynthAir}};
  for (const auto& b : builds) {
    // This run leaves p.WAV as the reference for both thread counts below.
    const auto r = testsupport::run(testsupport::program(b.program), {"p", "-3", "32000"}, dir.path());
    ASSERT_EQ(r.status, 0) << b.program;
    for (int threads : {1, 3}) {
      // Read positions only move forward, so each run needs a new source.
      MemorySource source(tracks);
      testing::internal::CaptureStdout();
      // The program takes decibels, the generator a factor: -3 dB becomes 10^(-3/20), about 0.708.
      const int status = generate_to(dir.file("m.WAV"), source,
                                     {b.variant, 32000, std::pow(10.0, -3.0 / 20), threads, false});
      const std::string printed = testing::internal::GetCapturedStdout();
      EXPECT_EQ(status, 0) << b.program;
      // `generate` does not print the banner, so it is put in front before comparing.
      EXPECT_EQ(std::string(b.variant->banner) + printed, r.out) << b.program;
      EXPECT_EQ(testsupport::read_file(dir.file("m.WAV")), testsupport::read_file(dir.file("p.WAV")))
          << b.program << " on " << threads << " threads";
    }
  }
}

TEST(Generator, QuietRunPrintsNothing) {
  testsupport::TempDir dir;
  const Tracks tracks = gliding_ah(100);
  MemorySource source(tracks);
  testing::internal::CaptureStdout();
  EXPECT_EQ(generate_to(dir.file("q.WAV"), source, {&kLarynth, 44100, 1, 1, true}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // A 44-byte header, then 100 samples of two bytes.
  EXPECT_EQ(fs::file_size(dir.file("q.WAV")), 44u + 200u);
}

TEST(Generator, ReadErrorLeavesNoOutput) {
  // Struck in the first chunk, or two chunks on, while the samples before
  // are already written.
  for (std::size_t at : {std::size_t(0), std::size_t(3 * kChunk)}) {
    testsupport::TempDir dir;
    testsupport::write_file(dir.file("r.WAV"), "keep");
    const Tracks tracks = gliding_ah(5 * kChunk);
    MemorySource source(tracks, kZM, at);
    testing::internal::CaptureStdout();
    EXPECT_EQ(generate_to(dir.file("r.WAV"), source, {&kLarynth, 44100, 1, 2, true}),
              int(Status::kCannotReadTrack));
    // Quiet silences progress, not errors.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot read track file 'mem.ZM'\n");
    EXPECT_EQ(testsupport::read_file(dir.file("r.WAV")), "keep") << at;
    // The tracks live in memory, so the old r.WAV must be the only entry; a leftover temporary
    // would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << at;
  }
}

// The values a finer output takes are those the 16-bit render wraps, bit
// for bit, on any thread count: a loud render whose samples wrap.
TEST(Generator, ValuesAreTheSamplesBeforeTheWrap) {
  struct Values : ValueSink {
    std::vector<double> all;
    void put(const double* values, std::size_t count) override { all.insert(all.end(), values, values + count); }
  };
  testsupport::TempDir dir;
  const Tracks tracks = gliding_ah(5 * kChunk + 123);
  for (const Variant* variant : {&kLarynth, &kLarynthFine, &kLarynthAir}) {
    for (int threads : {1, 3}) {
      const Generation g{variant, 32000, std::pow(10.0, 20.0 / 20), threads, true};
      MemorySource wrapped_source(tracks), values_source(tracks);
      files::DirectOut out;
      ASSERT_TRUE(out.open(dir.file("w.WAV")));
      warn::Wraps wraps;
      ASSERT_EQ(generate(wrapped_source, g, out, "w.WAV", &wraps), 0);
      Values values;
      ASSERT_EQ(generate(values_source, g, values, "values"), 0);
      const std::vector<std::uint8_t> wav = testsupport::read_bytes(dir.file("w.WAV"));
      ASSERT_EQ(values.all.size(), tracks[kN].size());
      ASSERT_EQ(wav.size(), 44 + 2 * values.all.size());
      std::uint64_t beyond = 0;
      for (std::size_t i = 0; i < values.all.size(); ++i) {
        const auto sample = std::int16_t(std::uint16_t(wav[44 + 2 * i] | wav[45 + 2 * i] << 8));
        ASSERT_EQ(samples::wrap(values.all[i]), sample) << variant->banner << " sample " << i;
        beyond += warn::wraps(values.all[i]);
      }
      EXPECT_GT(wraps.count, 0u);
      EXPECT_EQ(beyond, wraps.count);
    }
  }
}

}  // namespace
