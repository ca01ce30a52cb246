#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/audio_in.h"
#include "common/wav_header.h"
#include "tests/support/run.h"
#include "tests/support/wav_layouts.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// The header is given the data size in bytes, two a sample. Samples follow low byte first whatever
// the host's byte order; the cast to unsigned makes the shift act on the bit pattern, so -2
// becomes the bytes fe ff.
std::string mono_wav(const std::vector<std::int16_t>& samples, double rate = 44100.0) {
  const wav::Header h = wav::mono_header(std::uint32_t(samples.size() * 2), rate);
  std::string bytes(h.begin(), h.end());
  for (std::int16_t s : samples) {
    bytes.push_back(char(std::uint16_t(s) & 0xff));
    bytes.push_back(char(std::uint16_t(s) >> 8));
  }
  return bytes;
}

// Runs inside the folder, so arguments can be bare names and the messages under test hold no
// temporary path.
testsupport::Result tapverb(const TempDir& dir, const std::vector<std::string>& args) {
  return testsupport::run(testsupport::program("tapverb"), args, dir.path());
}

// One line of a tap list. A gain of 32767 counts as 1.0, and the delay is in samples at 44100 Hz
// whatever the input's rate.
struct Tap {
  char channel;
  long delay, gain;
};

std::string tap_list(const std::vector<Tap>& taps) {
  std::string text;
  for (const Tap& t : taps) {
    char line[64];
    // Even two 64-bit values of 20 characters each make a line of 48 characters, so the buffer of
    // 64 cannot cut it.
    std::snprintf(line, sizeof line, "%c   %6ld   %6ld\n", t.channel, t.delay, t.gain);
    text += line;
  }
  return text + "END\n";
}

// Frame n of one channel: the exact sum of gain times sample, tap by tap.
std::vector<std::int64_t> direct_sum(const std::vector<std::int16_t>& x, const std::vector<Tap>& taps,
                                     char channel, std::size_t frames) {
  // `frames` must exceed the input length by at least the channel's longest delay, since the index
  // below is not checked. Delays are used as they stand, which fits only input at 44100 Hz.
  std::vector<std::int64_t> y(frames, 0);
  for (const Tap& t : taps) {
    if (t.channel != channel) continue;
    for (std::size_t i = 0; i < x.size(); ++i) y[i + std::size_t(t.delay)] += x[i] * std::int64_t(t.gain);
  }
  return y;
}

// The documented rounding rule: the exact sum over 32767, times the gain,
// rounded half away from zero and clipped.
double expected_sample(std::int64_t sum, double gain) {
  // std::round takes halves away from zero: a sum of 98301 is 3.0, which at gain 0.5 becomes 1.5
  // and rounds to 2, and -1.5 rounds to -2. Dividing before multiplying matters, as another order
  // could differ in the last bit and tip such a tie.
  return std::clamp(std::round(double(sum) / 32767.0 * gain), -32768.0, 32767.0);
}

TEST(Tapverb, WritesTheExactSumOfAllListsRoundedOnce) {
  TempDir dir;
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  std::vector<std::int16_t> x(4000);
  for (auto& s : x) s = std::int16_t(sample(rng));
  const std::vector<Tap> early = {{'L', 649, 32767}, {'R', 668, 10249}, {'L', 1139, 10631},
                                  {'R', 2338, 2521}, {'L', 0, 3000}};
  const std::vector<Tap> tail = {{'L', 2968, 656}, {'L', 649, -9476}, {'R', 3507, 476},
                                 {'R', 2000, 17121}, {'R', 668, 100}};
  testsupport::write_file(dir.path() / "in.wav", mono_wav(x));
  testsupport::write_file(dir.path() / "early.txt", tap_list(early));
  testsupport::write_file(dir.path() / "tail.txt", tap_list(tail));

  std::vector<Tap> all = early;
  all.insert(all.end(), tail.begin(), tail.end());
  const std::size_t frames = x.size() + 3507;
  const std::vector<std::int64_t> left = direct_sum(x, all, 'L', frames);
  const std::vector<std::int64_t> right = direct_sum(x, all, 'R', frames);
  std::int64_t peak = 0;
  for (std::size_t n = 0; n < frames; ++n) peak = std::max({peak, std::abs(left[n]), std::abs(right[n])});
  const double normal = 32767.0 * std::pow(10.0, -1.0 / 20.0) / (double(peak) / 32767.0);

  struct Case {
    std::vector<std::string> options;
    double gain;
  };
  const Case cases[] = {
      {{"--raw", "--plain-room", "-g", "-3.5"}, std::pow(10.0, -3.5 / 20.0)},
      {{"-g", "12", "--plain-room", "--raw"}, std::pow(10.0, 12.0 / 20.0)},
      {{"--plain-room", "--raw"}, normal},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"in.wav", "out.wav", "early.txt", "tail.txt"});
    const auto r = tapverb(dir, args);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::int16_t> out = testsupport::read_samples(dir.path() / "out.wav");
    ASSERT_EQ(out.size(), 2 * frames);
    int biggest = 0;
    unsigned long clipped = 0;
    for (std::size_t n = 0; n < frames; ++n) {
      ASSERT_EQ(out[2 * n], expected_sample(left[n], c.gain)) << "left frame " << n;
      ASSERT_EQ(out[2 * n + 1], expected_sample(right[n], c.gain)) << "right frame " << n;
      biggest = std::max({biggest, std::abs(int(out[2 * n])), std::abs(int(out[2 * n + 1]))});
      for (const std::int64_t sum : {left[n], right[n]}) {
        const double v = std::round(double(sum) / 32767.0 * c.gain);
        if (v > 32767.0 || v < -32768.0) ++clipped;
      }
    }
    if (c.options.size() == 2) {
      EXPECT_EQ(biggest, 29204);
      char line[64];
      std::snprintf(line, sizeof line, "Applied gain: %.2f dB\n", 20.0 * std::log10(normal));
      EXPECT_EQ(r.out, line);
    } else {
      EXPECT_EQ(r.out, "Clipped samples: " + std::to_string(clipped) + "\n");
      EXPECT_EQ(clipped > 0, c.gain > 1.0);
    }
  }
}

