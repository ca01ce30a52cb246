// tempomap's run() on files of the test's own; its refusals are rows of
// tests/badinput/beat_test.cpp.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "beat/tempomap.h"
#include "beat/tests/in_process.h"
#include "tests/support/run.h"

namespace {

using beattest::Outcome;
using testsupport::read_floats;
using testsupport::write_file;

const std::string kBanner = "Beat timing calculator 1.0\n\n";

// run() with the tempo file `tempo` and the beat file b.trk in `dir`.
Outcome tempomap(const testsupport::TempDir& dir, const std::string& tempo, const std::vector<std::string>& rate = {}) {
  write_file(dir.file("t.txt"), tempo);
  std::vector<std::string> args = {dir.file("t.txt"), dir.file("b.trk")};
  args.insert(args.end(), rate.begin(), rate.end());
  return beattest::run(tempomap::run, args);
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
    const Outcome r = tempomap(dir, c.tempo, c.rate);
    EXPECT_EQ(r.status, 0) << c.tempo;
    EXPECT_EQ(r.out, kBanner + c.summary) << c.tempo;
    EXPECT_EQ(read_floats(dir.file("b.trk")), c.values) << c.tempo;
  }
}

TEST(Tempomap, AnyNumberOfEntries) {
  testsupport::TempDir dir;
  std::string tempo;
  for (int k = 0; k < 70000; ++k) tempo += std::to_string(k) + " 4\n";
  const Outcome r = tempomap(dir, tempo, {"4"});
  EXPECT_EQ(r.out, kBanner + "70000 samples, 17500.000000 seconds\n");
  const std::vector<float> v = read_floats(dir.file("b.trk"));
  ASSERT_EQ(v.size(), 70000u);
  EXPECT_EQ(v[69998], 69998.0f);
  EXPECT_EQ(v.back(), 69999.0f);
}

TEST(Tempomap, FloatAccumulationAtFullRate) {
  testsupport::TempDir dir;
  const Outcome slow = tempomap(dir, "0 2\n4 2\n");
  EXPECT_EQ(slow.out, kBanner + "88275 samples, 2.001701 seconds\n");
  const std::vector<float> s = read_floats(dir.file("b.trk"));
  ASSERT_EQ(s.size(), 88275u);
  EXPECT_EQ(s.front(), 0.0f);
  EXPECT_EQ(s.back(), 4.0f);

  // From 256 on, every step of 2/44100 rounds to one float spacing, 2^-15.
  const Outcome high = tempomap(dir, "256 2\n260 2\n");
  EXPECT_EQ(high.out, kBanner + "131073 samples, 2.972177 seconds\n");
  const std::vector<float> h = read_floats(dir.file("b.trk"));
  ASSERT_EQ(h.size(), 131073u);
  for (std::size_t k = 0; k < 131072; ++k) ASSERT_EQ(h[k], 256.0f + float(k) / 32768.0f) << k;
  EXPECT_EQ(h.back(), 260.0f);
}

// One pass: a segment that stalls after 65536 values have been written
// leaves the earlier beat file as it was and no temporary beside it.
TEST(Tempomap, StallLateInTheTrackDiscardsWhatWasWritten) {
  testsupport::TempDir dir;
  write_file(dir.file("b.trk"), "old");
  const Outcome r = tempomap(dir, "1020 2\n1030 2\n");
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, kBanner + "Tempo file '" + dir.file("t.txt") +
                       "' line 1: at beat 1024 a step of 4.53514739e-05 beats no longer moves the "
                       "32-bit beat position, so the segment to beat 1030 on line 2 never ends.\n");
  EXPECT_EQ(testsupport::read_file(dir.file("b.trk")), "old");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 2u);
}

}  // namespace
