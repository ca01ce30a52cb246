#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/cores.h"
#include "common/files.h"
#include "common/numbers.h"
#include "common/samples.h"
#include "common/wav_header.h"
#include "common/warn.h"
#include "tests/support/run.h"

namespace {

// Compares all 44 bytes, so the order of the fields and their low-byte-first storage are fixed
// too. For 20 data bytes the RIFF size is 36 + 20 = 56; 44100 is 0xac44, and the byte rate 88200
// is 0x15888.
TEST(WavHeader, MonoHeaderFieldByField) {
  const wav::Header h = wav::mono_header(20, 44100.0);
  const std::uint8_t expected[44] = {
      'R', 'I', 'F', 'F', 56, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
      16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xac, 0, 0, 0x88, 0x58, 0x01, 0,
      2, 0, 16, 0, 'd', 'a', 't', 'a', 20, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(h.data(), expected, 44));
  EXPECT_EQ(wav::data_size(h), 20u);
}

// The byte rate is doubled before the fraction is dropped: 2 * 22050.7 = 44101.4 gives 44101.
// Doubling the stored rate would give 44100 and fail here.
TEST(WavHeader, RateFieldsTruncateTheRateAndItsDouble) {
  const wav::Header h = wav::mono_header(0, 22050.7);
  EXPECT_EQ(wav::get_le32(&h[wav::kSamplesPerSec]), 22050u);
  EXPECT_EQ(wav::get_le32(&h[wav::kAvgBytesPerSec]), 44101u);
}

// Starts from 100 data bytes so that both fields have to change. The RIFF size becomes 36 + 8 =
// 44.
TEST(WavHeader, SetSizesRewritesBothSizeFields) {
  wav::Header h = wav::mono_header(100, 44100.0);
  wav::set_sizes(h, 8);
  EXPECT_EQ(wav::get_le32(&h[wav::kRiffSize]), 44u);
  EXPECT_EQ(wav::data_size(h), 8u);
}

// The value is cut toward zero to 32 bits and its low 16 bits are kept: 40000.4 becomes 40000,
// then 40000 - 65536 = -25536. 2147483647.9 still fits after the cut and gives -1, as its low 16
// bits are all set. Values beyond 32 bits, infinity and nan give 0.
TEST(Samples, TruncateThenWrapWithoutClipping) {
  struct Case {
    double in;
    std::int16_t out;
  } cases[] = {
      {40000.4, -25536}, {-0.9, 0},         {32767.9, 32767},    {-32768.7, -32768},
      {65536.0, 0},      {2147483647.9, -1}, {-2147483648.9, 0}, {2147483648.0, 0},
      {-2147483649.0, 0}, {1e300, 0},       {std::nan(""), 0},
      {std::numeric_limits<double>::infinity(), 0}};
  for (const auto& c : cases) EXPECT_EQ(samples::wrap(c.in), c.out) << c.in;
}

TEST(Samples, RoundClipRoundsHalvesAwayFromZeroAndClips) {
  // The largest double below one half. Adding 0.5 to it gives exactly 1.0, so rounding by adding
  // and truncating would turn it into 1 where 0 is right.
  const double below_half = std::nextafter(0.5, 0.0);
  const double cases[] = {0.0, -0.0, 0.5, -0.5, below_half, -below_half, 1.5, -2.5,
                          12345.5, -12345.5, std::nextafter(12345.5, 0.0), 32766.5,
                          std::nextafter(32767.5, 0.0), 32767.5, 40000.0, -32767.5,
                          std::nextafter(-32768.5, 0.0), -32768.5, -1e300, 1e300};
  for (const double v : cases) {
    // Set to zero for each value, so the count after one call can be compared with 0 or 1.
    std::uint64_t clipped = 0;
    const double rounded = std::round(v);
    const double expected = std::clamp(rounded, -32768.0, 32767.0);
    EXPECT_EQ(samples::round_clip(v, clipped), expected) << v;
    // Clipping is judged after rounding: 32767.5 rounds to 32768 and counts, while the double just
    // below it rounds to 32767 and does not. The same edge on the negative side is -32768.5.
    EXPECT_EQ(clipped, rounded == expected ? 0u : 1u) << v;
  }
}

TEST(Numbers, ScanLikeTheScanFormats) {
  EXPECT_EQ(num::lenient_double("5abc"), 5.0);
  EXPECT_EQ(num::lenient_double("  -2.5e1"), -25.0);
  EXPECT_FALSE(num::lenient_double("abc"));
  EXPECT_FALSE(num::lenient_double(""));
  EXPECT_TRUE(std::isnan(*num::lenient_double("nan")));
  EXPECT_FALSE(num::is_finite(*num::lenient_double("inf")));
  EXPECT_EQ(num::lenient_long(" 42x"), 42L);
  EXPECT_EQ(num::lenient_long("-7"), -7L);
  EXPECT_FALSE(num::lenient_long("x42"));
  EXPECT_FALSE(num::lenient_long(nullptr));
}

TEST(Numbers, GainsInDbFromMinusToPlusAThousand) {
  EXPECT_EQ(num::lenient_gain_db(" 6dB"), 6.0);
  EXPECT_EQ(num::lenient_gain_db("-1000"), -1000.0);
  EXPECT_EQ(num::lenient_gain_db("1000"), 1000.0);
  for (const char* refused : {"1000.5", "-1e4", "inf", "nan", "dB", ""})
    EXPECT_FALSE(num::lenient_gain_db(refused)) << refused;
}

// /dev/full opens normally and refuses the data. Four samples can wait in a buffer, so the failure
// may first appear when that is flushed; a caller has to look at the result of close before it
// reports success.
TEST(Files, FullDiskIsReportedAtClose) {
  files::OutFile out;
  ASSERT_TRUE(out.open("/dev/full"));
  const std::int16_t s[4] = {1, 2, 3, 4};
  out.put_samples(s, 4);
  EXPECT_FALSE(out.close());
}

TEST(Files, DirectoriesCannotBeOpened) {
  testsupport::TempDir dir;
  EXPECT_FALSE(files::open_input(dir.path().string()));
  files::OutFile out;
  EXPECT_FALSE(out.open(dir.path().string()));
}

TEST(Files, BlockReadsCountWholeValuesOnly) {
  testsupport::TempDir dir;
  // Nine bytes: the floats 1.0 and 2.0, low byte first, and one byte over. The length is given
  // because the text starts with a zero byte and would otherwise be taken as empty.
  testsupport::write_file(dir.path() / "t", std::string("\0\0\x80\x3f\0\0\0\x40\x01", 9));
  files::InFile in = files::open_input(dir.file("t"));
  ASSERT_TRUE(in);
  float v[4] = {};
  // Asks for four values and gets two; the odd ninth byte is not counted, though file_length below
  // does include it.
  EXPECT_EQ(files::get_floats(in.get(), v, 4), 2u);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 2.0f);
  EXPECT_EQ(files::file_length(dir.file("t")), 9u);
}

