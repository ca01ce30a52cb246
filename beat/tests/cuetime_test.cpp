#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "beat/cuetime.h"
#include "beat/tests/in_process.h"
#include "common/files.h"
#include "tests/support/run.h"

namespace {

// The converted cue text, or the refusal's line.
std::string converted(const std::string& tempo, const std::string& cues, std::optional<double> rate = {}) {
  const testsupport::TempDir dir;
  testsupport::write_file(dir.file("t.txt"), tempo);
  const files::InFile in = files::open_input(dir.file("t.txt"), "r");
  const auto model = cuetime::read_tempo(in.get(), "t.txt");
  if (!model) return model.refusal().line;
  const auto out = cuetime::convert_cues(*model, cues, "c.txt", rate);
  return out ? *out : out.refusal().line;
}

// Times worked out by hand from the integral of 1 / tempo over the beat.
TEST(Cuetime, TimesOfHeldTemposAndRamps) {
  struct Case {
    const char* name;
    std::string tempo, cues, times;
  } cases[] = {
      // 120 beats a minute: beat 100 at 50 s and beat 500 at 250 s, where a
      // 32-bit beat track gives 49.58 s and 308.15 s.
      {"held tempo", "0 2\n600 2\n", "100 a\n500 b\n", " 50.000000 a\n250.000000 b\n"},
      // T = 1 + b: ln(1 + b), then the last tempo, 3, holds.
      {"rising ramp", "0 1\n2 3\n", "1 x\n2 y\n3 z\n", "0.693147 x\n1.098612 y\n1.431946 z\n"},
      // 600 ln 1.25 to beat 300; -500 ln(2 / 2.5) more to beat 550, where
      // the tempo has fallen to 2; 504.371772 in all to beat 1000.
      {"ramps", "0 2\n300 2.5\n800 1.5\n1000 2\n", "300 a\n550 b\n1000 c\n",
       "133.886131 a\n245.457906 b\n504.371772 c\n"},
      {"first entry not at zero", "4 2\n8 2\n", "6 mid\n4 start\n", "1.000000 mid\n0.000000 start\n"},
      {"tempo step at equal positions", "0 1\n2 1\n2 3\n3 3\n", "3 end\n", "2.333333 end\n"},
      // From 2e30 beats a second down to 2 in 10 beats takes 3.5e-28 s.
      {"steep ramp", "0 2e30\n10 2\n", "10 ramp\n11 on\n", "0.000000 ramp\n0.500000 on\n"},
      // As an editor may save both files.
      {"byte order marks in front", "\xEF\xBB\xBF" "0 2\n600 2\n", "\xEF\xBB\xBF" "100 a\n", "50.000000 a\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(converted(c.tempo, c.cues), c.times) << c.name;
}

TEST(Cuetime, SampleNumbersAtARate) {
  // ln 2 s at 44100 Hz is 30567.78 samples; ln 3 + 1/3 s at 48000 is 68733.4.
  EXPECT_EQ(converted("0 1\n2 3\n", "1 x\n", 44100), "30568 x\n");
  EXPECT_EQ(converted("0 1\n2 3\n", "3 x\n", 48000), "68733 x\n");
  EXPECT_EQ(converted("0 2\n", "0.75 x\n", 4), "2 x\n");  // 1.5 samples: halves away from zero
  EXPECT_EQ(converted("0 2\n", "1e-400 x\n", 4), "0 x\n");  // below the doubles: zero
}

// Everything but the beat position is copied: the rest of the line however
// long, comment and blank lines, CR line ends and a last line without its
// line end; the times stand right-aligned in one column, and no line loses
// a space in front (a tab keeps its place). Cues need not rise.
TEST(Cuetime, CopiesAllButThePosition) {
  const std::string tail(500, 'x');
  EXPECT_EQ(converted("# tempo\n0 2\n\n8 2\n",
                      "# intro\n\n  \t\n  2\tverse one " + tail + "\n+1.0e0 back\r\n-0 again\n6\n7 last"),
            "# intro\n\n  \t\n  1.000000\tverse one " + tail + "\n  0.500000 back\r\n  0.000000 again\n  3.000000\n  3.500000 last");
}

TEST(Cuetime, TimesLineUpInTheirColumn) {
  // Beats right-aligned in 11 columns keep one right edge as times, and a
  // tab-indented line keeps its tab.
  EXPECT_EQ(converted("0 2\n", "          0  lead\n         10  ritard\n       1000  end\n\t2\tx\n"),
            "          0.000000  lead\n          5.000000  ritard\n        500.000000  end\n\t1.000000\tx\n");
}

TEST(Cuetime, RunWritesTheOutput) {
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("t.txt"), "0 2\n4 2\n");
  testsupport::write_file(dir.file("c.txt"), "1 one\n3 three\n");
  const auto r =
      beattest::run(cuetime::run, {"--rate", "8000", dir.file("t.txt"), dir.file("c.txt"), dir.file("o.txt")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(testsupport::read_file(dir.file("o.txt")), " 4000 one\n12000 three\n");
}

}  // namespace
