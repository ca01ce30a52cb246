#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/samples.h"
#include "tests/support/run.h"
#include "tests/support/wav_layouts.h"
#include "wavutil/tests/fixture.h"
#include "wavutil/tests/loudness.h"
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
  // The mono header is right except for the fields that depend on the channel count, which are
  // patched below. Stereo at 44100 Hz gives 176400 bytes per second and a block of 4 bytes.
  wav::Header h = wav::mono_header(announced.value_or(std::uint32_t(2 * samples.size())), rate);
  wav::put_le16(&h[wav::kChannels], channels);
  wav::put_le32(&h[wav::kAvgBytesPerSec], rate * 2 * channels);
  wav::put_le16(&h[wav::kBlockAlign], std::uint16_t(2 * channels));
  return fixture::bytes_of(h) + fixture::samples_of(samples);
}

// An exact sum under the gain as wavmix writes it: scaled, then rounded
// (halves away from zero) and clipped to 16 bits, the clipped values counted.
std::int16_t to_sample(std::int64_t sum, double gain, std::uint64_t& clipped) {
  return samples::round_clip(double(sum) * gain, clipped);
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
    EXPECT_EQ(to_sample(c.sum, c.gain, clipped), c.out) << c.sum << " x " << c.gain;
    EXPECT_EQ(clipped, c.clipped) << c.sum << " x " << c.gain;
  }
}

TEST(WavmixSample, PeakLandsOnMinusOneDecibel) {
  for (const std::int64_t peak : {1LL, 3000LL, 29204LL, 32768LL, 98304LL, 3LL << 40}) {
    std::uint64_t clipped = 0;
    EXPECT_EQ(to_sample(peak, wavmix::normal_gain(peak), clipped), 29204) << peak;
    EXPECT_EQ(to_sample(-peak, wavmix::normal_gain(peak), clipped), -29204) << peak;
    EXPECT_EQ(clipped, 0u);
  }
}

TEST(WavmixSize, FourGibibytesLessTheHeaderIsTheLimit) {
  // The RIFF size field is 32 bits wide and also counts 36 header bytes, so 4294967259 bytes
  // remain for samples. That is 2147483629 whole mono frames or 1073741814 stereo ones; one frame
  // more needs 4294967260 bytes.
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
  // Added up with silence as padding, these give 120, -199, 3300, -4001, 7, 7. The peak of 4001
  // makes the gain about 7.299, so 120 becomes 876 and -4001 becomes -29204. At a fixed 20 dB the
  // factor is 10, and 33000 and -40010 are the two clips.
  const std::vector<std::vector<std::int16_t>> stereo = {{100, -200, 3300, -4000}, {50, 0}, {-30, 1, 0, -1, 7, 7}};
  // In the last case the first two inputs reach 65534 before the third brings the sum back to
  // 32767, so clipping may only happen after the whole sum is known. Silence has no peak to scale
  // to and keeps a gain of 1, printed as 0.00 dB.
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
    // Stops here on a wrong size, since the header comparison below takes the first 44 bytes.
    ASSERT_EQ(out.size(), 44 + 2 * c.expected.size()) << c.what;
    EXPECT_EQ(out.substr(0, 44), wav_file(c.channels, c.expected, std::nullopt, 48000).substr(0, 44)) << c.what;
  }
}

