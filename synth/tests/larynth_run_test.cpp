#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/wav_header.h"
#include "synth/larynth.h"
#include "synth/plain_model.h"
#include "synth/tracks.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using namespace synth;
using testsupport::read_bytes;
using testsupport::read_file;
using testsupport::run;
using testsupport::TempDir;

using Tracks = std::array<std::vector<float>, kTrackCount>;

// A plain sung "ah" at note 69, held constant, unless `changes` says
// otherwise.
Tracks ah_tracks(std::size_t n, const std::map<int, float>& changes = {}) {
  std::array<float, kTrackCount> values = {69,   -40,  0,     0,    1,     0.5,
                                           0,    0.99f, 730,  0.99f, 1090, 0.985f,
                                           2440, 0.98f, 3400, 0.98f, 4200};
  for (const auto& [t, v] : changes) values[t] = v;
  Tracks tracks;
  for (int t = 0; t < kTrackCount; ++t) tracks[t].assign(n, values[t]);
  return tracks;
}

void write_project(const std::string& tag, const Tracks& tracks) {
  for (int t = 0; t < kTrackCount; ++t)
    testsupport::write_floats(makefn(tag, track_extensions()[t]), tracks[t]);
}

// The same generation done in memory by the plain per-sample loop, with no
// passes, files or messages.
std::vector<std::int16_t> render_in_memory(const Variant& variant, const Tracks& tracks) {
  return plain::render(variant, tracks, 44100.0, 1.0);
}

std::vector<std::int16_t> wav_samples(const std::string& path) {
  return testsupport::read_samples(path);
}

std::uint32_t field(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return wav::get_le32(&bytes[at]);
}

const std::string kBanner = "larynth - Voice tone generator 2.0\n\n";
const std::string kAirBanner = "larynth_air - Modified voice tone generator 2.0\n\n";

struct Build {
  const char* program;
  const Variant* variant;
  std::string banner;
};
const Build kBuilds[] = {{"larynth", &kLarynth, kBanner},
                         {"larynth_fine", &kLarynthFine, kBanner},
                         {"larynth_air", &kLarynthAir, kAirBanner}};

TEST(Larynth, EveryBuildWritesItsOwnSecondOfVoice) {
  TempDir dir;
  Tracks tracks = ah_tracks(44100, {{kFM, 30}, {kAM, 3}, {kZM, 0.9f}, {kLF, 5}});
  write_project(dir.file("ah"), tracks);
  std::vector<std::vector<std::int16_t>> outputs;
  for (const Build& b : kBuilds) {
    const auto r = run(testsupport::program(b.program), {"ah.N"}, dir.path());
    EXPECT_EQ(r.status, 0) << b.program;
    EXPECT_EQ(r.out, b.banner + "   0.000 s\n44100 samples (   1.000 s)\n") << b.program;
    outputs.push_back(wav_samples(dir.file("ah.WAV")));
    EXPECT_EQ(outputs.back(), render_in_memory(*b.variant, tracks)) << b.program;
  }
  EXPECT_NE(outputs[0], outputs[1]);
  EXPECT_NE(outputs[0], outputs[2]);
}

TEST(Larynth, TenValueProjectGivesTheCanonicalHeader) {
  // One to three bytes after the last whole value of "N" change nothing
  // in the file: the sizes follow the samples actually written.
  for (std::size_t extra : {0u, 1u, 2u, 3u}) {
    TempDir dir;
    write_project(dir.file("p"), ah_tracks(10));
    std::string n = read_file(dir.file("p.N"));
    testsupport::write_file(dir.file("p.N"), n + std::string(extra, '\x7f'));
    const auto r = run(testsupport::program("larynth"), {"p"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + "   0.000 s\n10 samples (   0.000 s)\n");
    const auto bytes = read_bytes(dir.file("p.WAV"));
    ASSERT_EQ(bytes.size(), 64u) << extra;
    wav::Header expected = wav::mono_header(20, 44100.0);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin())) << extra;
  }
}