// The taps are 4.0 on the left and, one frame later, 2.0 on the right, so half the gain leaves 2
// and 1. The left gives 40000, -40000, 200 and 32768: three clip, the last by a single step. The
// right gives 0, 20000, -20000, 100 and 16384, and none clips.
TEST(Tapverb, FixedGainClipsAndCountsTheClippedSamples) {
  TempDir dir;
  testsupport::write_file(dir.path() / "in.wav", mono_wav({20000, -20000, 100, 16384}));
  testsupport::write_file(dir.path() / "taps.txt",
                          tap_list({{'L', 0, 131068}, {'R', 1, 65534}}));
  // -6.0206 dB halves the factors 4 and 2 of the taps.
  const auto r = tapverb(dir, {"--raw", "-g", "-6.020599913279624", "in.wav", "out.wav", "taps.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Clipped samples: 3\n");
  const std::vector<std::int16_t> out = testsupport::read_samples(dir.path() / "out.wav");
  const std::vector<std::int16_t> expected = {32767, 0,      -32768, 20000, 200,
                                              -20000, 32767, 100,    0,     16384};
  EXPECT_EQ(out, expected);
}

// The length ends where the last tap whose gain is not 0 has passed, its
// delay moved from the lists' 44100 Hz to the input's rate.
TEST(Tapverb, HeaderIsStereoAtTheInputRateAndLastsUntilTheLongestDelayHasPassed) {
  struct Case {
    double rate;
    std::size_t samples;
    std::string taps;
    std::size_t frames;
  };
  // Gains 5 and -5 on delay 90 cancel to 0, so that delay does not lengthen the file. At 22050 Hz
  // delay 12 moves to 6, and 5 samples give 11 frames. At 8000 Hz delay 9 moves to 1.63, rounded
  // to 2, so even an empty input gives 2 frames.
  const Case cases[] = {
      {44100, 10, "L 0 100\nR 7 100\nEND\n", 17},
      {44100, 10, "L 0 100\nR 7 100\nL 90 0\nR 300 0\nEND\n", 17},
      {44100, 10, "L 0 100\nR 7 100\nL 90 5\nL 90 -5\nEND\n", 17},
      {22050, 5, "R 3 1\nL 12 1\nL 4 1\nEND\n", 11},
      {8000, 0, "L 9 1\nEND\n", 2},
      {48000, 6, "END\n", 6},
      {48000, 6, "L 100 0\nEND\n", 6},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testsupport::write_file(dir.path() / "in.wav", mono_wav(std::vector<std::int16_t>(c.samples, 50), c.rate));
    testsupport::write_file(dir.path() / "taps.txt", c.taps);
    const auto r = tapverb(dir, {"in.wav", "out.wav", "taps.txt"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::uint8_t> out = testsupport::read_bytes(dir.path() / "out.wav");
    ASSERT_EQ(out.size(), 44 + 4 * c.frames) << c.taps;
    // The sizes in a mono header for the same number of data bytes already fit; the three fields
    // that depend on the channel count are then changed.
    wav::Header expected = wav::mono_header(std::uint32_t(4 * c.frames), c.rate);
    wav::put_le16(&expected[wav::kChannels], 2);
    wav::put_le32(&expected[wav::kAvgBytesPerSec], std::uint32_t(4 * c.rate));
    wav::put_le16(&expected[wav::kBlockAlign], 4);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << c.taps;
  }
}

TEST(Tapverb, InputShorterThanItsHeaderAnnouncesGivesWhatItHolds) {
  TempDir dir;
  std::string bytes = mono_wav({1000, 2000, 3000});
  // Announces 400 bytes, or 200 samples, where only 6 bytes follow. The length must come from the
  // 3 samples found, which with the delay of 1 makes 4 frames.
  wav::put_le32(reinterpret_cast<std::uint8_t*>(&bytes[wav::kDataSize]), 400);
  testsupport::write_file(dir.path() / "in.wav", bytes);
  testsupport::write_file(dir.path() / "taps.txt", "L 0 32767\nR 1 32767\nEND\n");
  const auto r = tapverb(dir, {"--raw", "-g", "0", "in.wav", "out.wav", "taps.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::int16_t> expected = {1000, 0, 2000, 1000, 3000, 2000, 0, 3000};
  EXPECT_EQ(testsupport::read_samples(dir.path() / "out.wav"), expected);
}

// A peak of 0 cannot be scaled to a target, because the division has no finite result, so the gain
// stays at 1. The 3 samples and the delay of 2 give 5 frames, 10 zero samples.
TEST(Tapverb, SilentResultKeepsZeroDecibels) {
  TempDir dir;
  testsupport::write_file(dir.path() / "in.wav", mono_wav({0, 0, 0}));
  testsupport::write_file(dir.path() / "taps.txt", "L 2 32767\nEND\n");
  const auto r = tapverb(dir, {"in.wav", "out.wav", "taps.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Applied gain: 0.00 dB\n");
  EXPECT_EQ(testsupport::read_samples(dir.path() / "out.wav"), std::vector<std::int16_t>(10, 0));
}

TEST(Tapverb, MalformedTapListsNameFileAndLineAndCreateNothing) {
  struct Case {
    std::string second_list;
    std::string message;
  };
  const Case cases[] = {
      {"L 1 1\nQ 2 2\nEND\n", "b.txt:2: 'Q' is neither L, R nor END\n"},
      {"L 1 1\nR 2.5 2\nEND\n", "b.txt:2: delay '2.5' is not a whole number\n"},
      {"R -3 2\nEND\n", "b.txt:1: negative delay -3\n"},
      {"L 1 1 1\nEND\n", "b.txt:1: extra field '1' after the gain\n"},
      {"L 1\nEND\n", "b.txt:1: missing gain\n"},
      {"L 1 1\nR 2 2\n", "b.txt:3: missing END\n"},
      {"L 1 1\nR 2 2", "b.txt:3: missing END\n"},
      {"", "b.txt:1: missing END\n"},
      {"L 1 1\n\nEND\n", "b.txt:2: blank line before END\n"},
      {"END\n\nL 1 1\n", "b.txt:3: text after END\n"},
      {"L 1 1\r\nL 2 x\r\nEND\r\n", "b.txt:2: gain 'x' is not a 32-bit whole number\n"},
      {"L 1 " + std::string(5000, '1') + "\nEND\n", "b.txt:1: line longer than 4096 characters\n"},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case, so an output left by an earlier one cannot be mistaken for
    // this one's.
    TempDir dir;
    testsupport::write_file(dir.path() / "in.wav", mono_wav({1, 2, 3}));
    testsupport::write_file(dir.path() / "a.txt", "L 0 100\nEND\n");
    testsupport::write_file(dir.path() / "b.txt", c.second_list);
    const auto r = tapverb(dir, {"in.wav", "out.wav", "a.txt", "b.txt"});
    EXPECT_EQ(r.status, 6) << c.message;
    EXPECT_EQ(r.out, c.message);
    EXPECT_FALSE(fs::exists(dir.path() / "out.wav")) << c.message;
  }
  TempDir dir;
  testsupport::write_file(dir.path() / "in.wav", mono_wav({1, 2, 3}));
  // The variations a list may contain: blank lines after END, tabs and spaces around the fields, a
  // negative gain and CRLF line ends.
  testsupport::write_file(dir.path() / "a.txt", "L 0 100\nEND\n\n  \n");
  testsupport::write_file(dir.path() / "b.txt", "\tR  5\t-7 \nEND\r\n");
  const auto r = tapverb(dir, {"-g", "0", "in.wav", "out.wav", "a.txt", "b.txt"});
  EXPECT_EQ(r.status, 0) << r.out;
}

// -o names the output in place of the second operand, "-" writes the WAV
// to standard output with every line on standard error, and -q leaves out
// the summary: the bytes are those of the old command line.
TEST(Tapverb, OutputOptionStandardOutputAndQuiet) {
  TempDir dir;
  testsupport::write_file(dir.path() / "in.wav", mono_wav({1000, -2000, 3000}));
  testsupport::write_file(dir.path() / "a.txt", "L 0 100\nR 2 -50\nEND\n");
  const auto old_form = tapverb(dir, {"in.wav", "old.wav", "a.txt"});
  ASSERT_EQ(old_form.status, 0) << old_form.out;
  const std::string expected = testsupport::read_file(dir.path() / "old.wav");
  const auto named = tapverb(dir, {"-o", "new.wav", "in.wav", "a.txt"});
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.out, old_form.out);
  EXPECT_EQ(testsupport::read_file(dir.path() / "new.wav"), expected);
  const auto piped = tapverb(dir, {"-o", "-", "in.wav", "a.txt"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, expected);
  EXPECT_EQ(piped.err, old_form.out);
  const auto quiet = tapverb(dir, {"-q", "-o", "q.wav", "in.wav", "a.txt"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(testsupport::read_file(dir.path() / "q.wav"), expected);
}

TEST(Tapverb, RefusesBadArgumentsAndInputsWithoutTouchingTheOutput) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::string usage =
      "Use: tapverb [-g <gain_dB>] [--tail <dB>] [--plain-room] [--raw] [--bits 16|24|float] [-j <n>] [-q] [-o <outfile>] <infile> [<outfile>] <taplist> [<taplist> ...]\n";
  const std::string few = "Too few operands: tapverb takes an input sound, an output file (or -o <file>) and one or more tap lists, as echomap and tailmap write them; tapverb --help shows the options\n";
  const Case cases[] = {
      {{}, 1, usage},
      {{"in.wav", "out.wav"}, 1, few},
      {{"-g"}, 1, usage},
      {{"-g", "3", "in.wav", "out.wav"}, 1, few},
      {{"-g", "loud", "in.wav", "out.wav", "t.txt"}, 1,
       "Gain 'loud' is not a number of dB from -1000 to 1000\n"},
      {{"-g", "1e9", "in.wav", "out.wav", "t.txt"}, 1,
       "Gain '1e9' is not a number of dB from -1000 to 1000\n"},
      {{"--tail", "-61", "in.wav", "out.wav", "t.txt"}, 1, "Tail level '-61' is not a number of dB from -60 to 20\n"},
      {{"--tail=20.5", "in.wav", "out.wav", "t.txt"}, 1, "Tail level '20.5' is not a number of dB from -60 to 20\n"},
      {{"--tail", "-6dB", "in.wav", "out.wav", "t.txt"}, 1, "Tail level '-6dB' is not a number of dB from -60 to 20\n"},
      {{"--tail", "nan", "in.wav", "out.wav", "t.txt"}, 1, "Tail level 'nan' is not a number of dB from -60 to 20\n"},
      {{"none.wav", "out.wav", "t.txt"}, 2, "Cannot open input file 'none.wav'\n"},
      {{".", "out.wav", "t.txt"}, 2, "Cannot open input file '.'\n"},
      {{"short.wav", "out.wav", "t.txt"}, 5,
       "Input file 'short.wav' is shorter than a WAV header (44 bytes)\n"},
      {{"6ch.wav", "out.wav", "t.txt"}, 5, "Input file '6ch.wav' has 6 channels; this program reads mono or stereo\n"},
      {{"float.wav", "out.wav", "t.txt"}, 5,
       "Input file 'float.wav' cannot be read as WAV, AIFF or FLAC: Unspecified internal error\n"},
      {{"text.wav", "out.wav", "t.txt"}, 5,
       "Input file 'text.wav' cannot be read as WAV, AIFF or FLAC: Format not recognised\n"},
      {{"--bits", "32", "in.wav", "out.wav", "t.txt"}, 1, "Bits '32' is not 16, 24 or float\n"},
      {{"--bits=", "in.wav", "out.wav", "t.txt"}, 1, "Bits '' is not 16, 24 or float\n"},
      {{"in.wav", "out.wav", "t.txt", "none.txt"}, 3, "Cannot open tap list 'none.txt'\n"},
      {{"in.wav", "sub", "t.txt"}, 4, "Cannot open output file 'sub'\n"},
  };
  TempDir dir;
  const std::string good = mono_wav({1, 2, 3});
  auto altered = [&good](std::size_t at, std::uint16_t value) {
    std::string bytes = good;
    wav::put_le16(reinterpret_cast<std::uint8_t*>(&bytes[at]), value);
    return bytes;
  };
  testsupport::write_file(dir.path() / "in.wav", good);
  testsupport::write_file(dir.path() / "short.wav", good.substr(0, 43));
  testsupport::write_file(dir.path() / "6ch.wav", altered(wav::kChannels, 6));
  testsupport::write_file(dir.path() / "float.wav", altered(20, 3));
  testsupport::write_file(dir.path() / "text.wav", std::string(100, 'x'));
  testsupport::write_file(dir.path() / "t.txt", "L 0 1\nEND\n");
  fs::create_directory(dir.path() / "sub");
  for (const Case& c : cases) {
    testsupport::write_file(dir.path() / "out.wav", "keep");
    const auto r = tapverb(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_EQ(r.out, c.message);
    EXPECT_EQ(testsupport::read_file(dir.path() / "out.wav"), "keep") << c.message;
  }
}

TEST(Tapverb, FailingWritesAreReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  testsupport::write_file(dir.path() / "in.wav", mono_wav(std::vector<std::int16_t>(300000, 1000)));
  testsupport::write_file(dir.path() / "t.txt", "L 0 32767\nR 10 100\nEND\n");
  // The first element names its type so that the type of the list can be deduced. Empty options
  // take the normalised path, -g the fixed one.
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-g", "0"}}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"in.wav", "/dev/full", "t.txt"});
    const auto r = tapverb(dir, args);
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.out, "Cannot write output file '/dev/full'\n");
  }
}

}  // namespace

namespace {

// The input is read while the output is written, so writing over it would
// destroy it before its samples are read; a link to it is the same file.
TEST(Tapverb, RefusesAnOutputThatIsTheInput) {
  TempDir dir;
  const std::string input = mono_wav(std::vector<std::int16_t>(100000, 1000));
  testsupport::write_file(dir.path() / "in.wav", input);
  testsupport::write_file(dir.path() / "t.txt", "L 0 32767\nEND\n");
  // A relative target is resolved from the link's own folder, so it leads to the input there.
  fs::create_symlink("in.wav", dir.path() / "link.wav");
  for (const char* out : {"in.wav", "link.wav"}) {
    const auto r = tapverb(dir, {"in.wav", out, "t.txt"});
    EXPECT_EQ(r.status, 10) << out;
    // The message names the path as it was given, not the file that the link leads to.
    EXPECT_EQ(r.out, "The output file '" + std::string(out) + "' is the input file\n");
    EXPECT_EQ(testsupport::read_file(dir.path() / "in.wav"), input) << out;
  }
}

}  // namespace

namespace {

// Each byte is mixed in before the multiplication, which wraps modulo 2^64, so the result depends
// on the order of the bytes as well as on their values. Empty input gives the start value.
std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (const std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3u;
  return h;
}

// A room of echomap 5 0.5 0 and a few tail taps over 20000 samples of
// noise, quieter in the middle, at 44100 Hz.
void write_room(const TempDir& dir) {
  std::vector<std::int16_t> x(20000);
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Plain unsigned 32-bit arithmetic gives the same samples on every platform, which the fixed
    // hashes need; std::uniform_int_distribution may differ between libraries. The upper half is
    // used because the low bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    x[i] = std::int16_t(std::uint16_t(seed >> 16));
    // Sixteen times quieter, about 24 dB, for samples 5000 to 11999, so the render meets loud and
    // quiet stretches in one run.
    if (i >= 5000 && i < 12000) x[i] = std::int16_t(x[i] >> 4);
  }
  testsupport::write_file(dir.path() / "in.wav", mono_wav(x));
  testsupport::write_file(dir.path() / "early.txt",
                          "L      649    32767\nL     1139    10631\nR     1706     4737\n"
                          "L     1731     4600\nL     2338     2521\nR     2338     2521\n"
                          "L     2986     1545\nL     3492     1130\nR     3492     1130\n"
                          "R      668    10249\nR     1177     1064\nL     1745      472\n"
                          "R     1735     3696\nR     2360      690\nL     2360      690\n"
                          "R     2989     1367\nR     3507      476\nL     3507      476\nEND\n");
  // Delay 9001 is the longest, so 20000 samples render to 29001 frames.
  testsupport::write_file(dir.path() / "tail.txt", "L 2968 656\nR 2685 2759\nL 9000 -300\nR 9001 17121\nEND\n");
}

// The plain room's bytes, as the program wrote them before it balanced and
// damped the room, with and without the clean room's high-pass. Should
// the system's FFT library or maths library change, these stay: every sum is
// exact and the scaling uses only rounded + - * / and one pow of the gain
// (the normalised gain's pow(10, -1/20) included); rerun the case and take
// the new hash only once the difference is understood.
TEST(Tapverb, PlainRoomKeepsItsBytes) {
  TempDir dir;
  write_room(dir);
  struct Case {
    std::vector<std::string> options;
    std::string said;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {{"--plain-room", "--raw"}, "Applied gain: -4.53 dB\n", 0xdceb04a09df85f60u},
      {{"--raw", "--plain-room", "-g", "-6"}, "Clipped samples: 0\n", 0x2c474d2595518a04u},
      {{"--plain-room"}, "Applied gain: -4.65 dB\n", 0x323e3e467d255c1au},
      {{"--plain-room", "-g", "-6"}, "Clipped samples: 0\n", 0xdf7f4b4487cda3a5u},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"in.wav", "out.wav", "early.txt", "tail.txt"});
    const auto r = tapverb(dir, args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, c.said);
    EXPECT_EQ(fnv1a(testsupport::read_bytes(dir.path() / "out.wav")), c.hash) << c.said;
  }
}

TEST(Tapverb, SameBytesOnAnyNumberOfThreads) {
  TempDir dir;
  write_room(dir);
  // One raw render with normalisation and one filtered render with a fixed gain; -g-3 is the
  // option with its value attached.
  for (const char* mode : {"--raw", "-g-3"}) {
    std::vector<std::vector<std::uint8_t>> outputs;
    for (const char* threads : {"1", "2", "5", "16"}) {
      const auto r = tapverb(dir, {mode, "--threads", threads, "in.wav", "out.wav", "early.txt", "tail.txt"});
      ASSERT_EQ(r.status, 0) << r.out;
      outputs.push_back(testsupport::read_bytes(dir.path() / "out.wav"));
    }
    // Without --threads the program picks the number itself, and that must not show in the bytes
    // either.
    const auto r = tapverb(dir, {mode, "in.wav", "out.wav", "early.txt", "tail.txt"});
    ASSERT_EQ(r.status, 0) << r.out;
    outputs.push_back(testsupport::read_bytes(dir.path() / "out.wav"));
    for (const auto& o : outputs) EXPECT_EQ(o, outputs.front()) << mode;
  }
}

// A tap's delay lands at delay * rate / 44100, rounded to the nearest
// sample; the gains stay.
TEST(Tapverb, DelaysFollowTheInputRate) {
  struct Case {
    double rate;
    std::vector<std::size_t> left, right;  // where the impulse lands
  };
  // At 22050 Hz delay 649 moves to 324.5 and rounds up to 325, and 1139 moves to 569.5 and then
  // 570. At 48000 Hz 649 moves to 706.39, so 706.
  const Case cases[] = {
      {44100, {0, 649, 1139}, {668, 2338}},
      {22050, {0, 325, 570}, {334, 1169}},
      {48000, {0, 706, 1240}, {727, 2545}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testsupport::write_file(dir.path() / "in.wav", mono_wav({32767}, c.rate));
    testsupport::write_file(dir.path() / "t.txt", "L 0 32767\nL 649 32767\nR 668 32767\nL 1139 32767\nR 2338 32767\nEND\n");
    const auto r = tapverb(dir, {"--raw", "-g", "0", "in.wav", "out.wav", "t.txt"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::int16_t> out = testsupport::read_samples(dir.path() / "out.wav");
    // The right channel's last delay is the longest of both channels and sets the length; the one
    // input sample adds 1.
    ASSERT_EQ(out.size(), 2 * (1 + c.right.back())) << c.rate;
    std::vector<std::size_t> left, right;
    for (std::size_t n = 0; 2 * n < out.size(); ++n) {
      if (out[2 * n] != 0) left.push_back(n);
      if (out[2 * n + 1] != 0) right.push_back(n);
      // Each tap must land on one whole frame at full gain; a delay shared between two frames
      // would give values in between.
      for (const std::int16_t v : {out[2 * n], out[2 * n + 1]}) EXPECT_TRUE(v == 0 || v == 32767) << c.rate;
    }
    EXPECT_EQ(left, c.left) << c.rate;
    EXPECT_EQ(right, c.right) << c.rate;
  }
}

// By default the render loses its DC and subsonic content before the peak
// is measured: a constant input through one tap gives a step that decays to
// nothing instead of a constant, and the peak is the step's.
TEST(Tapverb, CleanRoomRemovesTheConstant) {
  TempDir dir;
  testsupport::write_file(dir.path() / "in.wav", mono_wav(std::vector<std::int16_t>(88200, 10000)));
  testsupport::write_file(dir.path() / "t.txt", "L 0 32767\nR 100 32767\nEND\n");
  for (const std::vector<std::string>& options : {std::vector<std::string>{"--raw", "-g", "0"}, {"-g", "0"}}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"in.wav", "out.wav", "t.txt"});
    const auto r = tapverb(dir, args);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::int16_t> out = testsupport::read_samples(dir.path() / "out.wav");
    ASSERT_EQ(out.size(), 2u * 88300);
    // Left frame 88000 lies 200 frames before the constant ends at 88200. There the raw render
    // still holds the constant, and the filtered one has had almost two seconds to decay; past the
    // end a new step would disturb it.
    const std::int16_t late = out[2 * 88000];
    if (options.front() == "--raw") {
      EXPECT_EQ(late, 10000);
    } else {
      EXPECT_EQ(out[0], 9980);  // the step's first sample, b0 times the input
      EXPECT_EQ(late, 0);
    }
  }
}

}  // namespace

namespace {

// WAV files as other tools write them: the same samples in every layout the
// reader accepts give the bytes of the canonical file.
TEST(Tapverb, EveryAcceptedLayoutGivesTheCanonicalBytes) {
  std::vector<std::int16_t> x(3000);
  // Values from -10000 to 9999 in a pattern that does not repeat within 3000 samples, so a sample
  // lost or moved would show in the output.
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::int16_t((i * 7919) % 20000) - 10000;
  std::vector<std::uint8_t> canonical;
  for (const auto& layout : wavlayouts::accepted(1, 44100, x)) {
    TempDir dir;
    testsupport::write_file(dir.path() / "in.wav", layout.bytes);
    testsupport::write_file(dir.path() / "t.txt", "L 0 32767\nR 300 -20000\nL 1200 9000\nEND\n");
    const auto r = tapverb(dir, {"in.wav", "out.wav", "t.txt"});
    ASSERT_EQ(r.status, 0) << layout.name << ": " << r.out;
    const auto bytes = testsupport::read_bytes(dir.path() / "out.wav");
    // The first layout sets the reference and is thus compared only with itself; the later ones
    // must match it.
    if (canonical.empty()) canonical = bytes;
    EXPECT_EQ(bytes, canonical) << layout.name;
  }
}

}  // namespace

namespace {

// Under a cap on its address space the render either completes or ends
// with the memory status and its line, never by a signal (the FFT library
// aborts where its own allocations fail), and an existing output stays.
// The render's memory is known before it starts: once a cap is enough,
// every larger cap is too.
TEST(Tapverb, MemoryCapEndsWithTheMemoryStatus) {
  if (testsupport::kShadowMemory) GTEST_SKIP() << "the sanitizer reserves more than any cap";
  TempDir dir;
  std::vector<std::int16_t> x(44100 * 5);
  std::mt19937 rng(5);
  for (auto& v : x) v = std::int16_t(rng());
  testsupport::write_file(dir.path() / "in.wav", mono_wav(x));
  testsupport::write_file(dir.path() / "t.txt", "L 0 32767\nR 199000 1000\nL 150000 -3000\nEND\n");
  // From 16 MiB on: below that the loader and the C++ runtime themselves
  // fail to start.
  std::vector<int> caps;
  for (int mib = 16; mib <= 256; mib += mib < 128 ? 8 : 16) caps.push_back(mib);
  caps.insert(caps.end(), {384, 1024});
  int completed = 0, refused = 0;
  for (const char* threads : {"1", "8", "all"}) {
    int first_enough = 0;
    for (const int mib : caps) {
      testsupport::write_file(dir.path() / "out.wav", "keep");
      const std::string option = std::string(threads) == "all" ? "" : std::string(" --threads ") + threads;
      const std::string command = "ulimit -v " + std::to_string(mib * 1024) + " && exec " +
                                  testsupport::program("tapverb") + option + " in.wav out.wav t.txt";
      const auto r = testsupport::run("/bin/sh", {"-c", command}, dir.path());
      SCOPED_TRACE(std::to_string(mib) + " MiB, " + threads + " threads: " + r.out);
      ASSERT_EQ(r.signal, 0);
      if (r.status == 0) {
        ++completed;
        if (first_enough == 0) first_enough = mib;
        continue;
      }
      ++refused;
      EXPECT_EQ(first_enough, 0) << "refused though " << first_enough << " MiB were enough";
      EXPECT_EQ(r.status, 9);
      EXPECT_TRUE(r.out == "Not enough memory\n" ||
                  r.out == "Not enough memory for delays up to 199000 samples\n" ||
                  r.out == "Not enough memory to read tap list 't.txt'\n");
      EXPECT_EQ(testsupport::read_file(dir.path() / "out.wav"), "keep");
    }
  }
  EXPECT_GT(completed, 0);
  EXPECT_GT(refused, 0);
}

// At 25 MHz the longest delay of a list, 2097151 samples at 44100 Hz, is
// 1188861678 samples: the output could not be a WAV file, and the run is
// refused as the list is read, in little memory (its responses would take
// 19 GB), the output kept. Taps there whose gains cancel leave a short
// render.
TEST(Tapverb, DelaysBeyondAWavFileAreRefusedBeforeTheyTakeMemory) {
  if (testsupport::kShadowMemory) GTEST_SKIP() << "the sanitizer reserves more than any cap";
  TempDir dir;
  testsupport::write_file(dir.path() / "in.wav", mono_wav({1000, 2000, 3000}, 25000000.0));
  testsupport::write_file(dir.path() / "far.txt", "R 1 100\nL 2097151 100\nEND\n");
  testsupport::write_file(dir.path() / "cancel.txt", "R 1 100\nL 2097151 100\nL 2097151 -100\nEND\n");
  const auto capped = [&](const std::string& args) {
    testsupport::write_file(dir.path() / "out.wav", "keep");
    const std::string command = "ulimit -v 262144 && exec " + testsupport::program("tapverb") + " " + args;
    return testsupport::run("/bin/sh", {"-c", command}, dir.path());
  };
  for (const char* room : {"", "--plain-room "}) {
    const auto far = capped(std::string(room) + "in.wav out.wav far.txt");
    EXPECT_EQ(far.status, 5) << room;
    EXPECT_EQ(far.out, "Output would exceed the 4 GiB size limit of a WAV file\n") << room;
    EXPECT_EQ(testsupport::read_file(dir.path() / "out.wav"), "keep") << room;
    const auto cancelled = capped(std::string(room) + "-g 0 in.wav out.wav cancel.txt");
    EXPECT_EQ(cancelled.status, 0) << room << cancelled.out;
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "out.wav"), 44u + 4 * (3 + 567)) << room;
  }
}

}  // namespace

namespace studio {

namespace fs = std::filesystem;
using testsupport::TempDir;

// A WAV file of `bits`-bit PCM or (tag 3) float samples, interleaved.
std::string studio_wav(unsigned tag, unsigned channels, unsigned bits, const std::vector<double>& values) {
  std::string data;
  for (const double v : values) {
    if (tag == 3) {
      const float f = float(v);
      data.append(reinterpret_cast<const char*>(&f), 4);
    } else {
      const std::uint32_t u = std::uint32_t(std::int32_t(v));
      for (unsigned b = 0; b < bits / 8; ++b) data.push_back(char((u >> (8 * b)) & 0xff));
    }
  }
  return wavlayouts::riff(wavlayouts::chunk("fmt ", wavlayouts::fmt_body(tag, channels, 44100, bits)) +
                          wavlayouts::chunk("data", data));
}

const std::string kRoom = tap_list({{'L', 0, 32767}, {'R', 3, 20000}, {'L', 7, -9000}, {'R', 11, 5000}});

// The bytes tapverb writes for `input` through kRoom, with `args` first.
std::string render(const TempDir& dir, const std::string& input, std::vector<std::string> args = {"-g", "0"}) {
  testsupport::write_file(dir.path() / "in.wav", input);
  testsupport::write_file(dir.path() / "room.txt", kRoom);
  for (const char* a : {"in.wav", "out.wav", "room.txt"}) args.push_back(a);
  const auto r = tapverb(dir, args);
  EXPECT_EQ(r.status, 0) << r.out;
  return testsupport::read_file(dir.path() / "out.wav");
}

// The same render from a mono 16-bit file of `samples`.
std::string render16(const TempDir& dir, const std::vector<std::int16_t>& samples) {
  return render(dir, mono_wav(samples));
}

// Any input becomes the 16-bit samples the convolver sums: 24-bit and
// float rounded to the nearest 16-bit step (halves away from zero), a
// stereo frame the mean of its channels. Each render is the one of the
// mono 16-bit file of those samples, byte for byte.
TEST(TapverbStudio, InputsRenderAsTheirSixteenBitSamples) {
  TempDir dir;
  const std::vector<std::int16_t> x = {1000, -2000, 32767, -32768, 5, 0, -7, 12345};
  const std::string expected = render16(dir, x);
  std::vector<double> s24, floats, dual, left_only, right_only;
  for (const std::int16_t s : x) {
    // 24-bit samples a little under half a 16-bit step beyond each value.
    const bool inside = s > -32768 && s < 32767;
    s24.push_back(double(s) * 256 + (!inside ? 0 : s < 0 ? -127 : 127));
    floats.push_back(double(s) / 32768.0);
    dual.insert(dual.end(), {double(s), double(s)});
  }
  for (const std::int16_t s : x) {
    left_only.insert(left_only.end(), {double(s), 0.0});
    right_only.insert(right_only.end(), {0.0, double(s)});
  }
  EXPECT_EQ(render(dir, studio_wav(1, 1, 24, s24)), expected) << "24-bit";
  EXPECT_EQ(render(dir, studio_wav(3, 1, 32, floats)), expected) << "float";
  EXPECT_EQ(render(dir, studio_wav(1, 2, 16, dual)), expected) << "stereo, both channels alike";
  // One channel alone: the mean, its halves rounded away from zero.
  std::vector<std::int16_t> halves;
  for (const std::int16_t s : x) halves.push_back(std::int16_t(std::round(s / 2.0)));
  const std::string half = render16(dir, halves);
  EXPECT_EQ(render(dir, studio_wav(1, 2, 16, left_only)), half) << "left alone";
  EXPECT_EQ(render(dir, studio_wav(1, 2, 16, right_only)), half) << "right alone";
}

// The shipped files of other tools, one sine in every container and depth,
// render alike (the 16-bit AIFF and 8-bit WAV hold it cut, not rounded).
TEST(TapverbStudio, FilesOfOtherToolsRenderAlike) {
  const fs::path data = TAPVERB_TEST_DATA;
  TempDir dir;
  const std::string expected = render(dir, testsupport::read_file(data / "sine24.wav"), {});
  for (const char* name : {"sine24.aiff", "sine24.flac", "float32.wav", "float64.wav", "s32.wav"})
    EXPECT_EQ(render(dir, testsupport::read_file(data / name), {}), expected) << name;
}

// The samples of a WAV file, interleaved, as fractions of full scale.
std::vector<double> decode(const fs::path& path) {
  auto in = audio::Input::open(path.string(), {5, 8});
  EXPECT_TRUE(bool(in));
  if (!in) return {};
  std::vector<double> v(std::size_t(in->format().frames) * in->format().channels);
  in->read(v.data(), std::size_t(in->format().frames));
  return v;
}

// `--bits 24` and `--bits float` give the 16-bit render's values before
// rounding: here (raw, through taps of gain +-32767) whole 16-bit values, so 24-bit is 256 times the 16-bit
// sample and float the 16-bit sample / 32768. Peak scaling puts the loudest
// value at -1 dBFS of each depth; a float output is never clipped.
TEST(TapverbStudio, TwentyFourBitAndFloatOutputs) {
  TempDir dir;
  testsupport::write_file(dir.path() / "in.wav", mono_wav({16384, -8192, 3, 0, -1}));
  testsupport::write_file(dir.path() / "room.txt", tap_list({{'L', 0, 32767}, {'R', 2, -32767}}));
  const auto run = [&](std::vector<std::string> args, const std::string& out) {
    args.insert(args.end(), {"in.wav", out, "room.txt"});
    return tapverb(dir, args);
  };
  ASSERT_EQ(run({"--raw", "-g", "0"}, "16.wav").status, 0);
  const std::vector<double> pcm16 = decode(dir.path() / "16.wav");
  ASSERT_EQ(pcm16.size(), 14u);

  const auto r24 = run({"--raw", "-g", "0", "--bits", "24"}, "24.wav");
  EXPECT_EQ(r24.status, 0);
  EXPECT_EQ(r24.out, "Clipped samples: 0\n");
  const auto rf = run({"--raw", "--bits=float", "-g", "0"}, "f.wav");
  EXPECT_EQ(rf.out, "Applied gain: 0.00 dB; peak -6.02 dBFS\n");
  const std::vector<double> s24 = decode(dir.path() / "24.wav"), sf = decode(dir.path() / "f.wav");
  EXPECT_EQ(s24, pcm16);
  EXPECT_EQ(sf, pcm16);
  EXPECT_EQ(testsupport::read_file(dir.path() / "24.wav").substr(34, 2), std::string("\x18\0", 2));

  // 20 dB over full scale: 24 bits clip, float keeps every value.
  const auto loud24 = run({"--raw", "-g", "20", "--bits", "24"}, "24.wav");
  EXPECT_EQ(loud24.out, "Clipped samples: 4\n");
  const auto loudf = run({"--raw", "-g", "20", "--bits", "float"}, "f.wav");
  EXPECT_EQ(loudf.out, "Applied gain: 20.00 dB; peak 13.98 dBFS\n");
  const std::vector<double> lf = decode(dir.path() / "f.wav");
  for (std::size_t i = 0; i < lf.size(); ++i) EXPECT_NEAR(lf[i], pcm16[i] * 10.0, 1e-6) << i;
  // Beyond 32-bit float itself: refused, the earlier output kept.
  const auto beyond = run({"-g", "1000", "--bits", "float"}, "f.wav");
  EXPECT_EQ(beyond.status, 1);
  EXPECT_EQ(beyond.out, "Gain '1000' lifts the render beyond the range of 32-bit float\n");
  EXPECT_EQ(decode(dir.path() / "f.wav"), lf);

  // Peak scaling: -1 dBFS of 8388607, and of 1.0.
  ASSERT_EQ(run({"--bits", "24"}, "24.wav").status, 0);
  double peak24 = 0;
  for (const double v : decode(dir.path() / "24.wav")) peak24 = std::max(peak24, std::fabs(v) * 8388608.0);
  EXPECT_NEAR(peak24, 8388607.0 * std::pow(10.0, -1.0 / 20.0), 0.5);
  const auto normal = run({"--bits", "float"}, "f.wav");
  EXPECT_EQ(normal.out.substr(normal.out.find(';')), "; peak -1.00 dBFS\n");
}

// A float input beyond full scale is clipped to 16 bits, and says so.
TEST(TapverbStudio, FloatInputBeyondFullScaleIsClippedAndSaid) {
  TempDir dir;
  testsupport::write_file(dir.path() / "in.wav", studio_wav(3, 1, 32, {0.5, 2.0, -3.0, 0.25}));
  testsupport::write_file(dir.path() / "room.txt", kRoom);
  const auto r = tapverb(dir, {"-g", "0", "in.wav", "out.wav", "room.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Warning: input file 'in.wav' holds 2 samples beyond full scale, clipped to 16 bits\n");
  EXPECT_EQ(testsupport::read_file(dir.path() / "out.wav"), render16(dir, {16384, 32767, -32768, 8192}));
}

}  // namespace studio
