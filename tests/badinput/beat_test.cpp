// tempomap and stampconv under bad inputs, numbers and outputs.

#include <gtest/gtest.h>

#include "tests/badinput/runner.h"

namespace badinput {
namespace {

TEST(BadInput, Tempomap) {
  const std::vector<std::string> base = {"t.txt", "b.trk"};
  const std::string one = "1 samples, 0.000023 seconds\n";
  const std::string none = "Tempo file 't.txt' holds no tempo entries.\n";
  std::vector<Row> rows = {
      {fewer(base), {}, 1, "Use: tempomap <tempofile> <beatfile> [samplerate]\n", true},
      {base, {}, 0, one, false},
      {base, {missing("t.txt")}, 1, "Cannot open tempo file 't.txt'.\n", true},
      {base, {folder("t.txt")}, 1, "Cannot open tempo file 't.txt'.\n", true},
      {base, {plain("t.txt", "")}, 4, none, true},
      // Text after the last line end is not a line.
      {base, {plain("t.txt", "3.5")}, 4, none, true},
      {base, {plain("t.txt", "3.5 1\n2 1")}, 0, one, false},
      {base, {plain("t.txt", "3.5 1\n2 nan\n")}, 4,
       "Tempo file 't.txt' line 2 holds a beat position or tempo that is not finite.\n", true},
      {base, {plain("t.txt", "0 1\n1e400 1\n")}, 4,
       "Tempo file 't.txt' line 2 holds a beat position or tempo that is not finite.\n", true},
      {base, {plain("t.txt", "0 -5\n1 -5\n")}, 5,
       "Tempo file 't.txt' line 1: the tempo falls to zero or below at beat 0, so the segment to beat 1 on line 2 "
       "never ends.\n",
       true},
      {{"t.txt", "adir"}, {folder("adir")}, 2, "Cannot open beat file 'adir'.\n", true},
      {{"t.txt", "nowhere/b.trk"}, {}, 2, "Cannot open beat file 'nowhere/b.trk'.\n", true},
      {{"t.txt", "/dev/full"}, {}, 6, "Cannot write beat file '/dev/full'.\n", false},
      {{"t.txt", "b.trk", ""}, {}, 0, one, false},
      {{"t.txt", "b.trk", "abc"}, {}, 0, one, false},
  };
  for (const char* v : {"1e400", "-5", "0", "nan", "inf"})
    rows.push_back({{"t.txt", "b.trk", v}, {}, 3, "Sample rate '" + std::string(v) + "' must be a finite number above zero.\n", true});
  run_table({"tempomap", "Beat timing calculator 1.0\n\n", {plain("t.txt", "3.5 1\n")}, "b.trk", rows});
}

TEST(BadInput, Stampconv) {
  const std::vector<std::string> base = {"s.txt", "2", "5", "out.txt", "b.trk"};
  const std::string track = floats({0, 0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f, 1.75f, 2});
  const std::string none = "0 rejected lines\n";
  const std::string one = "1 rejected lines\n";
  std::vector<Row> rows = {
      {fewer(base), {}, 1, "Use: stampconv <sourcefile> <bcol> <ecol> <targetfile> <beatfile> [samplerate]\n", true},
      {base, {}, 0, none, false},
      {base, {missing("s.txt")}, 2, "Cannot open source file 's.txt'.\n", true},
      {base, {folder("s.txt")}, 2, "Cannot open source file 's.txt'.\n", true},
      {base, {plain("s.txt", "")}, 0, none, false},
      {base, {plain("s.txt", "A 0.50 xyz\nB 0.7")}, 0, none, false},
      {base, {missing("b.trk")}, 4, "Cannot open beat file 'b.trk'.\n", true},
      {base, {folder("b.trk")}, 4, "Cannot open beat file 'b.trk'.\n", true},
      {base, {plain("b.trk", "")}, 0, none, false},
      {base, {plain("b.trk", track.substr(0, 9))}, 0, none, false},
      {with(base, 3, "adir"), {folder("adir")}, 3, "Cannot open target file 'adir'.\n", true},
      {with(base, 3, "nowhere/out.txt"), {}, 3, "Cannot open target file 'nowhere/out.txt'.\n", true},
      {with(base, 3, "/dev/full"), {}, 6, "Cannot write target file '/dev/full'.\n", false},
      {with(base, 3, "s.txt"), {}, 3, "Target file 's.txt' is the source file itself.\n", true},
      // Columns: a first column beyond every line, or a last one before the
      // first, rejects the line.
      {with(base, 1, "-5"), {}, 5, "First stamp column '-5' is below 0.\n", true},
      {with(base, 1, "99999999999999999999"), {}, 0, one, false},
      {with(base, 2, "-5"), {}, 0, one, false},
      {with(base, 2, "99999999999999999999"), {}, 0, none, false},
  };
  for (const char* v : {"", "abc", "nan", "inf"}) {
    rows.push_back({with(base, 1, v), {}, 5, "First stamp column '" + std::string(v) + "' is not a whole number.\n", true});
    rows.push_back({with(base, 2, v), {}, 5, "Last stamp column '" + std::string(v) + "' is not a whole number.\n", true});
  }
  for (const char* v : {"1e400", "-5", "0", "nan", "inf"}) {
    std::vector<std::string> args = base;
    args.push_back(v);
    rows.push_back({args, {}, 5, "Sample rate '" + std::string(v) + "' must be a finite number above zero.\n", true});
  }
  for (const char* v : {"", "abc"}) {
    std::vector<std::string> args = base;
    args.push_back(v);
    rows.push_back({args, {}, 0, none, false});
  }
  run_table({"stampconv", "Time stamp converter 1.0\n\n", {plain("s.txt", "A 0.50 xyz\n"), plain("b.trk", track)},
             "out.txt", rows});
}

}  // namespace
}  // namespace badinput