TEST(Larynth, HeaderIsCorrectedWhenATrackIsShorterThanN) {
  TempDir dir;
  Tracks tracks = ah_tracks(10);
  write_project(dir.file("p"), tracks);
  testsupport::write_floats(dir.file("p.Z3F"), std::vector<float>(6, 2440));
  const auto r = run(testsupport::program("larynth"), {"p"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "   0.000 s\n6 samples (   0.000 s)\n");
  const auto bytes = read_bytes(dir.file("p.WAV"));
  ASSERT_EQ(bytes.size(), 56u);
  EXPECT_EQ(field(bytes, wav::kRiffSize), 48u);
  EXPECT_EQ(field(bytes, wav::kDataSize), 12u);
  const auto full = render_in_memory(kLarynth, tracks);
  EXPECT_EQ(wav_samples(dir.file("p.WAV")), std::vector<std::int16_t>(full.begin(), full.begin() + 6));
}

TEST(Larynth, AnOldOutputIsReplacedWhole) {
  // The output is written beside the old file and put in its place:
  // whatever the old file held, and however long it was, the result is the
  // file a fresh run writes.
  for (bool short_track : {false, true}) {
    TempDir fresh;
    Tracks tracks = ah_tracks(3000);
    write_project(fresh.file("p"), tracks);
    if (short_track) testsupport::write_floats(fresh.file("p.Z3F"), std::vector<float>(2000, 2440));
    ASSERT_EQ(run(testsupport::program("larynth"), {"p"}, fresh.path()).status, 0);
    const std::string expected = read_file(fresh.file("p.WAV"));
    for (std::size_t old_size : {std::size_t(10), expected.size(), std::size_t(100000)}) {
      TempDir dir;
      for (const std::string& ext : track_extensions())
        fs::copy_file(makefn(fresh.file("p"), ext), makefn(dir.file("p"), ext));
      testsupport::write_file(dir.file("p.WAV"), std::string(old_size, '\x55'));
      EXPECT_EQ(run(testsupport::program("larynth"), {"p"}, dir.path()).status, 0);
      EXPECT_EQ(read_file(dir.file("p.WAV")), expected) << short_track << " " << old_size;
    }
  }
}

TEST(Larynth, SampleRateArgument) {
  struct Case {
    std::string rate;
    std::uint32_t per_sec, bytes_per_sec;
    std::string summary;
  };
  const Case cases[] = {{"22050.7", 22050, 44101, "22050 samples (   1.000 s)\n"},
                        {"22050", 22050, 44100, "22050 samples (   1.000 s)\n"},
                        {"fast", 44100, 88200, "22050 samples (   0.500 s)\n"}};
  TempDir dir;
  write_project(dir.file("p"), ah_tracks(22050));
  for (const Case& c : cases) {
    const auto r = run(testsupport::program("larynth"), {"p", "0", c.rate}, dir.path());
    EXPECT_EQ(r.status, 0) << c.rate;
    EXPECT_EQ(r.out, kBanner + "   0.000 s\n" + c.summary) << c.rate;
    const auto bytes = read_bytes(dir.file("p.WAV"));
    EXPECT_EQ(field(bytes, wav::kSamplesPerSec), c.per_sec) << c.rate;
    EXPECT_EQ(field(bytes, wav::kAvgBytesPerSec), c.bytes_per_sec) << c.rate;
  }
}

TEST(Larynth, LevelAdjustmentAbsentOrNotANumberIsZeroDecibels) {
  TempDir dir;
  write_project(dir.file("p"), ah_tracks(2000));
  auto render = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "p");
    EXPECT_EQ(run(testsupport::program("larynth"), args, dir.path()).status, 0);
    return read_file(dir.file("p.WAV"));
  };
  const std::string plain = render({"0"});
  EXPECT_EQ(render({}), plain);
  EXPECT_EQ(render({"loud"}), plain);
  EXPECT_NE(render({"6"}), plain);
}

TEST(Larynth, ProjectTagLosesItsExtensionInTheLastComponentOnly) {
  struct Case {
    std::string argument, tag;
  };
  const Case cases[] = {{"song.N", "song"},
                        {"song", "song"},
                        {"song.a.b", "song.a"},
                        {"takes.v2/song.N", "takes.v2/song"},
                        {"takes.v2/song", "takes.v2/song"},
                        {"./song", "./song"},
                        {".hidden", ".hidden"}};
  for (const Case& c : cases) {
    TempDir dir;
    fs::create_directories(dir.path() / fs::path(c.tag).parent_path());
    write_project(dir.file(c.tag), ah_tracks(10));
    const auto r = run(testsupport::program("larynth"), {c.argument}, dir.path());
    EXPECT_EQ(r.status, 0) << c.argument << ": " << r.out;
    EXPECT_EQ(fs::file_size(dir.path() / (c.tag + ".WAV")), 64u) << c.argument;
  }
}

