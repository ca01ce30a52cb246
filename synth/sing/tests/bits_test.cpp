// sing --bits 24|float: the generator's values before the 16-bit wrap,
// measured against the 16-bit render and the defined programs' parts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/audio_in.h"
#include "common/audio_out.h"
#include "common/report.h"
#include "common/wav_header.h"
#include "tests/support/run.h"

namespace sing {
namespace {

using testsupport::read_bytes;
using testsupport::run;
using testsupport::TempDir;
using testsupport::write_file;

// The samples of a WAV file in 16-bit units (a 24-bit sample s is s / 256,
// a float one v × 32768), read by the suite's library reader.
std::vector<double> samples_of(const std::filesystem::path& path) {
  program::Checked<audio::Input> in = audio::Input::open(path.string(), {1, 2});
  EXPECT_TRUE(in) << path;
  if (!in) return {};
  std::vector<double> v(in->format().frames);
  v.resize(in->read(v.data(), v.size()));
  for (double& s : v) s *= 32768.0;
  return v;
}

// The samples of a 16-bit canonical WAV file.
std::vector<double> pcm16_of(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = read_bytes(path);
  std::vector<double> v;
  for (std::size_t i = wav::kHeaderSize; i + 1 < bytes.size(); i += 2)
    v.push_back(double(std::int16_t(std::uint16_t(bytes[i] | bytes[i + 1] << 8))));
  return v;
}

// A vowel whose level takes it beyond full scale, 6 dB louder still: the
// 16-bit render wraps, and the score's warning foretells it.
constexpr const char* kLoudScore = "length 0.5\nvoice child\nvowel 0 a\nN 0 72\nlevel 0 -20 0.2 -20 0.25 20\n";

TEST(SingBits, FinerOutputsHoldTheValuesThe16BitRenderWraps) {
  struct Depth {
    const char* bits;
    // Of the 16-bit sample where it did not wrap: its truncation, and the
    // float's rounding (half a unit of 2^-24 at most below full scale) or
    // the 24-bit one (1/512).
    double within;
  };
  TempDir dir;
  write_file(dir.file("loud.score"), kLoudScore);
  const auto plain = run(testsupport::program("sing"), {"loud.score", "16.wav", "44100", "6"}, dir.path());
  ASSERT_EQ(plain.status, 0) << plain.out;
  ASSERT_NE(plain.err.find("Warning: the score's level takes the voice up to "), std::string::npos) << plain.err;
  ASSERT_NE(plain.err.find(" samples wrapped around the 16-bit range"), std::string::npos) << plain.err;
  const std::vector<double> pcm16 = pcm16_of(dir.file("16.wav"));
  for (const Depth d : {Depth{"float", 1.0 + 1.0 / 512}, Depth{"24", 1.0 + 1.0 / 256}}) {
    const std::string out = std::string(d.bits) + ".wav";
    const auto r = run(testsupport::program("sing"), {"--bits", d.bits, "loud.score", out, "44100", "6"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<double> fine = samples_of(dir.file(out));
    ASSERT_EQ(fine.size(), pcm16.size()) << d.bits;
    double peak = 0;
    std::size_t beyond = 0, at_full_scale = 0;
    for (std::size_t i = 0; i < fine.size(); ++i) {
      peak = std::max(peak, std::fabs(fine[i]));
      // A 24-bit sample clipped stands for a value the 16-bit render may
      // have wrapped.
      const bool clipped = fine[i] == 8388607.0 / 256 || fine[i] == -32768.0;
      at_full_scale += clipped;
      if (clipped || fine[i] >= 32768.0 || fine[i] <= -32769.0) {
        ++beyond;
        continue;
      }
      ASSERT_LT(std::fabs(fine[i] - pcm16[i]), d.within) << d.bits << " sample " << i;
    }
    const std::string closing = out + ": 22050 samples (0.500 s at 44100 Hz)";
    if (std::string(d.bits) == "float") {
      EXPECT_GT(beyond, 100u);
      EXPECT_GT(peak, 32768.0);
      EXPECT_EQ(r.out, closing + report::format("; peak %.2f dBFS\n", audio::dbfs(peak / 32768.0)));
      // Nothing wrapped or clipped, and nothing foretold.
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_GT(at_full_scale, 100u);
      EXPECT_EQ(r.out, closing + "\n");
      EXPECT_EQ(r.err.rfind("sing: " + std::to_string(at_full_scale) + " samples clipped at the 24-bit range, the first at 0.2", 0), 0u)
          << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
}

// The voice and the consonants' noise, each rendered by a defined program
// into 16 bits, summed: a float render with lyrics holds their sum, within
// the truncation of the two parts, sample for sample.
TEST(SingBits, AFloatRenderWithLyricsIsTheSumOfItsParts) {
  struct Build {
    const char* generator;
    const char* option;
    const char* line;
  };
  for (const Build b : {Build{"larynth", nullptr, ""}, Build{"larynth_air", "--air", "breath 0 20\n"}}) {
    TempDir dir;
    write_file(dir.file("s.score"),
               "tempo 0 2\nlength 6\nN 0 A3 2 C4 4 E4\nlyrics 0.5 hel- 2 lo, 4 church\n" + std::string(b.line));
    ASSERT_EQ(run(testsupport::program("trackmake"), {"s.score", "song", "22050"}, dir.path()).status, 0);
    ASSERT_EQ(run(testsupport::program(b.generator), {"song", "-2", "22050"}, dir.path()).status, 0);
    ASSERT_EQ(run(testsupport::program("larynth_air"), {"song_noise", "-2", "22050"}, dir.path()).status, 0);
    std::vector<std::string> args = {"--bits", "float", "s.score", "sung.wav", "22050", "-2"};
    if (b.option != nullptr) args.insert(args.begin(), b.option);
    const auto sung = run(testsupport::program("sing"), args, dir.path());
    ASSERT_EQ(sung.status, 0) << sung.out;
    const std::vector<double> voice = pcm16_of(dir.file("song.WAV")), noise = pcm16_of(dir.file("song_noise.WAV"));
    const std::vector<double> sum = samples_of(dir.file("sung.wav"));
    ASSERT_EQ(sum.size(), voice.size());
    double loudest_noise = 0;
    for (std::size_t i = 0; i < sum.size(); ++i) {
      loudest_noise = std::max(loudest_noise, std::fabs(noise[i]));
      ASSERT_LT(std::fabs(sum[i] - (voice[i] + noise[i])), 2.0) << b.generator << " sample " << i;
    }
    EXPECT_GT(loudest_noise, 100.0);
    // The parts' folder is gone.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u + 2u * 17u + 2u + 1u);
  }
}

// A float or 24-bit WAV is written by libsndfile, which cannot write to a
// pipe: refused with one line before any sample is rendered.
TEST(SingBits, AFinerOutputToAPipeIsRefusedAtOnce) {
  TempDir dir;
  write_file(dir.file("s.score"), "length 0.5\nN 0 A3\n");
  for (const char* bits : {"24", "float"}) {
    const auto r = run("/bin/sh",
                       {"-c", std::string("{ \"$0\" --bits ") + bits + " s.score -; echo $? > status; } | cat > piped.wav",
                        testsupport::program("sing")},
                       dir.path());
    EXPECT_EQ(r.err, "Cannot write output file '-': this file format does not support pipe write\n") << bits;
    EXPECT_EQ(testsupport::read_file(dir.file("status")), "4\n") << bits;
    EXPECT_EQ(read_bytes(dir.file("piped.wav")).size(), 0u) << bits;
  }
}

}  // namespace
}  // namespace sing
