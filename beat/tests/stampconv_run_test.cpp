#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

using testsupport::read_file;
using testsupport::write_file;

const std::string kBanner = "Time stamp converter 1.0\n\n";
const std::vector<float> kNine = {0, 0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f, 1.75f, 2};

testsupport::Result stampconv(const testsupport::TempDir& dir, const std::vector<std::string>& args) {
  return testsupport::run(testsupport::program("stampconv"), args, dir.path());
}

struct Conversion {
  testsupport::TempDir dir;
  testsupport::Result run;
  std::string target;
  Conversion(const std::string& source, const std::string& bcol, const std::string& ecol) {
    write_file(dir.file("s.txt"), source);
    testsupport::write_floats(dir.file("b.trk"), kNine);
    run = stampconv(dir, {"s.txt", bcol, ecol, "out.txt", "b.trk", "4"});
    target = read_file(dir.file("out.txt"));
  }
};

TEST(Stampconv, WorkedExampleLine) {
  const Conversion c("A 0.50 xyz\n", "2", "5");
  EXPECT_EQ(c.run.status, 0);
  EXPECT_EQ(c.run.out, kBanner + "0 rejected lines\n");
  EXPECT_EQ(c.target, "A     0.750000  xyz\n");
}

TEST(Stampconv, RejectedJoinedLongAndUnfinishedLines) {
  const std::string tail(300, 'x');
  const Conversion c(
      "A 0.50 xyz\n"
      "B    \n"             // no number character in the columns
      "C 1\n"               // ends inside the columns: joined with the next
      "D 2.0 " + tail + "\n"  // one line, however long
      "E x1\n"              // no stamp can be read
      "F 3",                // no line end: not a line
      "2", "5");
  EXPECT_EQ(c.run.status, 0);
  EXPECT_EQ(c.run.out, kBanner + "2 rejected lines\n");
  EXPECT_EQ(c.target, "A     0.750000  xyz\nC     1.250000 D     2.250000 " + tail + "\n");
}

TEST(Stampconv, FirstColumnAboveLastRejectsEveryLine) {
  const Conversion c("A 0.50\nB 1.00\nC 2.00\n", "5", "2");
  EXPECT_EQ(c.run.out, kBanner + "3 rejected lines\n");
  EXPECT_EQ(c.target, "");
}

TEST(Stampconv, RefusalsLeaveAnExistingTargetAlone) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string line;
  } cases[] = {
      {{"s.txt", "2", "5", "out.txt"}, 1,
       "Use: stampconv <sourcefile> <bcol> <ecol> <targetfile> <beatfile> [samplerate]"},
      {{"missing.txt", "2", "5", "out.txt", "b.trk"}, 2, "Cannot open source file 'missing.txt'."},
      {{".", "2", "5", "out.txt", "b.trk"}, 2, "Cannot open source file '.'."},
      {{"s.txt", "x", "5", "out.txt", "b.trk"}, 5, "First stamp column 'x' is not a whole number."},
      {{"s.txt", "-1", "5", "out.txt", "b.trk"}, 5, "First stamp column '-1' is below 0."},
      {{"s.txt", "2", "", "out.txt", "b.trk"}, 5, "Last stamp column '' is not a whole number."},
      {{"s.txt", "2", "5", "out.txt", "b.trk", "0"}, 5, "Sample rate '0' must be a finite number above zero."},
      {{"s.txt", "2", "5", "out.txt", "b.trk", "-inf"}, 5,
       "Sample rate '-inf' must be a finite number above zero."},
      {{"s.txt", "2", "5", "out.txt", "missing.trk"}, 4, "Cannot open beat file 'missing.trk'."},
      {{"s.txt", "2", "5", "out.txt", "."}, 4, "Cannot open beat file '.'."},
      {{"s.txt", "2", "5", "s.txt", "b.trk"}, 3, "Target file 's.txt' is the source file itself."},
      {{"s.txt", "2", "5", "b.trk", "b.trk"}, 3, "Target file 'b.trk' is the beat file itself."},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    write_file(dir.file("s.txt"), "A 0.50 xyz\n");
    testsupport::write_floats(dir.file("b.trk"), kNine);
    write_file(dir.file("out.txt"), "earlier conversion\n");
    const auto r = stampconv(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.line;
    EXPECT_EQ(r.out, kBanner + c.line + "\n");
    EXPECT_EQ(read_file(dir.file("out.txt")), "earlier conversion\n") << c.line;
    EXPECT_EQ(read_file(dir.file("s.txt")), "A 0.50 xyz\n") << c.line;
    EXPECT_EQ(testsupport::read_floats(dir.file("b.trk")), kNine) << c.line;
  }
}

TEST(Stampconv, TargetThatCannotBeWritten) {
  struct Case {
    std::string target;
    int status;
    std::string line;
  } cases[] = {
      {"nodir/out.txt", 3, "Cannot open target file 'nodir/out.txt'."},
      {".", 3, "Cannot open target file '.'."},
      {"/dev/full", 6, "Cannot write target file '/dev/full'."},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    write_file(dir.file("s.txt"), "A 0.50 xyz\n");
    testsupport::write_floats(dir.file("b.trk"), kNine);
    const auto r = stampconv(dir, {"s.txt", "2", "5", c.target, "b.trk", "4"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, kBanner + c.line + "\n");
  }
}

TEST(BeatTiming, StampOfTheLastEntryGivesBackTheReportedSeconds) {
  testsupport::TempDir dir;
  write_file(dir.file("t.txt"), "0 2\n1 3\n4 2\n");
  const auto made = testsupport::run(testsupport::program("tempomap"), {"t.txt", "b.trk"}, dir.path());
  ASSERT_EQ(made.status, 0);
  const std::string summary = made.out.substr(made.out.rfind('\n', made.out.size() - 2) + 1);
  const std::string seconds = summary.substr(summary.find(", ") + 2, summary.find(" seconds") - summary.find(", ") - 2);

  write_file(dir.file("s.txt"), "cue 4 end\n");
  const auto r = stampconv(dir, {"s.txt", "4", "4", "out.txt", "b.trk"});
  EXPECT_EQ(r.out, kBanner + "0 rejected lines\n");
  EXPECT_EQ(read_file(dir.file("out.txt")), "cue " + std::string(12 - seconds.size(), ' ') + seconds + "  end\n");
}

// Standard output on a full device: the summary is lost, which the status
// must say, while the files written are complete and stay.
TEST(BeatTiming, SummaryThatCannotBePrinted) {
  testsupport::TempDir dir;
  const auto to_full = [&](const std::string& prog, std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", "\"$0\" \"$@\" >/dev/full", testsupport::program(prog)});
    return testsupport::run("/bin/sh", args, dir.path());
  };
  write_file(dir.file("t.txt"), "0 1\n2 1\n");
  const auto made = to_full("tempomap", {"t.txt", "b.trk", "4"});
  EXPECT_EQ(made.status, 6);
  EXPECT_EQ(testsupport::read_floats(dir.file("b.trk")), kNine);

  write_file(dir.file("s.txt"), "A 0.50 xyz\n");
  const auto converted = to_full("stampconv", {"s.txt", "2", "5", "out.txt", "b.trk", "4"});
  EXPECT_EQ(converted.status, 6);
  EXPECT_EQ(read_file(dir.file("out.txt")), "A     0.750000  xyz\n");
}

}  // namespace
