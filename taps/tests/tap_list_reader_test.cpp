#include <gtest/gtest.h>

#include "taps/tap_list.h"

namespace {

using taps::Line;
using taps::Tap;

constexpr int kMalformed = 6;
constexpr int kUnreadable = 11;
const taps::ReadStatuses kStatuses{kMalformed, kUnreadable};

TEST(TapLine, ReadsTheWrittenFormAndLooserSpacing) {
  struct Case {
    const char* text;
    char channel;
    std::int64_t delay, gain;
  };
  const Case cases[] = {
      {"L      649    32767", 'L', 649, 32767},
      {"R   208958        0", 'R', 208958, 0},
      {"\tL 0 -12 ", 'L', 0, -12},
      {"R 2097151 2147483647", 'R', 2097151, 2147483647},
  };
  for (const Case& c : cases) {
    const Line line = taps::parse_line(c.text, kMalformed);
    const Tap* tap = std::get_if<Tap>(&line);
    ASSERT_NE(tap, nullptr) << c.text;
    EXPECT_EQ(tap->channel, c.channel) << c.text;
    EXPECT_EQ(tap->delay, c.delay) << c.text;
    EXPECT_EQ(tap->gain, c.gain) << c.text;
  }
  EXPECT_TRUE(std::holds_alternative<taps::EndLine>(taps::parse_line("END", kMalformed)));
  EXPECT_TRUE(std::holds_alternative<taps::EndLine>(taps::parse_line("  END\t", kMalformed)));
  EXPECT_TRUE(std::holds_alternative<taps::BlankLine>(taps::parse_line(" \t ", kMalformed)));
}

TEST(TapLine, RefusesMalformedLinesSayingWhy) {
  struct Case {
    const char* text;
    const char* what;
  };
  const Case cases[] = {
      {"X 10 10", "'X' is neither L, R nor END"},
      {"l 10 10", "'l' is neither L, R nor END"},
      {"LR 10 10", "'LR' is neither L, R nor END"},
      {"L", "missing delay"},
      {"L 10", "missing gain"},
      {"L 10 10 10", "extra field '10' after the gain"},
      {"L 1.5 10", "delay '1.5' is not a whole number"},
      {"L +5 10", "delay '+5' is not a whole number"},
      {"L 12x 10", "delay '12x' is not a whole number"},
      {"L -1 10", "negative delay -1"},
      {"L 2097152 10", "delay 2097152 is beyond the largest allowed, 2097151"},
      {"L 99999999999999999999 10", "delay '99999999999999999999' is not a whole number"},
      {"L 10 ten", "gain 'ten' is not a 32-bit whole number"},
      {"L 10 2147483648", "gain '2147483648' is not a 32-bit whole number"},
      {"END END", "text after END on its line"},
  };
  for (const Case& c : cases) {
    const Line line = taps::parse_line(c.text, kMalformed);
    const auto* e = std::get_if<program::Refusal>(&line);
    ASSERT_NE(e, nullptr) << c.text;
    EXPECT_EQ(e->line, c.what) << c.text;
    EXPECT_EQ(e->status, kMalformed) << c.text;
  }
}

TEST(TapSum, SumsTapsOfOneDelayPerChannel) {
  taps::TapSum sum;
  taps::add_tap(sum, {'L', 3, 32767});
  taps::add_tap(sum, {'L', 3, -16000});
  taps::add_tap(sum, {'R', 5, 100});
  taps::add_tap(sum, {'R', 1, 32767});
  EXPECT_EQ(sum.longest, 5);
  EXPECT_EQ(sum.count, 4u);
  // Both arrays reach the longest delay of either channel: R at 5 gives six entries on each side,
  // though L goes no further than 3.
  ASSERT_EQ(sum.left.size(), 6u);
  ASSERT_EQ(sum.right.size(), 6u);
  EXPECT_EQ(sum.left[3], 32767 - 16000);
  EXPECT_EQ(sum.right[5], 100);
  EXPECT_EQ(sum.right[1], 32767);
  EXPECT_EQ(sum.left[5], 0);
  EXPECT_EQ(sum.right[3], 0);
  // Magnitudes add up here, to 48767, while opposite signs cancel in left[3], 16767.
  EXPECT_EQ(sum.weight_left, 32767 + 16000);
}

// Delays beyond the longest a program can write are summed apart, never
// held: only where their gains cancel out can the run go on.
TEST(TapSum, DelaysBeyondTheMostAreSummedApart) {
  const auto read = [](const char* text) {
    std::FILE* f = std::tmpfile();
    std::fputs(text, f);
    std::rewind(f);
    taps::TapSum sum;
    sum.rate = 25000000;
    sum.most_delay = 1000000000;
    EXPECT_FALSE(taps::read_list(f, "far.list", sum, kStatuses).has_value()) << text;
    std::fclose(f);
    return sum;
  };
  // 2097151 samples at 44100 Hz are 1188861678 at 25 MHz; 1 is 567.
  const taps::TapSum far = read("R 1 100\nL 2097151 100\nEND\n");
  EXPECT_TRUE(taps::sounds_beyond(far));
  EXPECT_EQ(far.left.size(), 568u);
  EXPECT_EQ(far.right[567], 100);
  EXPECT_EQ(far.count, 2u);
  const taps::TapSum cancelled = read("R 1 100\nL 2097151 100\nL 2097151 -100\nEND\n");
  EXPECT_FALSE(taps::sounds_beyond(cancelled));
  EXPECT_EQ(cancelled.left.size(), 568u);
}

TEST(TapSum, RefusesAChannelWhoseGainsSumBeyondTheLimit) {
  // 65536 taps of the largest gains reach 2^47 (R) or just stay below (L).
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 65536; ++i) std::fputs("R 0 -2147483648\nL 1 2147483647\n", f);
  std::fputs("L 0 65537\nEND\n", f);
  std::rewind(f);
  taps::TapSum sum;
  const auto error = taps::read_list(f, "big.list", sum, kStatuses);
  std::fclose(f);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->status, kMalformed);
  EXPECT_EQ(error->line, "big.list:131073: the gains of the L taps sum beyond 140737488355328 in magnitude");
  EXPECT_EQ(sum.weight_right, std::int64_t(65536) * 2147483648);
  EXPECT_EQ(sum.left[1], std::int64_t(65536) * 2147483647);
}

}  // namespace

