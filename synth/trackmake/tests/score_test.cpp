#include "synth/trackmake/score.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/report.h"

namespace trackmake {
namespace {

using namespace std::literals;

constexpr int kMalformed = 5;

Score parse_ok(std::string_view text) {
  try {
    return parse_score(text, "song.score", kMalformed);
  } catch (const program::Refusal& r) {
    ADD_FAILURE() << r.line;
    return Score{};
  }
}

// The line a score is refused with, or "accepted".
std::string refusal_of(std::string_view text) {
  try {
    parse_score(text, "song.score", kMalformed);
  } catch (const program::Refusal& r) {
    EXPECT_EQ(r.status, kMalformed);
    return r.line;
  }
  return "accepted";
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
  // Comment and blank lines count too: the length stands fifth although only one line before it
  // sets anything.
  EXPECT_EQ(s.length_line, 5u);
  ASSERT_EQ(s.tracks[12].size(), 1u);
  EXPECT_EQ(s.tracks[12][0].value, 2500.0);
  ASSERT_EQ(s.tracks[6].size(), 1u);
  EXPECT_EQ(s.tracks[6][0].value, 5.5);
}

TEST(Score, AByteOrderMarkAtTheStartIsNoPartOfTheScore) {
  for (const bool byte_by_byte : {false, true}) {
    ScoreParser parser("song.score", kMalformed);
    const std::string text = "\xEF\xBB\xBFlength 1\nN 0 57\n";
    if (byte_by_byte) {
      for (char c : text) parser.feed(std::string_view(&c, 1));
    } else {
      parser.feed(text);
    }
    const Score s = parser.finish();
    EXPECT_EQ(s.length, 1.0);
    ASSERT_EQ(s.tracks[0].size(), 1u);
    EXPECT_EQ(s.tracks[0][0].value, 57.0);
  }
  // Only at the start, and only whole.
  EXPECT_EQ(refusal_of("length 1\n\xEF\xBB\xBFN 0 57\n"),
            "song.score:2: '\xEF\xBB\xBFN' is neither 'length' nor a track extension");
  EXPECT_EQ(refusal_of("\xEF\xBBlength 1\n"), "song.score:1: '\xEF\xBBlength' is neither 'length' nor a track extension");
}

TEST(Score, ChunksOfAnySizeReadTheSameAsWholeText) {
  std::string text = "length 1\nN";
  for (int i = 0; i < 20000; ++i) {
    text.append(" ").append(std::to_string(i)).append(" ").append(std::to_string(i % 7));
  }
  text += "\nA 0 -3\n";
  ScoreParser parser("song.score", kMalformed);
  for (char c : text) parser.feed(std::string_view(&c, 1));
  const Score s = parser.finish();
  ASSERT_EQ(s.tracks[0].size(), 20000u);
  EXPECT_EQ(s.tracks[0][19999].time, 19999.0);
  EXPECT_EQ(s.tracks[0][19999].value, 19999.0 - 7 * 2857);
  EXPECT_EQ(s.tracks[1][0].value, -3.0);
}

TEST(Score, EveryTrackOfTheTableHasItsLine) {
  for (std::size_t t = 0; t < kTrackCount; ++t) {
    const synth::ControlTrack& track = synth::kControlTracks[t];
    const Score s = parse_ok("length 1\n" + std::string(track.extension) + " 0 0.5\n");
    for (std::size_t u = 0; u < kTrackCount; ++u) EXPECT_EQ(s.tracks[u].size(), u == t ? 1u : 0u) << track.extension;
    if (track.bandwidths.empty()) continue;
    const Score b = parse_ok("length 1\n" + std::string(track.bandwidths) + " 0 80\n");
    ASSERT_EQ(b.bandwidths[std::size_t(track.formant - 1)].size(), 1u) << track.bandwidths;
    EXPECT_EQ(b.bandwidths[std::size_t(track.formant - 1)][0].value, 80.0);
  }
}

TEST(Score, NoteNamesOnThePitchTrack) {
  // The # after C is part of the note name, while the one after the finished C#4 opens a comment,
  // even with no space before it.
  const Score s = parse_ok("length 1\nN 0 A3 0.5 C#4#sharp, then a comment\n");
  ASSERT_EQ(s.tracks[synth::kN].size(), 2u);
  EXPECT_EQ(s.tracks[synth::kN][0].value, 57.0);
  EXPECT_EQ(s.tracks[synth::kN][1].value, 61.0);
}

TEST(Score, LowerCaseAndDoubleSharpsOnThePitchTrack) {
  const Score s = parse_ok("length 1\nN 0 c##4 0.5 f#3#sharp, then a comment\n");
  ASSERT_EQ(s.tracks[synth::kN].size(), 2u);
  EXPECT_EQ(s.tracks[synth::kN][0].value, 62.0);
  EXPECT_EQ(s.tracks[synth::kN][1].value, 54.0);
}

TEST(Score, VowelLineSetsFrequenciesAndBandwidths) {
  const Score s = parse_ok("voice child\nlength 1\nvowel 0 i 0.5 a\n");
  const auto& f1 = s.tracks[std::size_t(synth::zf_index(1))];
  ASSERT_EQ(f1.size(), 2u);
  EXPECT_EQ(f1[0].value, 370.0);
  EXPECT_EQ(f1[1].time, 0.5);
  EXPECT_EQ(f1[1].value, 1030.0);
  EXPECT_EQ(s.tracks[std::size_t(synth::zf_index(5))][0].value, 5130.0);
  EXPECT_EQ(s.bandwidths[3][1].value, 250.0);
  // The radius tracks stay empty: a radius depends on the sample rate, which the score does not
  // give, so it is worked out later from the bandwidth.
  EXPECT_TRUE(s.tracks[std::size_t(synth::zr_index(1))].empty());
}

TEST(Score, TempoLineTurnsBeatsIntoSeconds) {
  // 2 beats a second up to beat 4, then a ramp to 4 beats a second at beat
  // 8: beat 8 lies at 2 + 4 / 2 * ln 2 seconds.
  const Score s = parse_ok("tempo 0 2 4 2 8 4\nlength 8\nZ2B 0 80 4 90 6 100\n");
  EXPECT_DOUBLE_EQ(s.length, 2.0 + 2.0 * std::log(2.0));
  const auto& b = s.bandwidths[1];
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[1].time, 2.0);
  // Beat 6 is halfway up the ramp, where the tempo is 3, so the time since beat 4 is 4 / 2 * ln(3
  // / 2) seconds.
  EXPECT_DOUBLE_EQ(b[2].time, 2.0 + 2.0 * std::log(1.5));
}

struct BadScore {
  // A string_view, so that the case with a NUL byte keeps the text after it; a plain C string
  // would end there.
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
      {"length 1\nN 0 57 1s 58\n", 2,
       "'1s' is not a number: track N takes pairs of a time and a value, the time first, as in 'N 0 C4 1.5 D4'"},
      {"length 1\nN 0 57\nlyrics 0 hel- 1 lo\n", 3,
       "the syllable 'lo' comes at or after the end of the score (length '1'): every syllable must start before it"},
      {"length 1\nN 0 57\nlyrics 0 hel- lo\n", 3,
       "'lo' is not a number: lyrics takes pairs of a time and a syllable, the time first, as in 'lyrics 0 hel- 1.5 "
       "lo'"},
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
      {"length 1\nA 0 C4\n", 2, "'C4' is not a number"},
      {"length 1\nN 0 H4\n", 2,
       "'H4' is neither a note name nor a number: note names are A-G (or a-g) with # or b (## or bb) and an "
       "octave: C4, F#3, Bb2, c##4"},
      {"length 1\nN 0 C4 0.5 C#b4\n", 2, "'C#b4' is neither a note name nor a number: note names are A-G (or a-g) "
       "with # or b (## or bb) and an octave: C4, F#3, Bb2, c##4"},
      {"length 1\nN 0 +-60\n", 2, "'+-60' is not a number: a number takes one sign, as in '-60'"},
      {"length 1\nvowel 0 ah\n", 2, "'ah' is not a vowel: one of i I E ae a O U u V 3r"},
      {"length 1\nvowel 0 a 1\n", 2, "vowel has a time without a vowel"},
      {"length 1\nvowel\n", 2, "vowel needs at least one time and vowel"},
      {"length 1\nvowel 1 a 0.5 i\n", 2, "times must rise: '0.5' follows '1'"},
      {"vowel 0 a\nvowel 1 i\n", 2, "vowel is given twice (first on line 1)"},
      {"length 1\nvoice tenor\n", 2, "voice takes one of male, female, child"},
      {"length 1\nvoice male child\n", 2, "voice takes one of male, female, child"},
      {"length 1\nvoice\n", 2, "voice takes one of male, female, child"},
      {"voice male\nvoice male\n", 2, "voice is given twice (first on line 1)"},
      {"length 1\nvowel 0 a\nZ2F 0 1000\n", 3,
       "track Z2F sets formant 2, which the vowel line on line 2 sets already"},
      {"length 1\nZ5R 0 0.9\nvowel 0 a\n", 3,
       "the vowel line sets formant 5, which track Z5R on line 2 sets already"},
      {"Z1B 0 80\nvowel 0 a\nlength 1\n", 2,
       "the vowel line sets formant 1, which track Z1B on line 1 sets already"},
      {"length 1\nZ3B 0 80\nZ3R 0 0.9\n", 3,
       "track Z3R sets formant 3, which track Z3B on line 2 sets already"},
      {"length 1\nZ3B 0 80 1\n", 2, "track Z3B has a time without a value"},
      {"length 1\nZ3B 0 80\nZ3B 0 80\n", 3, "track Z3B is given twice (first on line 2)"},
      {"length 1\nZ6B 0 80\n", 2, "'Z6B' is neither 'length' nor a track extension"},
      {"length 1\ntempo\n", 2, "tempo needs at least one beat and tempo"},
      {"length 1\ntempo 0 2 4\n", 2, "tempo has a beat without a tempo"},
      {"length 1\ntempo 0 2 4 0\n", 2, "tempo point 2: the tempo 0 is not above zero"},
      {"length 1\ntempo 4 2 2 2\n", 2,
       "tempo point 2: the beat position 2 lies below the previous one, 4"},
      {"tempo 0 2\ntempo 0 2\n", 2, "tempo is given twice (first on line 1)"},
      {"tempo 4 2\nlength 2\n", 2, "length '2' lies before the first beat of the tempo line"},
      {"tempo 0 1e-300\nlength 0\nN 0 57 1 58\n", 1,
       "at this tempo a time lies more than 1e12 seconds from 0"},
      // One sign at most: a second one is refused, not read past.
      {"length 1\nN 0 +-60\n", 2, "'+-60' is not a number: a number takes one sign, as in '-60'"},
      {"length 1\nA 0 -+3\n", 2, "'-+3' is not a number"},
      // The first fault in the text is refused: a word before a NUL byte on
      // its line, or the NUL byte before the checks of the line's end.
      {"length 1\nN 0 5x 1\0\n"sv, 2, "'5x' is not a number"},
      {"length 1\nN 0 57 1\0\n"sv, 2, "NUL byte: this is not a text score"},
      {"length 1\nvoice male child \0\n"sv, 2, "voice takes one of male, female, child"},
      {"length 1\nlevel 0 -130\n", 2, "level '-130' lies outside -120 to 20 dB"},
      {"length 1\nlevel 0 0 1 25\n", 2, "level '25' lies outside -120 to 20 dB"},
      {"length 1\nbreath 0 -1\n", 2, "breath '-1' lies outside 0 to 100 per cent"},
      {"length 1\nbreath 0 101\n", 2, "breath '101' lies outside 0 to 100 per cent"},
      {"length 1\nbreath 0\n", 2, "breath has a time without a value"},
      {"length 1\nlevel 0 -3\nlevel 0 -3\n", 3, "level is given twice (first on line 2)"},
      {"length 1\nliteral 1\n", 2, "literal takes no words"},
      {"literal\nlength 1\nlevel 0 -3\n", 3,
       "the level line needs the singer's tracks, which the literal line on line 1 turns off"},
      {"length 1\nA 0 -3\nlevel 0 -3\n", 3, "the level line sets the level, which track A on line 2 sets already"},
      {"length 1\nbreath 0 20\nFM 0 3\n", 3, "track FM sets the noise, which the breath line on line 2 sets already"},
  };
  for (const BadScore& c : cases) {
    EXPECT_EQ(refusal_of(c.text), "song.score:" + std::to_string(c.line) + ": " + c.what) << c.text;
  }
}

