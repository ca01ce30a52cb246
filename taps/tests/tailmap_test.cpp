/*
 * Checks the tap list that tailmap writes, mostly on one run whose results TailList keeps in
 * static members. Its tests look at the order, chosen lines, the extremes and a hash of the whole.
 * The others step through the taps in the library itself or make the program fail. Exact values
 * can be expected because the random source gives the same sequence each time.
 */
#include "taps/tail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

using testsupport::run;
using testsupport::TempDir;

const std::string kTailmap = testsupport::program("tailmap");

struct Line {
  std::string text;
  char letter;
  long delay, gain;
};

// One run of the program, shared by the tests that look at its list.
class TailList : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the first TailList test. The file is read while `dir` still
  // exists, and lines_ is cleared because repeating the tests in one process calls this again.
  static void SetUpTestSuite() {
    TempDir dir;
    const auto r = run(kTailmap, {"tail.txt"}, dir.path());
    status_ = r.status;
    out_ = r.out;
    std::istringstream in(testsupport::read_file(dir.file("tail.txt")));
    lines_.clear();
    for (std::string s; std::getline(in, s);) {
      Line l{s, 0, 0, 0};
      // On "END" only the letter is read, as 'E', and both numbers stay 0. channel('L') and
      // channel('R') therefore leave that line out.
      std::sscanf(s.c_str(), "%c %ld %ld", &l.letter, &l.delay, &l.gain);
      lines_.push_back(l);
    }
  }

  static std::vector<Line> channel(char letter) {
    std::vector<Line> out;
    std::copy_if(lines_.begin(), lines_.end(), std::back_inserter(out),
                 [letter](const Line& l) { return l.letter == letter; });
    return out;
  }

  static inline int status_ = -1;
  static inline std::string out_;
  static inline std::vector<Line> lines_;
};

TEST_F(TailList, AllLeftTapsThenAllRightTapsThenTheEnd) {
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(out_, "");
  // Two channels of 4855 taps and the END line: 2 * 4855 + 1 = 9711. The assertion also guards the
  // indexing below.
  ASSERT_EQ(lines_.size(), 9711u);
  for (std::size_t i = 0; i < 9710; ++i) ASSERT_EQ(lines_[i].letter, i < 4855 ? 'L' : 'R') << i;
  EXPECT_EQ(lines_[9710].text, "END");
}

TEST_F(TailList, FirstAndLastLinesOfEachChannel) {
  ASSERT_EQ(lines_.size(), 9711u);
  EXPECT_EQ(lines_[0].text, "L     2968      656");
  EXPECT_EQ(lines_[1].text, "L     2578     9476");
  EXPECT_EQ(lines_[2].text, "L     2551    10213");
  EXPECT_EQ(lines_[4854].text, "L   208958        0");
  EXPECT_EQ(lines_[4855].text, "R     2685     2759");
  EXPECT_EQ(lines_[9709].text, "R   208454        0");
}

TEST_F(TailList, GainsAndDelaysOverTheWholeList) {
  struct Figures {
    long zero_gains, largest_gain, smallest_delay, largest_delay;
  };
  auto figures = [](const std::vector<Line>& ls) {
    // The extremes start from the first tap, so the channel must not be empty; at() throws if it
    // is.
    Figures f{0, 0, ls.at(0).delay, ls.at(0).delay};
    for (const Line& l : ls) {
      f.zero_gains += l.gain == 0;
      f.largest_gain = std::max(f.largest_gain, l.gain);
      f.smallest_delay = std::min(f.smallest_delay, l.delay);
      f.largest_delay = std::max(f.largest_delay, l.delay);
    }
    return f;
  };
  const Figures left = figures(channel('L'));
  const Figures right = figures(channel('R'));
  EXPECT_EQ(left.zero_gains, 730);
  EXPECT_EQ(right.zero_gains, 684);
  EXPECT_EQ(left.largest_gain, 16598);
  EXPECT_EQ(right.largest_gain, 16185);
  // The taps are not sorted by delay: the smallest, 2551, stands in the third line of the left
  // channel.
  EXPECT_EQ(std::min(left.smallest_delay, right.smallest_delay), 2551);
  EXPECT_EQ(std::max(left.largest_delay, right.largest_delay), 208958);
}

// The whole list, held by its FNV-1a hash. The delays and gains come from
// the random source and exp() of the system's maths library: should that
// library change and this test fail, compare the new list line by line with
// one written before (the tests above pin its documented lines) and, once
// every difference is understood, take the new hash printed here.
TEST_F(TailList, WholeListKeepsItsBytes) {
  std::uint64_t h = 0xcbf29ce484222325u;
  std::size_t bytes = 0;
  for (const Line& l : lines_) {
    // getline removed the line ends, so they are put back before hashing. The product is meant to
    // wrap at 64 bits.
    for (const char c : l.text + "\n") h = (h ^ std::uint8_t(c)) * 0x100000001b3u;
    bytes += l.text.size() + 1;
  }
  // Each tap line has 19 characters and a line end, and END takes 4 bytes: 9710 * 20 + 4 = 194204.
  EXPECT_EQ(bytes, 194204u);
  EXPECT_EQ(h, 0xd347a91a8729ef5cu) << std::hex << h;
}

TEST(Tailmap, LastTapsOfAChannelFallSilent) {
  synth::RandomSource rs;
  taps::TailWalk walk;
  double last_base = 0;
  for (int k = 0; k < taps::kTailTaps; ++k) {
    // Taken before the call, so that after the loop it is the value with which the walk entered
    // the last tap.
    last_base = walk.b;
    const taps::TailTap tap = taps::next_tail_tap(walk, rs);
    // Zero gains occur earlier too, but from this index on no other gain may appear.
    if (k >= 4624) {
      ASSERT_EQ(tap.gain, 0) << k;
    }
  }
  EXPECT_NEAR(last_base, 208160, 1);
}

TEST(Tailmap, NoArgumentPrintsUsageAndCreatesNothing) {
  TempDir dir;
  const auto r = run(kTailmap, {}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Use: tailmap <outputfile>\n\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The directory fails on opening, with status 2; /dev/full opens and fails on writing, with status
// 3.
TEST(Tailmap, OutputFailures) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "sub");
  struct Case {
    std::string path;
    int status;
    std::string out;
  } cases[] = {
      {"sub", 2, "Cannot open output file 'sub'\n"},
      {"/dev/full", 3, "Cannot write output file '/dev/full'\n"},
  };
  for (const Case& c : cases) {
    const auto r = run(kTailmap, {c.path}, dir.path());
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.out, c.out);
  }
}

}  // namespace