TEST(Larynth, NamesAreNotLimitedInLength) {
  TempDir dir;
  fs::path folder = dir.path();
  for (int i = 0; i < 4; ++i) folder /= std::string(100, char('a' + i));
  fs::create_directories(folder);
  const std::string tag = (folder / "song").string();
  ASSERT_GT(tag.size(), 400u);
  write_project(tag, ah_tracks(10));
  EXPECT_EQ(run(testsupport::program("larynth"), {tag}, dir.path()).status, 0);
  EXPECT_EQ(fs::file_size(tag + ".WAV"), 64u);
}

TEST(Larynth, ProjectTooLongForAWavFileIsRefused) {
  // Sparse "N" tracks: the header would announce their length, the other
  // tracks keep the run short.
  struct Case {
    std::uint64_t bytes;
    int status;
  };
  const Case cases[] = {{8589934520u, 6}, {8589934519u, 0}};
  for (const Case& c : cases) {
    TempDir dir;
    write_project(dir.file("p"), ah_tracks(10));
    fs::resize_file(dir.file("p.N"), c.bytes);
    const auto r = run(testsupport::program("larynth"), {"p"}, dir.path());
    EXPECT_EQ(r.status, c.status) << c.bytes;
    if (c.status == 6) {
      EXPECT_EQ(r.out, kBanner + "Project 'p' is too long for a WAV file\n");
      EXPECT_FALSE(fs::exists(dir.file("p.WAV")));
    } else {
      EXPECT_EQ(fs::file_size(dir.file("p.WAV")), 64u);
    }
  }
}

