#include "taps/echo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "taps/tap_list.h"
#include "tests/support/run.h"

namespace {

using testsupport::read_file;
using testsupport::run;
using testsupport::TempDir;

const std::string kEchomap = testsupport::program("echomap");

// A tap as the list shows it: letter, delay and gain made whole.
std::string shown(const taps::TapTable& t, int tap) {
  std::string line;
  taps::append_echo_line(line, taps::letter(t, tap), t.delay[tap], t.gain[tap]);
  return line;
}

// Holds the whole file: 18 taps in index order, then END. The other tests name taps by that
// position, counted from 0, so the tenth line here is tap 9.
TEST(Echomap, FullListForFiveMetresHalfRadianLeft) {
  TempDir dir;
  const auto r = run(kEchomap, {"taps.txt", "5", "0.5", "0"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir.file("taps.txt")),
            "L      649    32767\n"
            "L     1139    10631\n"
            "R     1706     4737\n"
            "L     1731     4600\n"
            "L     2338     2521\n"
            "R     2338     2521\n"
            "L     2986     1545\n"
            "L     3492     1130\n"
            "R     3492     1130\n"
            "R      668    10249\n"
            "R     1177     1064\n"
            "L     1745      472\n"
            "R     1735     3696\n"
            "R     2360      690\n"
            "L     2360      690\n"
            "R     2989     1367\n"
            "R     3507      476\n"
            "L     3507      476\n"
            "END\n");
}

// Selected taps of other arguments; a gain of -1 is not checked.
TEST(Echomap, TapsOfOtherPositions) {
  struct Tap {
    int index;
    char letter;
    // Gains fall with the square of the distance: the 15 m path in "just past the left" is three
    // times the direct 5 m, so 32767 / 9 gives 3641.
    long delay, gain;
  };
  struct Case {
    const char* what;
    // a_db sets the direct sound against the echoes. Going from 0 to -6 leaves taps 0 and 9 at
    // 32767 and 10249, while tap 2 rises from 10631 to 21211, a factor of 1.995 or 6 dB.
    double d, theta, a_db;
    std::vector<Tap> taps;
  } cases[] = {
      {"straight ahead", 5, 0, 0,
       {{0, 'L', 649, 32767}, {9, 'R', 649, 32767}, {3, 'L', 2051, 3277}, {12, 'R', 2051, 3277},
        {6, 'L', 3307, 1260}, {15, 'R', 3307, 1260}}},
      {"mirrored to the right", 5, -0.5, 0,
       {{0, 'R', 649, 32767}, {9, 'L', 668, 10249}, {2, 'R', 1139, 10631}, {3, 'R', 2327, -1}}},
      {"direct sound lowered", 5, -0.5, -6,
       {{0, 'R', 649, 32767}, {2, 'R', 1139, 21211}, {9, 'L', 668, 10249}}},
      // Near-vertical: no slope is formed, the wall at -10 m lies 25 m away.
      {"straight to the left", 5, 1.5707963267948966, 0,
       {{1, 'L', 1946, -1}, {2, 'L', 3243, -1}, {3, 'L', 3243, -1}, {6, 'L', 5837, -1},
        {9, 'R', 689, -1}, {10, 'R', 1986, -1}, {11, 'R', 3283, -1}}},
      // cos is about -3.7e-6 here: the general formulas hold, and the image in
      // the left wall gets a negative slope.
      {"just past the left", 5, 1.5708, 0, {{1, 'R', 649, 32767}, {2, 'L', 1946, 3641}}},
      {"behind the listener", 3, 2.5, 0, {{1, 'R', 1109, -1}, {2, 'L', 1561, -1}}},
      {"direction beyond pi", 5, 4.0, 0, {{0, 'L', 649, 32767}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const taps::TapTable t = taps::echo_taps(c.d, c.theta, c.a_db);
    ASSERT_FALSE(taps::first_unusable_tap(t).has_value());
    for (const Tap& tap : c.taps) {
      SCOPED_TRACE(tap.index);
      char letter = 0;
      long delay = 0, gain = 0;
      // Reads the line back into numbers, so these cases do not depend on the column widths, which
      // the full list above holds.
      ASSERT_EQ(std::sscanf(shown(t, tap.index).c_str(), "%c %ld %ld", &letter, &delay, &gain), 3);
      EXPECT_EQ(letter, tap.letter);
      EXPECT_EQ(delay, tap.delay);
      if (tap.gain >= 0) {
        EXPECT_EQ(gain, tap.gain);
      }
    }
  }
}

// Leaves out taps 4, 5, 7 and 8, the corners, which the next test covers. The table above shows
// the same 40 samples after rounding: 649 and 689, 1946 and 1986, 3243 and 3283.
TEST(Echomap, FarEarOfASideSourceIsFortySamplesAndTwentyDecibelsDown) {
  const taps::TapTable t = taps::echo_taps(5, 1.5707963267948966, 0);
  for (int j : {0, 1, 2, 3, 6}) {
    EXPECT_EQ(t.delay[9 + j] - t.delay[j], 40.0);
    EXPECT_EQ(t.level[9 + j], -20.0);
  }
}

TEST(Echomap, CornerTapsDoNotDependOnTheSource) {
  const char* expected[] = {"L     2338", "R     2338", "L     3492", "R     3492",
                            "R     2360", "L     2360", "R     3507", "L     3507"};
  const int index[] = {4, 5, 7, 8, 13, 14, 16, 17};
  for (double theta : {-2.0, 0.0, 0.5, 1.5707963267948966, 4.0}) {
    const taps::TapTable t = taps::echo_taps(7.5, theta, -3);
    // The first ten characters are the letter and the delay. The gain after them is not compared.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(shown(t, index[k]).substr(0, 10), expected[k]) << theta;
  }
  const taps::TapTable t = taps::echo_taps(5, 0.5, 0);
  // The level of a far-ear tap is relative to its partner at the near ear. In the full list tap 4
  // has gain 2521; 11.09 dB less is about 703, and the longer path, (2338 / 2360) squared, brings
  // that to the 690 of tap 13.
  EXPECT_NEAR(t.level[13], -11.09, 0.01);
  EXPECT_NEAR(t.level[16], -7.43, 0.01);
}

// An image lies at twice the wall's coordinate less the source's: 2 * 15 - 30 = 0 and 2 * 25 - 50
// = 0 in x, 2 * 10 - 20 = 0 in y. At distance zero there is no direction and no finite gain, so
// that tap must be reported by its index.
TEST(Echomap, MirrorImageOnTheListenerIsUnusable) {
  struct Case {
    double d, theta, a_db;
    int tap;
  } cases[] = {
      {30, 0, 0, 3},                     // image in x = 15 at the origin: angle 0/0
      {50, 0, 0, 6},                     // the same in x = 25
      {20, 1.5707963267948966, 0, 1},    // near-vertical image in y = 10 at 0 m
      {1e-320, 0, 0, 0},                 // a delay so short its gain overflows
      {1e200, 0, 0, 1},                  // distances beyond any double
      {5, 0, 1e4, 0},                    // a direct gain of infinity
  };
  for (const Case& c : cases) {
    const auto bad = taps::first_unusable_tap(taps::echo_taps(c.d, c.theta, c.a_db));
    ASSERT_TRUE(bad.has_value()) << c.d;
    EXPECT_EQ(*bad, c.tap) << c.d;
  }
}

// The second call already names o.txt and lacks only the attenuation, so the empty directory shows
// that the arguments are counted before the output is opened.
TEST(Echomap, TooFewArgumentsPrintUsageAndCreateNothing) {
  TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"o.txt", "5", "0.5"}}) {
    const auto r = run(kEchomap, args, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Use: echomap <outputfile> <distance_meters> <direction_rad> <srcatten_dB>\n\n");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Echomap, OutputThatCannotBeOpened) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "sub");
  // One path is a directory, the other lies in a directory that does not exist.
  for (const std::string path : {"sub", "missing/o.txt"}) {
    const auto r = run(kEchomap, {path, "5", "0.5", "0"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Cannot open output file '" + path + "'\n");
  }
}

// The status tells what was refused: 3, 4 and 5 stand for the three numbers in turn, 6 for numbers
// that pass one by one but together put an image on the listener. 1e400 is too large for a double
// and counts as not finite, not as missing.
TEST(Echomap, RefusedArgumentsLeaveTheOutputAlone) {
  struct Case {
    std::vector<std::string> numbers;
    int status;
    std::string message;
  } cases[] = {
      {{"abc", "0.5", "0"}, 3, "Argument distance_meters holds no number: 'abc'"},
      {{"0", "0.5", "0"}, 3, "Argument distance_meters must be above 0: '0'"},
      {{"-5", "0.5", "0"}, 3, "Argument distance_meters must be above 0: '-5'"},
      {{"nan", "0.5", "0"}, 3, "Argument distance_meters is not a finite number: 'nan'"},
      {{"5", "", "0"}, 4, "Argument direction_rad holds no number: ''"},
      {{"5", "-inf", "0"}, 4, "Argument direction_rad is not a finite number: '-inf'"},
      {{"5", "0.5", "dB"}, 5, "Argument srcatten_dB holds no number: 'dB'"},
      {{"5", "0.5", "1e400"}, 5, "Argument srcatten_dB is not a finite number: '1e400'"},
      {{"30", "0", "0"}, 6, "These arguments give tap 3 no usable delay and gain; no tap list written"},
  };
  TempDir dir;
  const std::string kept = "L   1   1\nEND\n";
  for (const Case& c : cases) {
    // Written anew for each case, so that one which damaged the file cannot spoil the next. To
    // keep it intact the program must finish its checks before it opens the output for writing.
    testsupport::write_file(dir.file("o.txt"), kept);
    std::vector<std::string> args{"o.txt"};
    args.insert(args.end(), c.numbers.begin(), c.numbers.end());
    const auto r = run(kEchomap, args, dir.path());
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_EQ(r.out, c.message + "\n");
    EXPECT_EQ(read_file(dir.file("o.txt")), kept) << c.message;
  }
}

// A number ends at the first character that cannot belong to it: "0dB" reads as 0, while the bare
// "dB" above is refused. A fifth argument changes nothing either.
TEST(Echomap, TextAfterANumberIsIgnored) {
  TempDir dir;
  ASSERT_EQ(run(kEchomap, {"a.txt", "5", "0.5", "0"}, dir.path()).status, 0);
  ASSERT_EQ(run(kEchomap, {"b.txt", "5abc", "0.5rad", "0dB", "extra"}, dir.path()).status, 0);
  EXPECT_EQ(read_file(dir.file("a.txt")), read_file(dir.file("b.txt")));
}

// /dev/full opens normally and then refuses the data, so the failure shows only once bytes are
// written out; hence status 7 and not the 2 of a failed open.
TEST(Echomap, FullDiskIsReported) {
  TempDir dir;
  const auto r = run(kEchomap, {"/dev/full", "5", "0.5", "0"}, dir.path());
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.out, "Cannot write output file '/dev/full'\n");
}

}  // namespace