TEST(WavmixRun, LongInputStreamsThroughManyBlocks) {
  // Longer than two blocks, with the shorter input ending inside the second.
  const std::size_t frames = 2 * wavmix::kBlockFrames + 5;
  std::vector<std::int16_t> a(2 * frames), b(2 * (wavmix::kBlockFrames + 3)), expected(2 * frames);
  // Values run from -1000 to 1000 here and from 0 to 600 in `b`, so no sum can clip at 0 dB and
  // the expected samples are plain sums.
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = std::int16_t(int(i % 2001) - 1000);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::int16_t(int(i % 7) * 100);
  for (std::size_t i = 0; i < a.size(); ++i) expected[i] = std::int16_t(a[i] + (i < b.size() ? b[i] : 0));
  testsupport::TempDir dir;
  write_file(dir.file("a.wav"), wav_file(2, a));
  write_file(dir.file("b.wav"), wav_file(2, b));
  // The shorter file comes first, so an output length taken from the first input instead of the
  // longest would show up.
  const testsupport::Result r =
      testsupport::run(testsupport::program("wavmix"), {"-g", "0", "out.wav", "b.wav", "a.wav"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Clipped samples: 0\n");
  EXPECT_EQ(testsupport::read_samples(dir.file("out.wav")), expected);
}

TEST(WavmixRun, OutputBeyondFourGibibytesIsRefusedBeforeItExists) {
  // A sparse file holds the samples its header announces without the disk.
  testsupport::TempDir dir;
  // The announced size is odd, so it holds 2147483647 whole mono frames, or 4294967294 bytes,
  // which is over the limit for samples.
  write_file(dir.file("big.wav"), wav_file(1, {}, 0xFFFFFFFFu));
  std::filesystem::resize_file(dir.file("big.wav"), 44 + 0xFFFFFFFFull);
  write_file(dir.file("out.wav"), "earlier");
  const testsupport::Result r =
      testsupport::run(testsupport::program("wavmix"), {"out.wav", "big.wav", "big.wav"}, dir.path());
  EXPECT_EQ(r.status, int(wavmix::Status::kTooLong));
  EXPECT_EQ(r.out, "Output would exceed the 4 GiB size limit of a WAV file\n");
  // The earlier content must survive, which shows that the size is checked before the output is
  // opened for writing.
  EXPECT_EQ(read_file(dir.file("out.wav")), "earlier");
}

TEST(WavmixRun, LostSummaryIsAFailedRun) {
  testsupport::TempDir dir;
  write_file(dir.file("a.wav"), wav_file(1, {1, 2}));
  // Writes to /dev/full fail for lack of space. The shell puts the program path in $0 and the
  // operands in $@, and exec replaces the shell, so the status and signal seen are those of wavmix
  // itself.
  const testsupport::Result r = testsupport::run(
      "/bin/sh", {"-c", "exec \"$0\" \"$@\" >/dev/full", testsupport::program("wavmix"), "out.wav", "a.wav", "a.wav"},
      dir.path());
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, int(wavmix::Status::kWriteFailed));
  // The samples are complete even though the run failed: the sums 2 and 4 scale to 14602 and
  // 29204, and only the summary was lost.
  EXPECT_EQ(testsupport::read_samples(dir.file("out.wav")), (std::vector<std::int16_t>{14602, 29204}));
}


namespace loudness_scaling {

constexpr std::uint32_t kRate = 48000;

// Two seconds of a 997 Hz sine peaking at `amplitude` of 32767, in every
// channel.
std::vector<std::int16_t> sine(std::uint16_t channels, double amplitude) {
  std::vector<std::int16_t> s;
  for (std::uint32_t n = 0; n < 2 * kRate; ++n)
    for (std::uint16_t c = 0; c < channels; ++c)
      s.push_back(std::int16_t(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * 997.0 * n / kRate))));
  return s;
}

// Two seconds of even white noise within +-`amplitude` of 32767, from a
// fixed seed.
std::vector<std::int16_t> noise(std::uint16_t channels, double amplitude) {
  std::vector<std::int16_t> s;
  std::uint32_t state = 12345;
  for (std::uint32_t i = 0; i < 2 * kRate * channels; ++i) {
    state = state * 1664525u + 1013904223u;
    s.push_back(std::int16_t(std::lround(amplitude * 32767.0 * (double(state >> 8) / double(1u << 23) - 1.0))));
  }
  return s;
}

struct Mixed {
  testsupport::Result result;
  std::vector<std::int16_t> samples;
};

