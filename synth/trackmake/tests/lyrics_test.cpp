#include "synth/trackmake/lyrics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "synth/trackmake/consonants.h"
#include "synth/trackmake/score.h"
#include "synth/trackmake/spelling.h"

namespace trackmake {
namespace {

// A syllable as "onset/vowel/coda", phonemes by name, vowels of one note
// joined by '+'.
std::string shown(const SungSyllable& s) {
  std::string text;
  for (const SungVowel& v : s.vowels) {
    if (!text.empty()) text += "+";
    for (const Phoneme& p : v.onset) text += std::string(p.name) + " ";
    text += "/" + std::string(v.vowel.name) + "/";
  }
  for (const Phoneme& p : s.coda) text += " " + std::string(p.name);
  return text;
}

std::vector<LyricPoint> points(const std::vector<std::string>& texts) {
  std::vector<LyricPoint> out;
  for (std::size_t i = 0; i < texts.size(); ++i) out.push_back(LyricPoint{double(i), texts[i]});
  return out;
}

std::string fault_of(const std::vector<std::string>& texts) {
  try {
    sing_lyrics(points(texts), 10);
  } catch (const LyricFault& f) {
    return f.what;
  }
  return "accepted";
}

TEST(Spelling, TheLibrarySpellsWordsInArpabet) {
  const auto hello = spell("hello");
  ASSERT_TRUE(hello);
  EXPECT_EQ(*hello, (std::vector<std::string>{"HH", "AH0", "L", "OW1"}));
  const auto church = spell("church");
  ASSERT_TRUE(church);
  EXPECT_EQ(*church, (std::vector<std::string>{"CH", "ER1", "CH"}));
  EXPECT_TRUE(spell("caf\xc3\xa9"));  // "café"
  // Words whose spelling holds the library's "aa", ";", "r-", "t2", "@-".
  const std::vector<std::pair<const char*, std::vector<std::string>>> words = {
      {"last", {"L", "AE1", "S", "T"}},
      {"atheist", {"EY1", "TH", "IH0", "IH2", "S", "T"}},
      {"picturing", {"P", "IH1", "K", "CH", "ER0", "R", "IH0", "NG"}},
  };
  for (const auto& [word, phonemes] : words) EXPECT_EQ(spell(word), phonemes) << word;
  for (const char* word : {"cytotech", "improvisational", "planting"}) EXPECT_TRUE(spell(word)) << word;
  EXPECT_FALSE(spell("caf\xc3"));
  EXPECT_FALSE(spell("r2d2"));
  EXPECT_FALSE(spell(""));
}

TEST(Lyrics, SyllablesTakeTheirShareOfTheWord) {
  struct Case {
    std::vector<std::string> texts;
    std::vector<std::string> syllables;
  } cases[] = {
      {{"hel-", "lo"}, {"HH /AH/", "L /OW/"}},
      {{"sea?"}, {"S /IY/"}},
      {{"heard", "_", "the"}, {"HH /ER/ D", "DH /AH/"}},
      {{"win-", "ter"}, {"W /IH/ N", "T /ER/"}},
      {{"[HH.AH0.L.OW1]"}, {"HH /AH/+L /OW/"}},
      {{"[F.AA1]-", "[R.AW1]"}, {"F /AA/", "R /AW/"}},
  };
  for (const Case& c : cases) {
    const auto sung = sing_lyrics(points(c.texts), 10);
    std::vector<std::string> got;
    for (const SungSyllable& s : sung) got.push_back(shown(s));
    EXPECT_EQ(got, c.syllables) << c.texts.front();
  }
}

TEST(Lyrics, AMelismaHoldsTheSyllableToTheNextOne) {
  const auto sung = sing_lyrics(points({"heard", "_", "_", "sea"}), 10);
  ASSERT_EQ(sung.size(), 2u);
  EXPECT_EQ(sung[0].time, 0.0);
  EXPECT_EQ(sung[0].end, 3.0);
  EXPECT_EQ(sung[1].time, 3.0);
  EXPECT_EQ(sung[1].end, 10.0);
}

TEST(Lyrics, FaultsNameTheWordAndTheWayToSpellIt) {
  const std::string spell = ": give its phonemes in ARPAbet in brackets, as in [HH.AH0.L.OW1]";
  EXPECT_EQ(fault_of({"r2d2"}), "espeak-ng cannot spell 'r2d2' (write numbers in words, as in 'seven')" + spell);
  EXPECT_EQ(fault_of({"[HH.AH0"}), "espeak-ng cannot spell '[HH.AH0' (a syllable in brackets opens and closes them)" + spell);
  // The English voice would sing "Chinese letter" for each.
  EXPECT_EQ(fault_of({"\u65e5\u672c"}), "espeak-ng cannot spell '\u65e5\u672c' (its letters lie beyond the Latin alphabets, "
                                      "which the English voice spells by name)" + spell);
  EXPECT_EQ(fault_of({"[S.T]"}), "'[S.T]' has no vowel to sing");
  EXPECT_EQ(fault_of({"_", "la"}), "'_' holds a syllable, but none comes before it");
  EXPECT_EQ(fault_of({"[HH.XX1]"}).substr(0, 40), "'[HH.XX1]': 'XX1' is not a phoneme: one ");
  EXPECT_EQ(fault_of({"[S1.IY1]"}).substr(0, 39), "'[S1.IY1]': 'S1' is not a phoneme: one ");
}

TEST(Lyrics, TheScoreRefusesItsFaultsWithTheLyricsLine) {
  try {
    parse_score("length 2\n\nlyrics 0 sea 1 qq9\n", "song.score", 5);
    ADD_FAILURE() << "accepted";
  } catch (const program::Refusal& r) {
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.line,
              "song.score:3: espeak-ng cannot spell 'qq9' (write numbers in words, as in 'seven'): give its phonemes "
              "in ARPAbet in brackets, as in [HH.AH0.L.OW1]");
  }
  try {
    parse_score("length 2\nvowel 0 a\nlyrics 0 sea\n", "song.score", 5);
    ADD_FAILURE() << "accepted";
  } catch (const program::Refusal& r) {
    EXPECT_EQ(r.line, "song.score:3: the lyrics line sets formant 1, which the vowel line on line 2 sets already");
  }
}

// The vowel is reached on the note's time: onset consonants lie before
// it, coda consonants end at the next syllable's onset, in beats too.
TEST(Lyrics, EveryNoteTimeStaysExact) {
  const Score s = parse_score("tempo 0 2\nlength 4\nlyrics 1 seat 3 sea\n", "song.score", 5);
  const auto& f1 = s.tracks[std::size_t(synth::zf_index(1))];
  const auto& level = s.level_offsets;
  auto value_at = [](const std::vector<Breakpoint>& points, double t) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      if (points[i].time <= t && t <= points[i + 1].time) {
        const double f = (t - points[i].time) / (points[i + 1].time - points[i].time);
        return points[i].value + (points[i + 1].value - points[i].value) * f;
      }
    }
    return points.back().value;
  };
  // Vowel onsets at 0.5 s and 1.5 s: the level of the vowel itself.
  EXPECT_EQ(value_at(level, 0.5), 0.0);
  EXPECT_EQ(value_at(level, 1.5), 0.0);
  // The s before each vowel silences the voice; the t closes the first
  // note just before the second s.
  EXPECT_LT(value_at(level, 0.45), -50.0);
  EXPECT_LT(value_at(level, 1.35), -50.0);
  EXPECT_NEAR(value_at(f1, 1.0), 270.0, 1e-9);  // IY of "seat", held
  ASSERT_TRUE(s.consonant_noise);
}