TEST(Cores, CountsTheCoresThisThreadMayUse) {
  cpu_set_t all;
  // Keeps the thread's own set of cores, both as the expected count and for putting it back at the
  // end.
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(cores::usable(), CPU_COUNT(&all));
  // Held to a single core, as under taskset.
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  // Core 0 may be outside the permitted set, so the loop above looks for the first one that is in
  // it.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  // Counted while the thread is held to one core but compared after the full set is back, so the
  // tests that follow get their cores again even if the count is wrong.
  const int held = cores::usable();
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(held, 1);
}

}  // namespace

#include "common/cli.h"

namespace {

// Flattens a parse into one list that is easy to compare: the options as name=value, then the
// operands. If the parser has already finished the run, as for help or an error, the list holds
// just the status.
std::vector<std::string> parsed_values(const std::vector<const char*>& argv) {
  // The gain has a short letter and takes a value. The second option has neither, so it shows up
  // as "raw=" with nothing after it.
  const std::vector<cli::Option> opts = {{'g', "gain", "dB", "a gain"}, {0, "raw", nullptr, "no filter"}};
  const cli::Parsed p = cli::parse(int(argv.size()), argv.data(), "prog", "Use: prog [-g <dB>] <out>", "Does.", opts, 1);
  std::vector<std::string> got;
  if (p.done) return {"status " + std::to_string(p.status)};
  for (const auto& o : p.command.options) got.push_back(o.name + "=" + o.value);
  for (const auto& a : p.command.operands) got.push_back(a);
  return got;
}

TEST(Cli, OptionsFollowTheGetoptRules) {
  using V = std::vector<std::string>;
  EXPECT_EQ(parsed_values({"prog", "-g", "-6", "out"}), (V{"gain=-6", "out"}));
  EXPECT_EQ(parsed_values({"prog", "-g-6", "out"}), (V{"gain=-6", "out"}));
  EXPECT_EQ(parsed_values({"prog", "--gain=-6", "--raw", "out"}), (V{"gain=-6", "raw=", "out"}));
  EXPECT_EQ(parsed_values({"prog", "--", "-g", "out"}), (V{"-g", "out"}));
  // Options stand anywhere before "--"; a negative number is an operand.
  EXPECT_EQ(parsed_values({"prog", "out", "-g", "1", "--raw"}), (V{"gain=1", "raw=", "out"}));
  EXPECT_EQ(parsed_values({"prog", "out", "-6", "--ga", "-.5", "-0.5"}), (V{"gain=-.5", "out", "-6", "-0.5"}));
  EXPECT_EQ(parsed_values({"prog", "out", "--", "--raw"}), (V{"out", "--raw"}));
  EXPECT_EQ(parsed_values({"prog", "-x", "out"}), (V{"status 1"}));
  EXPECT_EQ(parsed_values({"prog", "out", "--bogus"}), (V{"status 1"}));
  EXPECT_EQ(parsed_values({"prog", "-g"}), (V{"status 1"}));
  EXPECT_EQ(parsed_values({"prog", "out", "-g"}), (V{"status 1"}));
  EXPECT_EQ(parsed_values({"prog", "--help"}), (V{"status 0"}));
  EXPECT_EQ(parsed_values({"prog", "-V"}), (V{"status 0"}));
}

}  // namespace

