#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "wavutil/tests/fixture.h"
#include "wavutil/wavmix.h"

namespace {

using fixture::le16;
using fixture::le32;
using testsupport::read_file;
using testsupport::write_file;

// A file of `channels` interleaved channels at `rate` Hz; its header
// announces `announced` bytes of data if given, else exactly the samples'.
std::string wav_file(std::uint16_t channels, const std::vector<std::int16_t>& samples,
                     std::optional<std::uint32_t> announced = std::nullopt, std::uint32_t rate = 44100) {
  wav::Header h = wav::mono_header(announced.value_or(std::uint32_t(2 * samples.size())), rate);
  wav::put_le16(&h[wav::kChannels], channels);
  wav::put_le32(&h[wav::kAvgBytesPerSec], rate * 2 * channels);
  wav::put_le16(&h[wav::kBlockAlign], std::uint16_t(2 * channels));
  return fixture::bytes_of(h) + fixture::samples_of(samples);
}

TEST(WavmixSample, RoundsHalvesAwayAndCountsClips) {
  struct Case {
    std::int64_t sum;
    double gain;
    std::int16_t out;
    std::uint64_t clipped;
  } cases[] = {
      {3, 0.5, 2, 0},           {-3, 0.5, -2, 0},           {5, 0.5, 3, 0},
      {65533, 0.5, 32767, 0},   {65534, 0.5, 32767, 0},     {65535, 0.5, 32767, 1},
      {-65536, 0.5, -32768, 0}, {-65537, 0.5, -32768, 1},   {98301, 1.0, 32767, 1},
  };
  for (const auto& c : cases) {
    std::uint64_t clipped = 0;
    EXPECT_EQ(wavmix::to_sample(c.sum, c.gain, clipped), c.out) << c.sum << " x " << c.gain;
    EXPECT_EQ(clipped, c.clipped) << c.sum << " x " << c.gain;
  }
}

TEST(WavmixSample, PeakLandsOnMinusOneDecibel) {
  for (const std::int64_t peak : {1LL, 3000LL, 29204LL, 32768LL, 98304LL, 3LL << 40}) {
    std::uint64_t clipped = 0;
    EXPECT_EQ(wavmix::to_sample(peak, wavmix::normal_gain(peak), clipped), 29204) << peak;
    EXPECT_EQ(wavmix::to_sample(-peak, wavmix::normal_gain(peak), clipped), -29204) << peak;
    EXPECT_EQ(clipped, 0u);
  }
}

TEST(WavmixSize, FourGibibytesLessTheHeaderIsTheLimit) {
  EXPECT_TRUE(wavmix::fits((0xFFFFFFFFull - 36) / 2, 1));
  EXPECT_FALSE(wavmix::fits((0xFFFFFFFFull - 36) / 2 + 1, 1));
  EXPECT_TRUE(wavmix::fits((0xFFFFFFFFull - 36) / 4, 2));
  EXPECT_FALSE(wavmix::fits((0xFFFFFFFFull - 36) / 4 + 1, 2));
}

struct MixCase {
  const char* what;
  std::vector<std::string> options;
  std::uint16_t channels;
  std::vector<std::vector<std::int16_t>> inputs;
  std::vector<std::int16_t> expected;
  std::string printed;
};

TEST(WavmixRun, SumsPadsAndScales) {
  const std::vector<std::vector<std::int16_t>> stereo = {{100, -200, 3300, -4000}, {50, 0}, {-30, 1, 0, -1, 7, 7}};
  const std::vector<MixCase> cases = {
      {"mono, to the peak", {}, 1, {{1000, -2000, 3000}, {500, 500}}, {14602, -14602, 29204}, "Applied gain: 19.77 dB\n"},
      {"mono, fixed gain", {"-g", "0"}, 1, {{1000, -2000, 3000}, {500, 500}}, {1500, -1500, 3000}, "Clipped samples: 0\n"},
      {"stereo, three, to the peak", {}, 2, stereo, {876, -1453, 24087, -29204, 51, 51}, "Applied gain: 17.27 dB\n"},
      {"stereo, three, clipped", {"-g", "20"}, 2, stereo, {1200, -1990, 32767, -32768, 70, 70}, "Clipped samples: 2\n"},
      {"silence stays silent", {}, 1, {{0, 0}, {0}}, {0, 0}, "Applied gain: 0.00 dB\n"},
      {"wrapping sums are whole", {"-g", "0"}, 1, {{32767, -32768}, {32767, -32768}, {-32767, 0}},
       {32767, -32768}, "Clipped samples: 1\n"},
  };
  for (const MixCase& c : cases) {
    testsupport::TempDir dir;
    std::vector<std::string> args = c.options;
    args.push_back("out.wav");
    for (std::size_t i = 0; i < c.inputs.size(); ++i) {
      const std::string name = "in" + std::to_string(i) + ".wav";
      write_file(dir.file(name), wav_file(c.channels, c.inputs[i], std::nullopt, 48000));
      args.push_back(name);
    }
    const testsupport::Result r = testsupport::run(testsupport::program("wavmix"), args, dir.path());
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, c.printed) << c.what;
    EXPECT_EQ(testsupport::read_samples(dir.file("out.wav")), c.expected) << c.what;
    const std::string out = read_file(dir.file("out.wav"));
    ASSERT_EQ(out.size(), 44 + 2 * c.expected.size()) << c.what;
    EXPECT_EQ(out.substr(0, 44), wav_file(c.channels, c.expected, std::nullopt, 48000).substr(0, 44)) << c.what;
  }
}

