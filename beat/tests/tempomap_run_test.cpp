#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

using testsupport::read_file;
using testsupport::write_file;

const std::string kBanner = "Beat timing calculator 1.0\n\n";

testsupport::Result tempomap(const testsupport::TempDir& dir, const std::vector<std::string>& args) {
  return testsupport::run(testsupport::program("tempomap"), args, dir.path());
}

TEST(Tempomap, WritesTheTrackAndItsSummary) {
  struct Case {
    std::string tempo;
    std::vector<std::string> rate;
    std::string summary;
    std::vector<float> values;
  } cases[] = {
      {"0 1\n2 1\n", {"4"}, "9 samples, 2.250000 seconds\n", {0, 0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f, 1.75f, 2}},
      {"0 1\n2 3\n", {"4"}, "6 samples, 1.500000 seconds\n", {0, 0.25f, 0.5625f, 0.953125f, 1.44140625f, 2}},
      // Comments, blank lines, long trailing text and CR line ends carry no
      // entry; the last line has no line end and so is not an entry either.
      {"# tempo map\r\n\n0 1 start" + std::string(200, '-') + "\r\n   \n2 1\n4 1", {"4.0"},
       "9 samples, 2.250000 seconds\n",
       {0, 0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f, 1.75f, 2}},
      {"3.5 1\n", {}, "1 samples, 0.000023 seconds\n", {3.5f}},
      {"3.5 1\n", {"fast"}, "1 samples, 0.000023 seconds\n", {3.5f}},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    write_file(dir.file("t.txt"), c.tempo);
    std::vector<std::string> args = {"t.txt", "b.trk"};
    args.insert(args.end(), c.rate.begin(), c.rate.end());
    const auto r = tempomap(dir, args);
    EXPECT_EQ(r.status, 0) << c.tempo;
    EXPECT_EQ(r.out, kBanner + c.summary) << c.tempo;
    EXPECT_EQ(testsupport::read_floats(dir.file("b.trk")), c.values) << c.tempo;
  }
}

TEST(Tempomap, AnyNumberOfEntries) {
  testsupport::TempDir dir;
  std::string tempo;
  for (int k = 0; k < 70000; ++k) tempo += std::to_string(k) + " 4\n";
  write_file(dir.file("t.txt"), tempo);
  const auto r = tempomap(dir, {"t.txt", "b.trk", "4"});
  EXPECT_EQ(r.out, kBanner + "70000 samples, 17500.000000 seconds\n");
  const std::vector<float> v = testsupport::read_floats(dir.file("b.trk"));
  ASSERT_EQ(v.size(), 70000u);
  EXPECT_EQ(v[69998], 69998.0f);
  EXPECT_EQ(v.back(), 69999.0f);
}

TEST(Tempomap, FloatAccumulationAtFullRate) {
  testsupport::TempDir dir;
  write_file(dir.file("slow.txt"), "0 2\n4 2\n");
  const auto slow = tempomap(dir, {"slow.txt", "slow.trk"});
  EXPECT_EQ(slow.out, kBanner + "88275 samples, 2.001701 seconds\n");
  const std::vector<float> s = testsupport::read_floats(dir.file("slow.trk"));
  ASSERT_EQ(s.size(), 88275u);
  EXPECT_EQ(s.front(), 0.0f);
  EXPECT_EQ(s.back(), 4.0f);

  // From 256 on, every step of 2/44100 rounds to one float spacing, 2^-15.
  write_file(dir.file("high.txt"), "256 2\n260 2\n");
  const auto high = tempomap(dir, {"high.txt", "high.trk"});
  EXPECT_EQ(high.out, kBanner + "131073 samples, 2.972177 seconds\n");
  const std::vector<float> h = testsupport::read_floats(dir.file("high.trk"));
  ASSERT_EQ(h.size(), 131073u);
  for (std::size_t k = 0; k < 131072; ++k) ASSERT_EQ(h[k], 256.0f + float(k) / 32768.0f) << k;
  EXPECT_EQ(h.back(), 260.0f);
}

TEST(Tempomap, RefusalsLeaveAnExistingBeatFileAlone) {
  struct Case {
    std::string tempo;
    std::vector<std::string> args;
    int status;
    std::string line;
  } cases[] = {
      {"0 1\n", {"t.txt"}, 1, "Use: tempomap <tempofile> <beatfile> [samplerate]"},
      {"0 1\n", {"missing.txt", "b.trk"}, 1, "Cannot open tempo file 'missing.txt'."},
      {"0 1\n", {".", "b.trk"}, 1, "Cannot open tempo file '.'."},
      {"0 1\n", {"t.txt", "b.trk", "0"}, 3, "Sample rate '0' must be a finite number above zero."},
      {"0 1\n", {"t.txt", "b.trk", "-4"}, 3, "Sample rate '-4' must be a finite number above zero."},
      {"0 1\n", {"t.txt", "b.trk", "nan"}, 3, "Sample rate 'nan' must be a finite number above zero."},
      {"0 1\n", {"t.txt", "b.trk", "inf"}, 3, "Sample rate 'inf' must be a finite number above zero."},
      {"0 1\n# x\n2,5\n", {"t.txt", "b.trk"}, 4,
       "Tempo file 't.txt' line 3 does not begin with a beat position and a tempo."},
      {"0 1\n1 nan\n", {"t.txt", "b.trk"}, 4,
       "Tempo file 't.txt' line 2 holds a beat position or tempo that is not finite."},
      {"# nothing\n\n", {"t.txt", "b.trk"}, 4, "Tempo file 't.txt' holds no tempo entries."},
      {"", {"t.txt", "b.trk"}, 4, "Tempo file 't.txt' holds no tempo entries."},
      {"0 1\n\n1000 2\n1030 2\n", {"t.txt", "b.trk"}, 5,
       "Tempo file 't.txt' line 3: at beat 1024 a step of 4.53514739e-05 beats no longer moves the "
       "32-bit beat position, so the segment to beat 1030 on line 4 never ends."},
      {"0 0\n1 1\n", {"t.txt", "b.trk"}, 5,
       "Tempo file 't.txt' line 1: the tempo falls to zero or below at beat 0, "
       "so the segment to beat 1 on line 2 never ends."},
      {"0 1\n", {"t.txt", "t.txt"}, 2, "Beat file 't.txt' is the tempo file itself."},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    write_file(dir.file("t.txt"), c.tempo);
    write_file(dir.file("b.trk"), "old");
    const auto r = tempomap(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.line;
    EXPECT_EQ(r.out, kBanner + c.line + "\n");
    EXPECT_EQ(read_file(dir.file("b.trk")), "old") << c.line;
    EXPECT_EQ(read_file(dir.file("t.txt")), c.tempo) << c.line;
  }
}

TEST(Tempomap, BeatFileThatCannotBeWritten) {
  struct Case {
    std::string beat;
    int status;
    std::string line;
  } cases[] = {
      {"nodir/b.trk", 2, "Cannot open beat file 'nodir/b.trk'."},
      {".", 2, "Cannot open beat file '.'."},
      {"/dev/full", 6, "Cannot write beat file '/dev/full'."},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    write_file(dir.file("t.txt"), "0 1\n2 1\n");
    const auto r = tempomap(dir, {"t.txt", c.beat});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, kBanner + c.line + "\n");
  }
}

}  // namespace