namespace {

// The delay is scaled by rate / 44100: 649 at 22050 Hz is 324.5 and goes up to 325, 649 at 48000
// Hz is 706.39 and goes down to 706.
TEST(TapSum, DelaysMoveToTheRateRoundedToTheNearestSample) {
  struct Case {
    std::int64_t delay;
    std::uint32_t rate;
    std::int64_t at;
  };
  const Case cases[] = {
      {649, 44100, 649},     {2097151, 44100, 2097151}, {3, 22050, 2},  // 1.5 rounds up
      {649, 22050, 325},     {649, 48000, 706},         {1139, 48000, 1240},
      {2097151, 192000, 9130453}, {1, 8000, 0},         {0, 96000, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(taps::delay_at(c.delay, c.rate), c.at) << c.delay << " at " << c.rate;

  taps::TapSum sum;
  sum.rate = 22050;
  taps::add_tap(sum, {'L', 3, 100});
  taps::add_tap(sum, {'L', 4, 50});  // 2 as well: the gains add up
  EXPECT_EQ(sum.longest, 2);
  EXPECT_EQ(sum.left[2], 150);
}

TEST(TapSum, TapsOfGainZeroAddNoLength) {
  taps::TapSum sum;
  taps::add_tap(sum, {'L', 7, 100});
  taps::add_tap(sum, {'R', 900, 0});
  taps::add_tap(sum, {'R', 50, 40});
  taps::add_tap(sum, {'R', 50, -40});
  EXPECT_EQ(sum.count, 4u);
  EXPECT_EQ(sum.longest, 50);
  // The two R taps at 50 cancel to 0, yet count toward longest until trimming drops what follows
  // the last gain other than zero, L at 7, and cuts both arrays to eight entries.
  taps::trim(sum);
  EXPECT_EQ(sum.longest, 7);
  EXPECT_EQ(sum.left.size(), 8u);
  EXPECT_EQ(sum.right.size(), 8u);

  taps::TapSum silent;
  taps::add_tap(silent, {'L', 70, 0});
  taps::trim(silent);
  // Longest 0 goes with empty arrays here, so longest + 1 is not their size when no gain is left.
  EXPECT_EQ(silent.longest, 0);
  EXPECT_TRUE(silent.left.empty());
}

TEST(TapList, ReadErrorIsNotAMalformedList) {
  // A folder opens as a stream on this system, and its first read fails.
  std::FILE* f = std::fopen(".", "r");
  ASSERT_NE(f, nullptr);
  taps::TapSum sum;
  const auto error = taps::read_list(f, ".", sum, kStatuses);
  std::fclose(f);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->status, kUnreadable);
  EXPECT_EQ(error->line, "Cannot read tap list '.'");
}

}  // namespace