TEST(Larynth, BlockOfExactlyOnePassGivesTwoProgressLines) {
  TempDir dir;
  testsupport::write_floats(dir.file("zeros"), std::vector<float>(kBlock, 0));
  for (const std::string& ext : track_extensions())
    fs::create_symlink(dir.file("zeros"), dir.file("p." + ext));
  const auto r = run(testsupport::program("larynth"), {"p"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "   0.000 s\n  23.777 s\n1048576 samples (  23.777 s)\n");
  EXPECT_EQ(fs::file_size(dir.file("p.WAV")), 44u + 2u * kBlock);
}

TEST(Larynth, PassesContinueEveryTrackWhereTheLastOneStopped) {
  constexpr std::size_t n = 2500000;
  TempDir dir;
  Tracks tracks = ah_tracks(n, {{kFM, 40}, {kAM, 6}, {kZM, 0.8f}, {kLF, 5.5f}});
  // Each pass sings its own note, and the level falls through the project.
  for (std::size_t i = 0; i < n; ++i) {
    tracks[kN][i] = float(60 + 5 * (i >> 20));
    tracks[kA][i] = -30 - float(i) / 100000.0f;
  }
  for (int t : {kN, kA, kFM, kAM, kZM, kE, kLF})
    testsupport::write_floats(dir.file("p." + track_extensions()[t]), tracks[t]);
  testsupport::write_floats(dir.file("radius"), tracks[zr_index(1)]);
  for (int k = 1; k <= 5; ++k) {
    tracks[zr_index(k)] = tracks[zr_index(1)];
    fs::create_symlink(dir.file("radius"), dir.file("p.Z" + std::to_string(k) + "R"));
    testsupport::write_floats(dir.file("p.Z" + std::to_string(k) + "F"), tracks[zf_index(k)]);
  }
  const auto r = run(testsupport::program("larynth"), {"p"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "   0.000 s\n  23.777 s\n  47.554 s\n2500000 samples (  56.689 s)\n");
  const auto written = wav_samples(dir.file("p.WAV"));
  ASSERT_EQ(written.size(), n);
  EXPECT_TRUE(written == render_in_memory(kLarynth, tracks));
}

// 64-bit FNV-1a of a file's bytes.
std::uint64_t fnv1a(const std::string& bytes) {
  std::uint64_t h = 14695981039346656037u;
  for (const char c : bytes) {
    h ^= std::uint8_t(c);
    h *= 1099511628211u;
  }
  return h;
}

// Half a second of a phrase with every track moving: a glide up a fifth
// with vibrato, level and formant modulation, a fading level, a closing
// that changes and a vowel that moves, at a rate and a level adjustment
// of their own.
Tracks moving_phrase() {
  constexpr std::size_t n = 22050;
  Tracks tracks = ah_tracks(n, {{kFM, 35}, {kAM, 4}, {kZM, 0.9f}, {kLF, 5.5f}});
  for (std::size_t i = 0; i < n; ++i) {
    const float f = float(i) / float(n);
    tracks[kN][i] = 60 + 7 * f;
    tracks[kA][i] = -28 - 6 * f;
    tracks[kE][i] = 0.2f + 0.6f * f;
    tracks[kFM][i] = i < n / 2 ? 35 : 80;
    tracks[zf_index(1)][i] = 730 - 400 * f;
    tracks[zf_index(2)][i] = 1090 + 1200 * f;
  }
  return tracks;
}

// The bytes themselves, held by their hash. Every other whole-run test
// compares the renderer with the plain model in synth/plain_model.cpp; this
// one would catch a change that both took. The figures depend on the
// system's maths library (cos, pow, sqrt): should it change what it
// answers, and the renderer and the plain model still agree, print the new
// hashes (the failure message shows them) and write them here.
TEST(Larynth, EveryBuildWritesTheBytesItAlwaysWrote) {
  const struct {
    const char* program;
    std::uint64_t hash;
  } builds[] = {{"larynth", 0xd6bea872d54284f6u},
                {"larynth_fine", 0x447726e64b3b0cedu},
                {"larynth_air", 0xb1c4900776c8d65fu}};
  TempDir dir;
  write_project(dir.file("p"), moving_phrase());
  for (const auto& b : builds) {
    ASSERT_EQ(run(testsupport::program(b.program), {"p", "-4.5", "32000"}, dir.path()).status, 0);
    const std::string wav = read_file(dir.file("p.WAV"));
    ASSERT_EQ(wav.size(), 44u + 2 * 22050);
    EXPECT_EQ(fnv1a(wav), b.hash) << b.program << ": 0x" << std::hex << fnv1a(wav);
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(Larynth, TooLittleMemoryLeavesTheOldOutput) {
  // Room for the program, not for its track buffers and chunks (near
  // 9 MiB): the run ends with the memory status, and nothing of it stays.
  if (kSanitized) GTEST_SKIP() << "the sanitizers' own memory passes any cap";
  for (const Build& b : kBuilds) {
    TempDir dir;
    write_project(dir.file("p"), ah_tracks(100));
    testsupport::write_file(dir.file("p.WAV"), "keep");
    const auto r = run("/bin/sh", {"-c", "ulimit -v 10000 && exec \"$0\" \"$@\"",
                                   testsupport::program(b.program), "p"},
                       dir.path());
    EXPECT_EQ(r.status, 9) << b.program;
    EXPECT_EQ(r.out, b.banner + "Not enough memory for the track buffers\n") << b.program;
    EXPECT_EQ(read_file(dir.file("p.WAV")), "keep") << b.program;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 18)
        << b.program << ": no temporary left";
  }
}

TEST(Larynth, SungAhAtNote69HasItsFundamentalAt440Hz) {
  constexpr int n = 44100;
  TempDir dir;
  write_project(dir.file("ah"), ah_tracks(n));
  ASSERT_EQ(run(testsupport::program("larynth"), {"ah"}, dir.path()).status, 0);
  const auto s = wav_samples(dir.file("ah.WAV"));
  ASSERT_EQ(s.size(), std::size_t(n));
  // The strongest autocorrelation lag between 1/800 s and 1/200 s is the
  // period; the first tenth of a second lets the resonators settle.
  int best_lag = 0;
  double best = -1;
  for (int lag = 55; lag <= 220; ++lag) {
    double sum = 0;
    for (int i = 4410; i + lag < n; ++i) sum += double(s[i]) * s[i + lag];
    if (sum > best) {
      best = sum;
      best_lag = lag;
    }
  }
  EXPECT_GT(best, 0);
  EXPECT_NEAR(44100.0 / best_lag, 440, 3);
}

}  // namespace