TEST(WavmixRun, LongInputStreamsThroughManyBlocks) {
  // Longer than two blocks, with the shorter input ending inside the second.
  const std::size_t frames = 2 * wavmix::kBlockFrames + 5;
  std::vector<std::int16_t> a(2 * frames), b(2 * (wavmix::kBlockFrames + 3)), expected(2 * frames);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = std::int16_t(int(i % 2001) - 1000);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::int16_t(int(i % 7) * 100);
  for (std::size_t i = 0; i < a.size(); ++i) expected[i] = std::int16_t(a[i] + (i < b.size() ? b[i] : 0));
  testsupport::TempDir dir;
  write_file(dir.file("a.wav"), wav_file(2, a));
  write_file(dir.file("b.wav"), wav_file(2, b));
  const testsupport::Result r =
      testsupport::run(testsupport::program("wavmix"), {"-g", "0", "out.wav", "b.wav", "a.wav"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Clipped samples: 0\n");
  EXPECT_EQ(testsupport::read_samples(dir.file("out.wav")), expected);
}

TEST(WavmixRun, OutputBeyondFourGibibytesIsRefusedBeforeItExists) {
  // A sparse file holds the samples its header announces without the disk.
  testsupport::TempDir dir;
  write_file(dir.file("big.wav"), wav_file(1, {}, 0xFFFFFFFFu));
  std::filesystem::resize_file(dir.file("big.wav"), 44 + 0xFFFFFFFFull);
  write_file(dir.file("out.wav"), "earlier");
  const testsupport::Result r =
      testsupport::run(testsupport::program("wavmix"), {"out.wav", "big.wav", "big.wav"}, dir.path());
  EXPECT_EQ(r.status, wavmix::kTooLong);
  EXPECT_EQ(r.out, "Output would exceed the 4 GiB size limit of a WAV file\n");
  EXPECT_EQ(read_file(dir.file("out.wav")), "earlier");
}

TEST(WavmixRun, LostSummaryIsAFailedRun) {
  testsupport::TempDir dir;
  write_file(dir.file("a.wav"), wav_file(1, {1, 2}));
  const testsupport::Result r = testsupport::run(
      "/bin/sh", {"-c", "exec \"$0\" \"$@\" >/dev/full", testsupport::program("wavmix"), "out.wav", "a.wav", "a.wav"},
      dir.path());
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, wavmix::kWriteFailed);
  EXPECT_EQ(testsupport::read_samples(dir.file("out.wav")), (std::vector<std::int16_t>{14602, 29204}));
}

}  // namespace
