#include "synth/trackmake/vowels.h"

namespace trackmake {

namespace {

// F1, F2, F3 per voice type, in the order of kVowelNames: the averages of
// the 1952 measurements of American English vowels for men, women and
// children.
constexpr double kLowFormants[3][kVowelCount][3] = {
    {{270, 2290, 3010},
     {390, 1990, 2550},
     {530, 1840, 2480},
     {660, 1720, 2410},
     {730, 1090, 2440},
     {570, 840, 2410},
     {440, 1020, 2240},
     {300, 870, 2240},
     {640, 1190, 2390},
     {490, 1350, 1690}},
    {{310, 2790, 3310},
     {430, 2480, 3070},
     {610, 2330, 2990},
     {860, 2050, 2850},
     {850, 1220, 2810},
     {590, 920, 2710},
     {470, 1160, 2680},
     {370, 950, 2670},
     {760, 1400, 2780},
     {500, 1640, 1960}},
    {{370, 3200, 3730},
     {530, 2730, 3600},
     {690, 2610, 3570},
     {1010, 2320, 3320},
     {1030, 1370, 3170},
     {680, 1060, 3180},
     {560, 1410, 3310},
     {430, 1170, 3260},
     {850, 1590, 3360},
     {560, 1820, 2160}},
};

// F4 and F5 per voice type, the same for every vowel: the formant
// synthesizer's defaults for a man's voice, and for women and children
// those scaled by their mean F3 over the ten vowels against the men's
// (2783 and 3266 against 2386 Hz), rounded to 10 Hz.
constexpr double kHighFormants[3][2] = {{3300, 3750}, {3850, 4370}, {4520, 5130}};

// Bandwidths of formants 1 to 5: the formant synthesizer's defaults, for
// every vowel and voice type.
constexpr std::array<double, 5> kBandwidths = {50, 70, 110, 250, 200};

}  // namespace

const std::array<std::string_view, kVowelCount> kVowelNames = {"i", "I", "E", "ae", "a",
                                                               "O", "U", "u", "V",  "3r"};

std::optional<VoiceType> voice_type(std::string_view word) {
  if (word == "male") return VoiceType::kMale;
  if (word == "female") return VoiceType::kFemale;
  if (word == "child") return VoiceType::kChild;
  return std::nullopt;
}

std::optional<std::size_t> vowel_index(std::string_view name) {
  for (std::size_t i = 0; i < kVowelCount; ++i) {
    if (kVowelNames[i] == name) return i;
  }
  return std::nullopt;
}

Formants vowel_formants(std::size_t vowel, VoiceType voice) {
  const std::size_t v = std::size_t(voice);
  const double* low = kLowFormants[v][vowel];
  return Formants{{low[0], low[1], low[2], kHighFormants[v][0], kHighFormants[v][1]},
                  kBandwidths};
}

}  // namespace trackmake
