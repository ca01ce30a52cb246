#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "beat/stamps.h"
#include "tests/support/run.h"

namespace {

TEST(Valid, NumberCharacterInTheColumns) {
  struct Case {
    std::string text;
    long bcol, ecol;
    int answer;
  } cases[] = {
      {"A 0.50 xyz\n", 2, 5, 1},
      {"A  .5\n", 2, 5, 1},       // the point alone is a number character
      {"A   -x\n", 2, 5, 0},      // a sign or a letter is not
      {"A x7\n", 2, 5, 1},        // one number character anywhere is enough
      {"A \n 5\n", 2, 5, 0},      // the line end comes first
      {"A\n", 2, 5, 0},           // ends before bcol
      {"\n", 0, 5, 0},
      {"A 0.50\n", 5, 2, 0},      // bcol above ecol
      {"A 5", 2, 1L << 40, 1},    // columns beyond the text read as its end
      {"A   ", 2, 1L << 40, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(beat::valid(c.text, c.bcol, c.ecol), c.answer) << c.text;
}

// A beat track file of `values`, open for reading.
struct Track {
  testsupport::TempDir dir;
  std::FILE* file = nullptr;
  explicit Track(const std::vector<float>& values) {
    testsupport::write_floats(dir.file("beat"), values);
    file = std::fopen(dir.file("beat").c_str(), "rb");
  }
  ~Track() { std::fclose(file); }
};

// The converted text of one line, or nothing if it was rejected.
std::optional<std::string> convert(beat::Converter& c, const std::string& line) {
  std::string out;
  if (!convert(c, line, out)) return std::nullopt;
  return out;
}

// The nine-value track 0, 0.25, ..., 2 made at a rate of 4.
const std::vector<float> kNine = {0, 0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f, 1.75f, 2};

// A converter of the columns bcol to ecol at a rate of 4, over a track of
// `values`.
struct Conversion {
  Track track;
  beat::BeatReader reader;
  beat::Converter c;
  Conversion(long bcol, long ecol, const std::vector<float>& values = kNine)
      : track(values), reader(track.file), c(beat::start_converter(bcol, ecol, 4.0, reader)) {}
};

TEST(Convert, WorkedExampleLine) {
  Conversion s(2, 5);
  EXPECT_EQ(convert(s.c, "A 0.50 xyz\n"), std::optional<std::string>("A     0.750000  xyz\n"));
}

TEST(Convert, StampsSearchForwardOnly) {
  Conversion s(0, 3);
  const char* stamps[] = {"0   \n", "0.5 \n", "0.6 \n", "2   \n", "5   \n", "1   \n"};
  const char* times[] = {"    0.250000 \n", "    0.750000 \n", "    1.000000 \n",
                         "    2.250000 \n", "    2.250000 \n", "    2.250000 \n"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(convert(s.c, stamps[i]), std::optional<std::string>(times[i])) << i;
}

TEST(Convert, RejectedLinesAreCounted) {
  Conversion s(2, 5);
  for (const char* line : {"A  x1.5\n", "A  .  \n", "A\n", "\n", "A 0.50 xyz\n"}) convert(s.c, line);
  EXPECT_EQ(s.c.rejected, 4);
  EXPECT_EQ(s.reader.count(), 3);  // the rejected lines moved nothing
}

TEST(Convert, EmptyTrackGivesTimeZero) {
  Conversion s(0, 1, {});
  EXPECT_EQ(convert(s.c, "3 after\n"), std::optional<std::string>("    0.000000 after\n"));
  EXPECT_EQ(convert(s.c, "0 again\n"), std::optional<std::string>("    0.000000 again\n"));
}

TEST(Convert, LineEndingInsideTheColumnsLosesItsLineEnd) {
  Conversion s(2, 10);
  EXPECT_EQ(convert(s.c, "A 1\n"), std::optional<std::string>("A     1.250000 "));
}

// The stamp reader against its plain twin, scanf's "%f" itself: every short
// string over the characters that numbers are made of, and some longer ones.
TEST(ScanFloat, ReadsWhatScanfReads) {
  const std::string alphabet = "0159.eE+-xXpPaAfFiInNtTyY( \t";
  std::vector<std::string> texts = {
      "1e400", "-1e400", "1e-50", "1e-40", "0x1p-150", "0x1p200", "0x1.fffffep127", "0x1.ffffffp127",
      "3.4028235e38", "3.4028236e38", "1.17549435e-38", "1.4e-45", "7e-46", "infinity", "INFINITYx",
      "infinit", "nan(abc)", "  \v\f\r+.5", "123456789012345678901234567890", "0.1000000000000000055511151231257827",
      "2.5000001", "00000000000000000000000.000000000000000000001e21", "0x.8", "0x.", "0x.p1", "0xg"};
  std::mt19937 rng(3);
  for (int k = 0; k < 200000; ++k) {
    std::string t;
    const int n = 1 + int(rng() % 7);
    for (int i = 0; i < n; ++i) t += alphabet[rng() % alphabet.size()];
    texts.push_back(t);
  }
  // Decimals of every length around the seven digits read directly.
  for (int k = 0; k < 200000; ++k) {
    std::string t = std::to_string(rng() % 100000000);
    if (rng() % 4) {
      const std::size_t at = rng() % (t.size() + 1);
      t = t.substr(0, at) + "." + t.substr(at);
    }
    if (rng() % 8 == 0) {
      t += 'e';
      t += std::to_string(int(rng() % 20) - 10);
    }
    texts.push_back(t + (rng() % 2 ? " x" : ""));
  }
  for (const std::string& t : texts) {
    const std::optional<float> want = beat::scan_float_plain(t);
    const std::optional<float> got = beat::scan_float(t);
    ASSERT_EQ(got.has_value(), want.has_value()) << "'" << t << "'";
    if (!want) continue;
    if (std::isnan(*want)) {
      EXPECT_TRUE(std::isnan(*got)) << t;
    } else {
      EXPECT_EQ(std::memcmp(&*want, &*got, sizeof *want), 0) << "'" << t << "' " << *want << " " << *got;
    }
  }
}

// The time writer against its plain twin, printf's "%12.6lf".
TEST(AppendTime, GivesTheDigitsOfPrintf) {
  std::mt19937_64 rng(5);
  std::vector<double> times = {0, 1.0 / 44100, 0.0000005, 0.0000015, 0.0000025, 2.5e-7, 123456.5,
                               1e11, 1e12, 1e15, 1e300, INFINITY, 0.1234565, 17495500 / 44100.0};
  for (int k = 0; k < 100000; ++k) times.push_back(double(rng() % 100000000) / (1 + double(rng() % 200000)));
  for (int k = 0; k < 1000; ++k) times.push_back(double(rng() % 10000000) / 2e6);  // ties of the sixth decimal
  for (double t : times) {
    std::string want, got;
    beat::append_time_plain(want, t);
    beat::append_time(got, t);
    ASSERT_EQ(got, want) << t;
  }
}

}  // namespace