// A line of a sung score may change at most 64 times within 80 ms: the
// singer glides over 80 ms, and each glided value sums the points around
// it. Points on a straight line are no change; a literal score is not
// glided.
TEST(Score, LinesThatChangeTooOftenForTheGlideAreRefused) {
  // `count` points 1 ms apart, from `from` s, alternating two values or
  // holding one.
  const auto points = [](int count, double from, bool alternate, const char* a, const char* b) {
    std::string s;
    for (int i = 0; i < count; ++i) s += report::format(" %.3f %s", from + 0.001 * i, alternate && i % 2 ? b : a);
    return s;
  };
  const std::string crowded = "the singer glides over 80 ms, and no finer detail is sung (a literal score keeps every point)";
  struct Case {
    std::string text;
    std::string says;
  } cases[] = {
      {"length 1\nN" + points(64, 0, true, "60", "61") + "\n", "accepted"},
      {"length 1\nN" + points(65, 0.5, true, "60", "61") + "\n",
       "song.score:2: track N changes more than 64 times within 80 ms, from 0.5 s: " + crowded},
      {"length 1\nN" + points(1000, 0, false, "60", "60") + "\n", "accepted"},
      {"literal\nlength 1\nN" + points(1000, 0, true, "60", "61") + "\n", "accepted"},
      {"length 1\nN 0 60\nlevel" + points(100, 0, true, "-3", "-6") + "\n",
       "song.score:3: the level line changes more than 64 times within 80 ms, from 0 s: " + crowded},
      {"length 1\nvowel" + points(65, 0, true, "a", "i") + "\n",
       "song.score:2: the vowel line changes more than 64 times within 80 ms, from 0 s: " + crowded},
      {"length 1\nN 0 60\nlyrics" + points(65, 0, false, "la", "la") + "\n",
       "song.score:3: the lyrics line changes more than 64 times within 80 ms, from 0 s: " + crowded},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal_of(c.text), c.says) << c.text.substr(0, 60);
}

TEST(Score, AWordWithoutEndIsRefusedOnceItPassesTheLimit) {
  ScoreParser parser("song.score", kMalformed);
  parser.feed("length 1\nN 0 ");
  parser.feed(std::string(kWordLimit, '1'));
  try {
    parser.feed("1");
    ADD_FAILURE() << "a word of " << kWordLimit + 1 << " characters was taken";
  } catch (const program::Refusal& r) {
    EXPECT_EQ(r.line, "song.score:2: word longer than 4096 characters");
  }
}

}  // namespace
}  // namespace trackmake
