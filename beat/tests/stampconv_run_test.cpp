// stampconv's run() on files of the test's own; its refusals are rows of
// tests/badinput/beat_test.cpp.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "beat/stampconv.h"
#include "beat/tempomap.h"
#include "beat/tests/in_process.h"
#include "tests/support/run.h"

namespace {

using beattest::Outcome;
using beattest::run;
using testsupport::read_file;
using testsupport::write_file;

const std::string kBanner = "Time stamp converter 1.0\n\n";
const std::vector<float> kNine = {0, 0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f, 1.75f, 2};

struct Conversion {
  testsupport::TempDir dir;
  Outcome run;
  std::string target;
  Conversion(const std::string& source, const std::string& bcol, const std::string& ecol) {
    write_file(dir.file("s.txt"), source);
    testsupport::write_floats(dir.file("b.trk"), kNine);
    run = beattest::run(stampconv::run, {dir.file("s.txt"), bcol, ecol, dir.file("out.txt"), dir.file("b.trk"), "4"});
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

// Lines in the thousands cross the blocks in which the target is written
// and the track is read.
TEST(Stampconv, ManyLinesOverALongTrack) {
  testsupport::TempDir dir;
  std::vector<float> track;
  for (int k = 0; k < 300000; ++k) track.push_back(float(k) / 8);
  testsupport::write_floats(dir.file("b.trk"), track);
  std::string source, expected;
  for (int k = 0; k < 20000; ++k) {
    char stamp[32], time[32];
    std::snprintf(stamp, sizeof stamp, "%10.4f", k + 0.0625);
    std::snprintf(time, sizeof time, "%12.6lf", double(8 * k + 2) / 100);
    source += std::string("c ") + stamp + " #" + std::to_string(k) + "\n";
    expected += std::string("c ") + time + "  #" + std::to_string(k) + "\n";
  }
  write_file(dir.file("s.txt"), source);
  const auto r = run(stampconv::run, {dir.file("s.txt"), "2", "11", dir.file("out.txt"), dir.file("b.trk"), "100"});
  EXPECT_EQ(r.out, kBanner + "0 rejected lines\n");
  EXPECT_EQ(read_file(dir.file("out.txt")), expected);
}

TEST(BeatTiming, StampOfTheLastEntryGivesBackTheReportedSeconds) {
  testsupport::TempDir dir;
  write_file(dir.file("t.txt"), "0 2\n1 3\n4 2\n");
  const auto made = run(tempomap::run, {dir.file("t.txt"), dir.file("b.trk")});
  ASSERT_EQ(made.status, 0);
  const std::string& out = made.out;
  const std::string summary = out.substr(out.rfind('\n', out.size() - 2) + 1);
  const std::string seconds = summary.substr(summary.find(", ") + 2, summary.find(" seconds") - summary.find(", ") - 2);

  write_file(dir.file("s.txt"), "cue 4 end\n");
  const auto r = run(stampconv::run, {dir.file("s.txt"), "4", "4", dir.file("out.txt"), dir.file("b.trk")});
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

#if !defined(__SANITIZE_ADDRESS__)
// Too little memory for a line of 64 MiB (the address space held to 48 MiB):
// the memory message and status, and the earlier target stays.
TEST(BeatTiming, OutOfMemory) {
  testsupport::TempDir dir;
  write_file(dir.file("long.txt"), "1 " + std::string(64 << 20, 'x') + "\n");
  write_file(dir.file("t.txt"), "0 2\n");
  testsupport::write_floats(dir.file("b.trk"), kNine);
  write_file(dir.file("out.txt"), "old\n");
  const auto capped = [&](const std::string& prog, std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", "ulimit -v 49152; exec \"$0\" \"$@\"", testsupport::program(prog)});
    return testsupport::run("/bin/sh", args, dir.path());
  };
  const auto s = capped("stampconv", {"long.txt", "0", "0", "out.txt", "b.trk"});
  EXPECT_EQ(s.status, 8);
  EXPECT_EQ(s.out, kBanner + "Not enough memory.\n");
  const auto c = capped("cuetime", {"t.txt", "long.txt", "out.txt"});
  EXPECT_EQ(c.status, 10);
  EXPECT_EQ(c.out, "Not enough memory for the cue file.\n");
  EXPECT_EQ(read_file(dir.file("out.txt")), "old\n");
}
#endif

}  // namespace
