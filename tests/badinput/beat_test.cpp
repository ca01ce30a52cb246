// tempomap, stampconv and cuetime under bad inputs, numbers and outputs.

#include <gtest/gtest.h>

#include "tests/badinput/runner.h"

namespace badinput {
namespace {

// A file whose every read fails (EIO): the memory of the reading process
// from address 0 on, which is never mapped.
const std::string kUnreadable = "/proc/self/mem";

// The status tells the cause: 1 for usage or a tempo file that cannot be opened, 2 for the beat
// file, 3 for the sample rate, 4 for a tempo file without entries or with a malformed line, 5 for
// a segment that never ends, 6 for a failed write and 7 for a failed read.
TEST(BadInput, Tempomap) {
  const std::vector<std::string> base = {"t.txt", "b.trk"};
  // One sample at 44100 Hz lasts 1 / 44100 = 0.0000227 s, printed with six decimals.
  const std::string one = "1 samples, 0.000023 seconds\n";
  const std::string none = "Tempo file 't.txt' holds no tempo entries.\n";
  // At tempo 2 a step is 2 / 44100 = 4.535e-05 beats. From 1024 on, neighbouring 32-bit floats lie
  // 2^-13 = 1.22e-04 apart, and a step below half of that, 6.1e-05, rounds back to the same beat.
  // Just below 1024 the spacing is half as wide, so the position still moves. The line numbers
  // count the blank line.
  const std::string stall_1024 =
      "Tempo file 't.txt' line 3: at beat 1024 a step of 4.53514739e-05 beats no longer moves the "
      "32-bit beat position, so the segment to beat 1030 on line 4 never ends.\n";
  // 1e400 overflows a double to infinity, so it counts as not finite and not as a line without
  // numbers. A folder and the unreadable file part ways: the first is reported as one that cannot
  // be opened, with status 1, the second as a failed read, with status 7. Rows that name another
  // beat file still check that the earlier b.trk survives.
  std::vector<Row> rows = {
      {fewer(base), {}, 1, "Use: tempomap <tempofile> <beatfile> [samplerate]\n", true},
      {base, {}, 0, one, false},
      {base, {missing("t.txt")}, 1, "Cannot open tempo file 't.txt'.\n", true},
      {base, {folder("t.txt")}, 1, "Cannot open tempo file 't.txt'.\n", true},
      {with(base, 0, "."), {}, 1, "Cannot open tempo file '.'.\n", true},
      {with(base, 0, kUnreadable), {}, 7, "Cannot read tempo file '" + kUnreadable + "'.\n", true},
      {base, {plain("t.txt", "")}, 4, none, true},
      {base, {plain("t.txt", "# nothing\n\n")}, 4, none, true},
      // Text after the last line end is not a line.
      {base, {plain("t.txt", "3.5")}, 4, none, true},
      {base, {plain("t.txt", "3.5 1\n2 1")}, 0, one, false},
      {base, {plain("t.txt", "0 1\n# x\n2,5\n")}, 4,
       "Tempo file 't.txt' line 3 does not begin with a beat position and a tempo.\n", true},
      {base, {plain("t.txt", "3.5 1\n2 nan\n")}, 4,
       "Tempo file 't.txt' line 2 holds a beat position or tempo that is not finite.\n", true},
      {base, {plain("t.txt", "0 1\n1e400 1\n")}, 4,
       "Tempo file 't.txt' line 2 holds a beat position or tempo that is not finite.\n", true},
      {base, {plain("t.txt", "0 -5\n1 -5\n")}, 5,
       "Tempo file 't.txt' line 1: the tempo falls to zero or below at beat 0, so the segment to beat 1 on line 2 "
       "never ends.\n",
       true},
      {base, {plain("t.txt", "0 0\n1 1\n")}, 5,
       "Tempo file 't.txt' line 1: the tempo falls to zero or below at beat 0, so the segment to beat 1 on line 2 "
       "never ends.\n",
       true},
      // The stall is met after tens of millions of values have been
      // written: they are discarded.
      {base, {plain("t.txt", "0 1\n\n1000 2\n1030 2\n")}, 5, stall_1024, true},
      {{"t.txt", "adir"}, {folder("adir")}, 2, "Cannot open beat file 'adir'.\n", true},
      {{"t.txt", "."}, {}, 2, "Cannot open beat file '.'.\n", true},
      {{"t.txt", "nowhere/b.trk"}, {}, 2, "Cannot open beat file 'nowhere/b.trk'.\n", true},
      {{"t.txt", "t.txt"}, {}, 2, "Beat file 't.txt' is the tempo file itself.\n", true},
      {{"t.txt", "/dev/full"}, {}, 6, "Cannot write beat file '/dev/full'.\n", false},
      {{"t.txt", "b.trk", ""}, {}, 0, one, false},
      {{"t.txt", "b.trk", "abc"}, {}, 0, one, false},
  };
  // These texts all read as numbers, but out of range or not finite. Text that holds no number, as
  // the empty one and abc in the table, gives the same output as a run without a rate.
  for (const char* v : {"1e400", "-5", "-4", "0", "nan", "inf"})
    rows.push_back({{"t.txt", "b.trk", v}, {}, 3, "Sample rate '" + std::string(v) + "' must be a finite number above zero.\n", true});
  run_table({"tempomap", "Beat timing calculator 1.0\n\n", {plain("t.txt", "3.5 1\n")}, "b.trk", rows});
}

// Here 2 stands for the source file, 3 for the target, 4 for the beat file and 5 for a bad column
// or sample rate; 1, 6 and 7 keep to usage, writing and reading. A rejected line is only counted
// and leaves the status at 0.
TEST(BadInput, Stampconv) {
  // Counted from 0, columns 2 to 5 of the line A 0.50 xyz hold the stamp 0.50.
  const std::vector<std::string> base = {"s.txt", "2", "5", "out.txt", "b.trk"};
  // Nine floats of four bytes each. The row that keeps the first 9 bytes leaves two whole values
  // and one byte of a third, and still ends with status 0.
  const std::string track = floats({0, 0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f, 1.75f, 2});
  const std::string none = "0 rejected lines\n";
  const std::string one = "1 rejected lines\n";
  // The column rows differ by side. A first column below 0 is refused with status 5, but a last
  // column of -5 merely rejects the line. A twenty-digit number is taken as a column past the end
  // of the line: as the first it rejects the line, as the last it does not. B 0.7 ends before
  // column 5 and is not rejected either.
  std::vector<Row> rows = {
      {fewer(base), {}, 1, "Use: stampconv <sourcefile> <bcol> <ecol> <targetfile> <beatfile> [samplerate]\n", true},
      {base, {}, 0, none, false},
      {base, {missing("s.txt")}, 2, "Cannot open source file 's.txt'.\n", true},
      {base, {folder("s.txt")}, 2, "Cannot open source file 's.txt'.\n", true},
      {with(base, 0, "."), {}, 2, "Cannot open source file '.'.\n", true},
      {with(base, 0, kUnreadable), {}, 7, "Cannot read source file '" + kUnreadable + "'.\n", true},
      {base, {plain("s.txt", "")}, 0, none, false},
      {base, {plain("s.txt", "A 0.50 xyz\nB 0.7")}, 0, none, false},
      // The beat track is opened before the target is created: an earlier
      // target stays as it was, and no new one is left.
      {base, {missing("b.trk")}, 4, "Cannot open beat file 'b.trk'.\n", true},
      {base, {folder("b.trk")}, 4, "Cannot open beat file 'b.trk'.\n", true},
      {with(base, 4, "."), {}, 4, "Cannot open beat file '.'.\n", true},
      {with(base, 4, kUnreadable), {}, 7, "Cannot read beat file '" + kUnreadable + "'.\n", true},
      {base, {plain("b.trk", "")}, 0, none, false},
      {base, {plain("b.trk", track.substr(0, 9))}, 0, none, false},
      {with(base, 3, "adir"), {folder("adir")}, 3, "Cannot open target file 'adir'.\n", true},
      {with(base, 3, "."), {}, 3, "Cannot open target file '.'.\n", true},
      {with(base, 3, "nowhere/out.txt"), {}, 3, "Cannot open target file 'nowhere/out.txt'.\n", true},
      {with(base, 3, "/dev/full"), {}, 6, "Cannot write target file '/dev/full'.\n", false},
      {with(base, 3, "s.txt"), {}, 3, "Target file 's.txt' is the source file itself.\n", true},
      {with(base, 3, "b.trk"), {}, 3, "Target file 'b.trk' is the beat file itself.\n", true},
      // Columns: a first column beyond every line, or a last one before the
      // first, rejects the line.
      {with(base, 1, "-5"), {}, 5, "First stamp column '-5' is below 0.\n", true},
      {with(base, 1, "-1"), {}, 5, "First stamp column '-1' is below 0.\n", true},
      {with(base, 1, "99999999999999999999"), {}, 0, one, false},
      {with(base, 2, "-5"), {}, 0, one, false},
      {with(base, 2, "99999999999999999999"), {}, 0, none, false},
  };
  // A column text must hold a whole number, so the empty one is refused, where an empty sample
  // rate is passed over.
  for (const char* v : {"", "x", "abc", "nan", "inf"}) {
    rows.push_back({with(base, 1, v), {}, 5, "First stamp column '" + std::string(v) + "' is not a whole number.\n", true});
    rows.push_back({with(base, 2, v), {}, 5, "Last stamp column '" + std::string(v) + "' is not a whole number.\n", true});
  }
  for (const char* v : {"1e400", "-5", "0", "nan", "inf", "-inf"}) {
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

TEST(BadInput, Cuetime) {
  const std::vector<std::string> base = {"t.txt", "c.txt", "o.txt"};
  const std::string usage = "Use: cuetime [-r <hz>] [-q] [-o <outfile>] <tempofile> <cuefile> [<outfile>]\n";
  const std::string takes = "cuetime takes a tempo file, a cue file and an output file (or -o <file>); cuetime --help shows the options\n";
  const auto rated = [&](const std::string& rate) {
    std::vector<std::string> args = {"-r", rate};
    args.insert(args.end(), base.begin(), base.end());
    return args;
  };
  std::vector<Row> rows = {
      {fewer(base), {}, 1, "Too few operands: " + takes, true},
      {{"t.txt", "c.txt", "o.txt", "more"}, {}, 1, "Too many operands: " + takes, true},
      {base, {}, 0, "", false},
      {rated("8000"), {}, 0, "", false},
      {{"--rate=8000", "t.txt", "c.txt", "o.txt"}, {}, 0, "", false},
      // Two lines, the message and the usage.
      {{"-x", "t.txt", "c.txt", "o.txt"}, {}, 1, "Unknown option '-x'\n" + usage, false},
      {{"-r"}, {}, 1, "Option '-r' needs a value\n" + usage, false},
      // Options may follow the operands.
      {{"t.txt", "c.txt", "o.txt", "-r", "8000"}, {}, 0, "", false},
      {base, {missing("t.txt")}, 2, "Cannot open tempo file 't.txt'.\n", true},
      {base, {folder("t.txt")}, 2, "Cannot open tempo file 't.txt'.\n", true},
      {with(base, 0, kUnreadable), {}, 9, "Cannot read tempo file '" + kUnreadable + "'.\n", true},
      {base, {missing("c.txt")}, 3, "Cannot open cue file 'c.txt'.\n", true},
      {base, {folder("c.txt")}, 3, "Cannot open cue file 'c.txt'.\n", true},
      {with(base, 1, kUnreadable), {}, 9, "Cannot read cue file '" + kUnreadable + "'.\n", true},
      {base, {plain("t.txt", "")}, 5, "t.txt: the file holds no tempo entries\n", true},
      // A last line without its line end is no entry.
      {base, {plain("t.txt", "4 2")}, 5, "t.txt: the file holds no tempo entries\n", true},
      {base, {plain("t.txt", "0 2\n# x\n4,5\n")}, 5,
       "t.txt:3: the line does not begin with a beat position and a tempo\n", true},
      {base, {plain("t.txt", "0 2\n4 inf\n")}, 5, "t.txt:2: the beat position or tempo is not finite\n", true},
      {base, {plain("t.txt", "0 2\n4 0\n")}, 5, "t.txt:2: the tempo 0 is not above zero\n", true},
      {base, {plain("t.txt", "0 -1\n")}, 5, "t.txt:1: the tempo -1 is not above zero\n", true},
      {base, {plain("t.txt", "0 2\n4 2\n3 2\n")}, 5,
       "t.txt:3: the beat position 3 lies below the previous one, 4\n", true},
      {base, {plain("c.txt", "1 one\n\n# x\nsoon\n")}, 6, "c.txt:4: the line does not begin with a beat position\n", true},
      {base, {plain("c.txt", "1.5oh\n")}, 6, "c.txt:1: the beat position is not followed by a blank\n", true},
      {base, {plain("c.txt", "+-1 x\n")}, 6, "c.txt:1: the line does not begin with a beat position\n", true},
      {base, {plain("c.txt", "inf x\n")}, 6, "c.txt:1: the beat position is not finite\n", true},
      {base, {plain("c.txt", "1e400 x\n")}, 6, "c.txt:1: the beat position is not finite\n", true},
      {base, {plain("c.txt", "-1 x\n")}, 6, "c.txt:1: beat -1 lies before the first tempo entry, at beat 0\n", true},
      {rated("1e300"), {plain("c.txt", "1e10 x\n")}, 6, "c.txt:1: the time 5000000000.000000 s lies beyond the sample numbers\n", true},
      {with(base, 2, "adir"), {folder("adir")}, 4, "Cannot open output file 'adir'.\n", true},
      {with(base, 2, "nowhere/o.txt"), {}, 4, "Cannot open output file 'nowhere/o.txt'.\n", true},
      {with(base, 2, "c.txt"), {}, 4, "Output file 'c.txt' is the cue file itself.\n", true},
      {with(base, 2, "t.txt"), {}, 4, "Output file 't.txt' is the tempo file itself.\n", true},
      {with(base, 2, "/dev/full"), {}, 8, "Cannot write output file '/dev/full'.\n", false},
  };
  for (const char* v : {"", "abc", "0", "-8000", "nan", "inf", "8000x"})
    rows.push_back({rated(v), {}, 7, "Sample rate '" + std::string(v) + "' must be a finite number above zero.\n", true});
  run_table({"cuetime", "", {plain("t.txt", "0 2\n4 2\n"), plain("c.txt", "1 one\n")}, "o.txt", rows});
}

}  // namespace
}  // namespace badinput
