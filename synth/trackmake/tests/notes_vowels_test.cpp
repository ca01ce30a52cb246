#include <gtest/gtest.h>

#include "synth/trackmake/notes.h"
#include "synth/trackmake/vowels.h"

namespace trackmake {
namespace {

TEST(NoteNumber, ScientificPitchNotation) {
  struct Case {
    const char* name;
    std::optional<double> number;
  };
  const Case cases[] = {
      {"C4", 60},  {"A4", 69},   {"A3", 57},  {"C#4", 61}, {"Db4", 61},   {"B3", 59},
      {"Cb4", 59}, {"B#3", 60},  {"G4", 67},  {"E2", 40},  {"C-1", 0},    {"A0", 21},
      {"C8", 108}, {"G#9", 128}, {"Bb-1", 10},
      // Lower-case letters, double sharps and flats.
      {"c4", 60},  {"a3", 57},   {"bb3", 58}, {"b3", 59},  {"f#3", 54},   {"C##4", 62},
      {"Dbb4", 60}, {"e##2", 42},
      {"H4", std::nullopt},   {"h4", std::nullopt},  {"C", std::nullopt},   {"C#", std::nullopt},
      {"C4.5", std::nullopt}, {"C+4", std::nullopt}, {"C###4", std::nullopt}, {"Cbbb4", std::nullopt},
      {"C#b4", std::nullopt}, {"Cx4", std::nullopt}, {"", std::nullopt},     {"60", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(note_number(c.name), c.number) << c.name;
}

TEST(Vowels, TableValuesOfEachVoice) {
  struct Case {
    const char* vowel;
    VoiceType voice;
    std::array<double, 5> frequency;
  };
  // F1 to F3 as measured; F4 and F5 per voice type.
  const Case cases[] = {
      {"i", VoiceType::kMale, {270, 2290, 3010, 3300, 3750}},
      {"a", VoiceType::kMale, {730, 1090, 2440, 3300, 3750}},
      {"3r", VoiceType::kMale, {490, 1350, 1690, 3300, 3750}},
      {"ae", VoiceType::kFemale, {860, 2050, 2850, 3850, 4370}},
      {"u", VoiceType::kFemale, {370, 950, 2670, 3850, 4370}},
      {"O", VoiceType::kChild, {680, 1060, 3180, 4520, 5130}},
      {"V", VoiceType::kChild, {850, 1590, 3360, 4520, 5130}},
      {"I", VoiceType::kChild, {530, 2730, 3600, 4520, 5130}},
  };
  for (const Case& c : cases) {
    const auto index = vowel_index(c.vowel);
    // Ends the test here, since reading an empty optional on the next line is undefined.
    ASSERT_TRUE(index) << c.vowel;
    const Formants f = vowel_formants(*index, c.voice);
    EXPECT_EQ(f.frequency, c.frequency) << c.vowel;
    EXPECT_EQ(f.bandwidth, (std::array<double, 5>{50, 70, 110, 250, 200})) << c.vowel;
  }
  EXPECT_FALSE(vowel_index("ah"));
  EXPECT_EQ(voice_type("child"), VoiceType::kChild);
  EXPECT_FALSE(voice_type("Male"));
}

TEST(Vowels, FormantsRiseWithinEveryVowel) {
  for (VoiceType voice : {VoiceType::kMale, VoiceType::kFemale, VoiceType::kChild}) {
    for (std::size_t v = 0; v < kVowelCount; ++v) {
      const Formants f = vowel_formants(v, voice);
      for (std::size_t k = 1; k < 5; ++k) EXPECT_LT(f.frequency[k - 1], f.frequency[k]) << kVowelNames[v];
    }
  }
}

}  // namespace
}  // namespace trackmake
