// trackmake under bad scores, numbers and outputs.

#include <gtest/gtest.h>

#include "tests/badinput/runner.h"

namespace badinput {
namespace {

TEST(BadInput, Trackmake) {
  const std::vector<std::string> base = {"s.score", "song"};
  const std::string done = "song: 17 tracks of 44 samples (0.001 s at 44100 Hz)\n";
  std::vector<Row> rows = {
      {fewer(base), {}, 1, "Use: trackmake <scorefile> <projecttag> [samplerate]\n", true},
      {base, {}, 0, done, false},
      {base, {missing("s.score")}, 2, "Cannot open score file 's.score'\n", true},
      {base, {folder("s.score")}, 2, "Cannot open score file 's.score'\n", true},
      {base, {plain("s.score", "")}, 5, "s.score:1: the score has no 'length' line\n", true},
      {base, {plain("s.score", "length 0.001\nN 0 ")}, 5, "s.score:2: track N has a time without a value\n",
       true},
      {base, {plain("s.score", "length nan\n")}, 5, "s.score:1: 'nan' is not a finite number\n", true},
      {base, {plain("s.score", "length 1e400\n")}, 5, "s.score:1: '1e400' is out of range\n", true},
      {base, {plain("s.score", "length -1\n")}, 5, "s.score:1: length '-1' is negative\n", true},
      {with(base, 1, "nowhere/song"), {}, 3, "Cannot create track file 'nowhere/song.N'\n", true},
      {with(base, 1, "full"), {link("full.N", "/dev/full")}, 4, "Cannot write track file 'full.N'\n", false},
      {with(base, 1, ""), {}, 6, "The project tag is empty\n", true},
  };
  // The rate sets every track's length, so a rate that holds no number is
  // refused rather than quietly taken as 44100.
  for (const char* v : {"", "abc", "nan", "inf", "-5", "0", "1e400"}) {
    std::vector<std::string> args = base;
    args.push_back(v);
    rows.push_back({args, {}, 6,
                    "Sample rate '" + std::string(v) + "' is not a number above 0 and below 1073741824\n", true});
  }
  run_table({"trackmake", "", {plain("s.score", "length 0.001\nN 0 57\n")}, "song.N", rows});
}

}  // namespace
}  // namespace badinput