// `signal` mixed with silence as long, under `options`.
Mixed mix_with_silence(const std::vector<std::string>& options, std::uint16_t channels,
                       const std::vector<std::int16_t>& signal) {
  testsupport::TempDir dir;
  write_file(dir.file("a.wav"), wav_file(channels, signal, std::nullopt, kRate));
  write_file(dir.file("b.wav"), wav_file(channels, std::vector<std::int16_t>(signal.size()), std::nullopt, kRate));
  std::vector<std::string> args = options;
  for (const char* a : {"out.wav", "a.wav", "b.wav"}) args.push_back(a);
  Mixed m{testsupport::run(testsupport::program("wavmix"), args, dir.path()), {}};
  if (std::filesystem::exists(dir.file("out.wav"))) m.samples = testsupport::read_samples(dir.file("out.wav"));
  return m;
}

// The loudness the line says was reached, or NaN.
double reported_lufs(const std::string& line) {
  const std::size_t at = line.find("integrated loudness ");
  double lufs = NAN;
  if (at != std::string::npos) std::sscanf(line.c_str() + at, "integrated loudness %lf LUFS", &lufs);
  return lufs;
}

TEST(WavmixLoudness, ReachesTheTargetOrHoldsTheTruePeak) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::uint16_t channels;
    std::vector<std::int16_t> signal;
    double lufs;     // the loudness the output measures, within 0.5 LU
    double ceiling;  // dBTP
    const char* held;  // the words of a ceiling that holds the gain back, or nullptr
  } cases[] = {
      {"stereo sine up to -16", {"--loudness", "-16"}, 2, sine(2, 0.1), -16.0, -1.0, nullptr},
      {"mono noise down to -23", {"--loudness=-23"}, 1, noise(1, 0.9), -23.0, -1.0, nullptr},
      {"the default ceiling holds", {"--loudness", "0"}, 2, sine(2, 0.5), -1.0, -1.0,
       "short of 0.0 LUFS: the true peak is held at the -1.0 dBTP ceiling\n"},
      {"a lower ceiling holds", {"--loudness", "-3", "--true-peak", "-6"}, 2, sine(2, 0.5), -6.0, -6.0,
       "short of -3.0 LUFS: the true peak is held at the -6.0 dBTP ceiling\n"},
  };
  for (const Case& c : cases) {
    const Mixed m = mix_with_silence(c.options, c.channels, c.signal);
    ASSERT_EQ(m.result.status, 0) << c.what << ": " << m.result.out;
    ASSERT_EQ(m.samples.size(), c.signal.size()) << c.what;
    const loudness::Measured out = loudness::measure(m.samples, c.channels, kRate);
    EXPECT_NEAR(out.integrated_lufs, c.lufs, 0.5) << c.what;
    EXPECT_NEAR(reported_lufs(m.result.out), out.integrated_lufs, 0.1) << c.what << ": " << m.result.out;
    EXPECT_LE(out.true_peak_dbtp, c.ceiling + 0.05) << c.what;
    if (c.held) {
      EXPECT_NEAR(out.true_peak_dbtp, c.ceiling, 0.1) << c.what;
      EXPECT_NE(m.result.out.find(c.held), std::string::npos) << c.what << ": " << m.result.out;
    } else {
      EXPECT_NE(m.result.out.find(" dBTP\n"), std::string::npos) << c.what << ": " << m.result.out;
      EXPECT_EQ(m.result.out.find("short of"), std::string::npos) << c.what << ": " << m.result.out;
    }
  }
}

TEST(WavmixLoudness, SilenceHasNoLoudnessAndStaysSilent) {
  const Mixed m = mix_with_silence({"--loudness", "-16"}, 2, std::vector<std::int16_t>(2 * kRate));
  EXPECT_EQ(m.result.status, 0);
  EXPECT_EQ(m.result.out,
            "Applied gain: 0.00 dB; no integrated loudness: the mix is shorter than 0.4 s or below -70 LUFS "
            "throughout\n");
  EXPECT_EQ(m.samples, std::vector<std::int16_t>(2 * kRate));
}