#include "common/text.h"

namespace {

// Stricter than the scan functions: blanks, trailing text and hexadecimal are refused, and so is
// 1e400, which does not turn into infinity. A single plus sign in front is accepted.
TEST(Numbers, DecimalTakesTheWholeTextOrNothing) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"44100", 44100.0}, {"+2.5", 2.5},           {"-1e3", -1000.0}, {"0x10", std::nullopt},
      {"", std::nullopt}, {"+", std::nullopt},     {"12a", std::nullopt}, {" 12", std::nullopt},
      {"12 ", std::nullopt}, {"+-1", std::nullopt}, {"1e400", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(num::decimal(c.text), c.value) << c.text;
  // The word inf is taken as a number, so a caller that needs a finite value has to test for that
  // itself.
  EXPECT_TRUE(std::isinf(*num::decimal("inf")));
}

TEST(Numbers, WholeTakesTheWholeTextOrNothing) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {"4", 4},           {"-1", -1},          {"+7", std::nullopt}, {"", std::nullopt},
      {"-", std::nullopt}, {"+-1", std::nullopt}, {"--1", std::nullopt}, {"4.0", std::nullopt},
      {"1e3", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(num::whole(c.text), c.value) << c.text;
}

// The three tests differ in what they accept: is_blank takes the carriage return but not the
// newline, is_space takes the newline, and is_space_or_tab refuses the carriage return. Swapping
// one for another changes how line ends are read.
TEST(Text, EachFormatsBlanks) {
  for (const char c : std::string(" \t\r\v\f")) EXPECT_TRUE(text::is_blank(c)) << int(c);
  EXPECT_FALSE(text::is_blank('\n'));
  EXPECT_TRUE(text::is_space('\n'));
  EXPECT_FALSE(text::is_space_or_tab('\r'));
  EXPECT_FALSE(text::is_space('x') || text::is_blank('\0'));
}

}  // namespace

// What a lenient reader made of an argument, worded only where it is not
// the whole argument.
TEST(Warn, LenientNumbersAreWordedWhereTheyGuess) {
  struct Case {
    const char* text;
    std::string words;
  } doubles[] = {
      {"48000", ""},
      {" 48000 ", ""},
      {"+1.5e3", ""},
      {"nan", ""},
      {"0x10", ""},  // hexadecimal, all of it read
      {"48k", "samplerate '48k' is read as 48: 'k' after the number is ignored"},
      {"3dB", "samplerate '3dB' is read as 3: 'dB' after the number is ignored"},
      {"loud", "samplerate 'loud' holds no number; 44100 Hz taken"},
      {"", "samplerate '' holds no number; 44100 Hz taken"},
  };
  for (const Case& c : doubles) EXPECT_EQ(warn::lenient_double_words("samplerate", c.text, "44100 Hz"), c.words) << c.text;
  EXPECT_EQ(warn::lenient_whole_words("repeatcount", "4", ""), "");
  EXPECT_EQ(warn::lenient_whole_words("repeatcount", "+4", ""), "");
  EXPECT_EQ(warn::lenient_whole_words("repeatcount", "1.5", ""),
            "repeatcount '1.5' is read as 1: '.5' after the number is ignored");
}

TEST(Warn, HeaderOdditiesNameWhatTheHeaderAnnounces) {
  EXPECT_EQ(warn::header_oddity(wav::mono_header(0, 44100)), "");
  wav::Header h = wav::mono_header(0, 44100);
  wav::put_le16(&h[20], 3);
  wav::put_le16(&h[wav::kChannels], 2);
  wav::put_le16(&h[34], 24);
  wav::put_le32(&h[wav::kSamplesPerSec], 0);
  EXPECT_EQ(warn::header_oddity(h), "format tag 3 (not PCM), 2 channels, 24-bit samples, a rate of 0 Hz");
}

TEST(Warn, WrapsKeepTheFirstOfAllStretches) {
  warn::Wraps none, block, total;
  EXPECT_EQ(warn::wrapped_words(none, 44100), "");
  block.add(5);
  block.add(9);
  total.add(none, 0);
  total.add(block, 44100);
  total.add(block, 88200);
  EXPECT_EQ(total.count, 4u);
  EXPECT_EQ(total.first, 44105u);
  EXPECT_EQ(warn::wrapped_words(total, 44100),
            "4 samples wrapped around the 16-bit range, the first at 1.000113 s (frame 44105)");
  EXPECT_EQ(warn::wrapped_words(block, 0), "2 samples wrapped around the 16-bit range, the first at frame 5");
  // Truncation keeps 32767.9 and -32768.9; one more wraps.
  EXPECT_FALSE(warn::wraps(32767.9));
  EXPECT_FALSE(warn::wraps(-32768.9));
  EXPECT_TRUE(warn::wraps(32768.0));
  EXPECT_TRUE(warn::wraps(-32769.0));
  EXPECT_FALSE(warn::wraps(std::nan("")));
}
