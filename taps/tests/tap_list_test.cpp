/*
 * Pins the exact text of tap lines: each number follows three blanks, right-aligned in six places
 * that widen for longer values.
 */
#include "taps/tap_list.h"

#include <gtest/gtest.h>

namespace {

TEST(TapLines, FieldsOfSixRoundToNearestAndWiden) {
  struct Case {
    char letter;
    double delay, gain;
    const char* line;
  } cases[] = {
      {'L', 648.53, 32767.0, "L      649    32767\n"},
      {'R', 667.49, 10248.6, "R      667    10249\n"},
      {'L', 1234567.4, 0.2, "L   1234567        0\n"},
      {'R', -3.6, -12345.5, "R       -4   -12346\n"},
  };
  // Rounding goes to the nearest whole number below zero too: -3.6 gives -4, where truncation
  // would give -3.
  for (const Case& c : cases) EXPECT_EQ(taps::echo_line(c.letter, c.delay, c.gain), c.line);
}

TEST(TapLines, WholeTapsKeepTheirValues) {
  EXPECT_EQ(taps::tail_line('L', 2968, 656), "L     2968      656\n");
  EXPECT_EQ(taps::tail_line('R', 208958, 0), "R   208958        0\n");
  EXPECT_EQ(taps::tail_line('R', 2147483647, -32768), "R   2147483647   -32768\n");
}

}  // namespace