TEST(WavmixLoudness, OutOfRangeAndConflictingOptionsAreRefusedBeforeTheOutputExists) {
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string line;
  } cases[] = {
      {{"--loudness", "-80"}, 14, "Loudness '-80' is not a number of LUFS from -70 to 0\n"},
      {{"--loudness", "0.5"}, 14, "Loudness '0.5' is not a number of LUFS from -70 to 0\n"},
      {{"--loudness", "-16dB"}, 14, "Loudness '-16dB' is not a number of LUFS from -70 to 0\n"},
      {{"--loudness", "-16", "--true-peak", "-21"}, 14, "True peak '-21' is not a number of dBTP from -20 to 0\n"},
      {{"--loudness", "-16", "--true-peak", "1"}, 14, "True peak '1' is not a number of dBTP from -20 to 0\n"},
      {{"-g", "0", "--loudness", "-16"}, 1, "Options -g and --loudness exclude each other\n"},
      {{"--true-peak", "-1"}, 1, "Option --true-peak needs --loudness\n"},
  };
  for (const Case& c : cases) {
    const Mixed m = mix_with_silence(c.options, 1, sine(1, 0.1));
    EXPECT_EQ(m.result.status, c.status) << c.line;
    EXPECT_EQ(m.result.out, c.line);
    EXPECT_TRUE(m.samples.empty()) << c.line;
  }
}

}  // namespace loudness_scaling

namespace layouts {

// The mix of a file with itself and a canonical one, in every layout.
std::string mix_of(const std::string& layout_bytes, const std::string& canonical, const std::vector<std::string>& opts) {
  testsupport::TempDir dir;
  write_file(dir.file("a.wav"), layout_bytes);
  write_file(dir.file("b.wav"), canonical);
  std::vector<std::string> args = opts;
  // The layout under test stands both before and after the canonical file, and a.wav is opened
  // twice, each time with its own stream and position.
  for (const char* a : {"out.wav", "a.wav", "b.wav", "a.wav"}) args.push_back(a);
  const testsupport::Result r = testsupport::run(testsupport::program("wavmix"), args, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  return read_file(dir.file("out.wav"));
}

TEST(WavmixLayouts, EveryAcceptedLayoutMixesAsTheCanonicalFile) {
  const std::vector<std::int16_t> samples = {1200, -3000, 32767, -32768, 5, 0, -1, 999};
  for (const unsigned channels : {1u, 2u}) {
    const auto all = wavlayouts::accepted(channels, 22050, samples);
    for (const std::vector<std::string>& opts : {std::vector<std::string>{}, {"-g", "-3"}}) {
      // The first accepted layout serves as the canonical one. Whole files are compared, so the
      // output header must not depend on the input layout either.
      const std::string expected = mix_of(all.front().bytes, all.front().bytes, opts);
      // Keeps the comparisons below from passing on two equally empty or truncated outputs.
      ASSERT_EQ(expected.size(), 44 + 2 * samples.size());
      for (const auto& layout : all)
        EXPECT_EQ(mix_of(layout.bytes, all.front().bytes, opts), expected) << channels << " channels, " << layout.name;
    }
  }
}

}  // namespace layouts

TEST(WavmixCommandLine, OptionsFollowTheGetoptRules) {
  testsupport::TempDir dir;
  write_file(dir.file("a.wav"), wav_file(1, {1000, -2000}));
  const std::string wavmix = testsupport::program("wavmix");
  std::string expected;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-g", "-6", "-o", "out.wav", "a.wav", "a.wav"}, {"-g-6", "-oout.wav", "a.wav", "a.wav"},
        {"--gain=-6", "--output=out.wav", "a.wav", "a.wav"}, {"--gain", "-6", "-o", "out.wav", "--", "a.wav", "a.wav"}}) {
    const testsupport::Result r = testsupport::run(wavmix, args, dir.path());
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.out, "Clipped samples: 0\n") << args[0];
    EXPECT_EQ(testsupport::read_samples(dir.file("out.wav")), (std::vector<std::int16_t>{1002, -2005})) << args[0];
  }
  // "--" lets an output be named like an option.
  EXPECT_EQ(testsupport::run(wavmix, {"--", "-o.wav", "a.wav", "a.wav"}, dir.path()).status, 0);
  EXPECT_EQ(testsupport::read_samples(dir.file("-o.wav")), (std::vector<std::int16_t>{14602, -29204}));
}