// On a note too short for its consonants, the coda and the next onset
// share 60 % of it: the vowel keeps the rest, its targets reached.
TEST(Lyrics, AShortNoteKeepsTwoFifthsForItsVowel) {
  const Score s = parse_score("length 1\nlyrics 0.5 strength 0.7 sea\n", "song.score", 5);
  const auto& f1 = s.tracks[std::size_t(synth::zf_index(1))];
  auto at = [](const std::vector<Breakpoint>& points, double t) {
    std::size_t i = 0;
    while (i + 2 < points.size() && points[i + 1].time <= t) ++i;
    const double f = (t - points[i].time) / (points[i + 1].time - points[i].time);
    return points[i].value + (points[i + 1].value - points[i].value) * f;
  };
  EXPECT_NEAR(at(f1, 0.55), vowel_formants(2, VoiceType::kMale).frequency[0], 1e-9);  // EH
  EXPECT_NEAR(at(s.level_offsets, 0.55), 0.0, 1e-9);
  EXPECT_LT(at(s.level_offsets, 0.66), -50.0);  // the k, or the s before "sea"
  EXPECT_NEAR(at(s.level_offsets, 0.7), 0.0, 1e-9);
}

// A stop's F2 leaves the release halfway from its vowel's to the place's
// locus; a velar has its locus before front vowels only, and before a back
// vowel starts on the vowel's own F2.
TEST(Lyrics, AStopsTransitionPointsToItsLocus) {
  struct Case {
    const char* syllable;
    double vowel_f2, locus;
  };
  const Case cases[] = {{"[B.AA1]", 1090, 720}, {"[D.UW1]", 870, 1800}, {"[G.IY1]", 2290, 3000}, {"[G.UW1]", 870, 870}};
  for (const Case& c : cases) {
    const Score s = parse_score(std::string("length 1\nlyrics 0.5 ") + c.syllable + "\n", "song.score", 5);
    const auto& f2 = s.tracks[std::size_t(synth::zf_index(2))];
    const auto release = std::find_if(f2.begin(), f2.end(), [](const Breakpoint& b) { return b.time == 0.5; });
    ASSERT_NE(release, f2.end()) << c.syllable;
    EXPECT_NEAR(release->value, (c.vowel_f2 + c.locus) / 2, 1e-9) << c.syllable;
  }
}

}  // namespace
}  // namespace trackmake
