#include "synth/trackmake/score.h"

#include <gtest/gtest.h>

#include <string>

namespace trackmake {
namespace {

using namespace std::literals;

Score parse_ok(std::string_view text) {
  auto result = parse_score(text);
  if (const auto* e = std::get_if<ScoreError>(&result)) {
    ADD_FAILURE() << "line " << e->line << ": " << e->what;
    return Score{};
  }
  return std::get<Score>(result);
}

TEST(Score, TwoLinesGiveLengthAndOneTrack) {
  const Score s = parse_ok("length 2.5\nN 0 57 1 60\n");
  EXPECT_EQ(s.length, 2.5);
  EXPECT_EQ(s.length_line, 1u);
  ASSERT_EQ(s.tracks[0].size(), 2u);
  EXPECT_EQ(s.tracks[0][1].time, 1.0);
  EXPECT_EQ(s.tracks[0][1].value, 60.0);
  for (std::size_t t = 1; t < kTrackCount; ++t) EXPECT_TRUE(s.tracks[t].empty()) << t;
}

TEST(Score, CommentsBlankLinesAndLineEndsAreIgnored) {
  const Score s = parse_ok(
      "# a phrase\r\n"
      "\n"
      "   \t\n"
      "Z3F\t0 2500 # the third formant\r\n"
      "length +1e0#no space before the comment\n"
      "LF 0 5.5");
  EXPECT_EQ(s.length, 1.0);
  EXPECT_EQ(s.length_line, 5u);
  ASSERT_EQ(s.tracks[12].size(), 1u);
  EXPECT_EQ(s.tracks[12][0].value, 2500.0);
  ASSERT_EQ(s.tracks[6].size(), 1u);
  EXPECT_EQ(s.tracks[6][0].value, 5.5);
}

TEST(Score, ChunksOfAnySizeReadTheSameAsWholeText) {
  std::string text = "length 1\nN";
  for (int i = 0; i < 20000; ++i) {
    text.append(" ").append(std::to_string(i)).append(" ").append(std::to_string(i % 7));
  }
  text += "\nA 0 -3\n";
  ScoreParser parser;
  for (char c : text) parser.feed(std::string_view(&c, 1));
  auto result = parser.finish();
  ASSERT_TRUE(std::holds_alternative<Score>(result));
  const Score& s = std::get<Score>(result);
  ASSERT_EQ(s.tracks[0].size(), 20000u);
  EXPECT_EQ(s.tracks[0][19999].time, 19999.0);
  EXPECT_EQ(s.tracks[0][19999].value, 19999.0 - 7 * 2857);
  EXPECT_EQ(s.tracks[1][0].value, -3.0);
}

struct BadScore {
  std::string_view text;
  std::size_t line;
  const char* what;
};

TEST(Score, MalformedLinesNameTheirLine) {
  const BadScore cases[] = {
      {"length 1\nX 0 1\n", 2, "'X' is neither 'length' nor a track extension"},
      {"length 1\nn 0 57\n", 2, "'n' is neither 'length' nor a track extension"},
      {"length 1\n\nN 0 57 1\n", 3, "track N has a time without a value"},
      {"length 1\nZ2R\n", 2, "track Z2R needs at least one time and value"},
      {"length 1\nN 0 5x\n", 2, "'5x' is not a number"},
      {"length 1\nN 0 0x10\n", 2, "'0x10' is not a number"},
      {"length 1\nN 0 nan\n", 2, "'nan' is not a finite number"},
      {"length 1\nN -inf 1\n", 2, "'-inf' is not a finite number"},
      {"length 1e400\n", 1, "'1e400' is out of range"},
      {"length 1\nA 0 1e39\n", 2, "value '1e39' does not fit a float track"},
      {"length 1\nA 2e12 1\n", 2, "time '2e12' lies more than 1e12 seconds from 0"},
      {"length 1\nN 0 57 1 58 1 59\n", 2, "times must rise: '1' follows '1'"},
      {"length 1\nN 0 57 2 58 1.5 59\n", 2, "times must rise: '1.5' follows '2'"},
      {"# x\nlength 1\nlength 2\n", 3, "length is given twice (first on line 2)"},
      {"length 1\nE 0 1\n# x\nE 0 2\n", 4, "track E is given twice (first on line 2)"},
      {"N 0 57\n# no length\n", 2, "the score has no 'length' line"},
      {"", 1, "the score has no 'length' line"},
      {"length -0.5\n", 1, "length '-0.5' is negative"},
      {"length 1 2\n", 1, "length takes exactly one number"},
      {"length # none\n", 1, "length takes exactly one number"},
      {"length 1\nN 0 57 # \0\n"sv, 2, "NUL byte: this is not a text score"},
  };
  for (const BadScore& c : cases) {
    auto result = parse_score(c.text);
    ASSERT_TRUE(std::holds_alternative<ScoreError>(result)) << c.text;
    const ScoreError& e = std::get<ScoreError>(result);
    EXPECT_EQ(describe(e, "song.score"),
              "song.score:" + std::to_string(c.line) + ": " + c.what)
        << c.text;
  }
}

TEST(Score, AWordWithoutEndIsRefusedOnceItPassesTheLimit) {
  ScoreParser parser;
  parser.feed("length 1\nN 0 ");
  parser.feed(std::string(kWordLimit, '1'));
  EXPECT_FALSE(parser.failed());
  parser.feed("1");
  EXPECT_TRUE(parser.failed());
  auto result = parser.finish();
  ASSERT_TRUE(std::holds_alternative<ScoreError>(result));
  EXPECT_EQ(std::get<ScoreError>(result).line, 2u);
}

}  // namespace
}  // namespace trackmake
