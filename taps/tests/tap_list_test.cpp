#include "taps/tap_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string echo_line(char letter, double delay, double gain) {
  std::string s;
  taps::append_echo_line(s, letter, delay, gain);
  return s;
}

std::string tail_line(char letter, std::int32_t delay, std::int16_t gain) {
  std::string s;
  taps::append_tail_line(s, letter, delay, gain);
  return s;
}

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
  for (const Case& c : cases) EXPECT_EQ(echo_line(c.letter, c.delay, c.gain), c.line);
}

TEST(TapLines, WholeTapsKeepTheirValues) {
  EXPECT_EQ(tail_line('L', 2968, 656), "L     2968      656\n");
  EXPECT_EQ(tail_line('R', 208958, 0), "R   208958        0\n");
  EXPECT_EQ(tail_line('R', 2147483647, -32768), "R   2147483647   -32768\n");
}

}  // namespace