// Without -o the output comes first, as it always did; a sound file there
// is most likely an input named in the order of other tools, which the mix
// would write over: it is refused, and the message shows the -o form.
TEST(WavmixCommandLine, ASoundFileFirstIsNotWrittenOver) {
  testsupport::TempDir dir;
  const std::string a = wav_file(1, {1000, -2000});
  write_file(dir.file("a.wav"), a);
  write_file(dir.file("b.wav"), a);
  const std::string wavmix = testsupport::program("wavmix");
  const testsupport::Result r = testsupport::run(wavmix, {"a.wav", "b.wav", "out.wav"}, dir.path());
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "The output file 'a.wav' is a sound file already; name the output with -o, as in: wavmix -o mix.wav "
                   "a.wav b.wav out.wav\n");
  EXPECT_EQ(testsupport::read_file(dir.file("a.wav")), a);
  EXPECT_EQ(testsupport::run(wavmix, {"new.wav", "a.wav", "b.wav"}, dir.path()).status, 0);
}

// "-" writes the WAV to standard output and every line to standard error;
// -q leaves out the summary.
TEST(WavmixCommandLine, StandardOutputAndQuiet) {
  testsupport::TempDir dir;
  write_file(dir.file("a.wav"), wav_file(1, {1000, -2000}));
  const std::string wavmix = testsupport::program("wavmix");
  const testsupport::Result to_file = testsupport::run(wavmix, {"-o", "file.wav", "a.wav", "a.wav"}, dir.path());
  ASSERT_EQ(to_file.status, 0);
  const testsupport::Result piped = testsupport::run(wavmix, {"-o", "-", "a.wav", "a.wav"}, dir.path());
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, testsupport::read_file(dir.file("file.wav")));
  EXPECT_EQ(piped.err, to_file.out);
  const testsupport::Result quiet = testsupport::run(wavmix, {"-q", "-o", "q.wav", "a.wav", "a.wav"}, dir.path());
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(testsupport::read_file(dir.file("q.wav")), testsupport::read_file(dir.file("file.wav")));
}

TEST(WavmixCommandLine, HelpAndVersion) {
  testsupport::TempDir dir;
  const std::string wavmix = testsupport::program("wavmix");
  const testsupport::Result help = testsupport::run(wavmix, {"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Use: wavmix [-g <gain_dB>] [--loudness <LUFS> [--true-peak <dBTP>]] [--bits 16|24|float] [--rate <HZ>] [-q] -o <outfile> <infile> <infile> [<infile> ...]\n", 0), 0u);
  EXPECT_NE(help.out.find("-g, --gain <gain_dB>"), std::string::npos) << help.out;
  const testsupport::Result version = testsupport::run(wavmix, {"--version"}, dir.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("wavmix ") + cli::kVersion + "\n");
  const testsupport::Result unknown = testsupport::run(wavmix, {"-x", "out.wav", "a.wav", "a.wav"}, dir.path());
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "Unknown option '-x'\nUse: wavmix [-g <gain_dB>] [--loudness <LUFS> [--true-peak <dBTP>]] [--bits 16|24|float] [--rate <HZ>] [-q] -o <outfile> <infile> <infile> [<infile> ...]\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
}

}  // namespace
