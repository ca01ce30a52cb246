#include "synth/trackmake/phonemes.h"

#include <algorithm>
#include <string>

namespace trackmake {

namespace {

using K = PhonemeClass;
using P = Place;

// Vowels sing the table's vowels (i I E ae a O U u V 3r as 0 to 9); a
// diphthong moves from its first vowel toward the second.
// Consonants: F1-F3 and B1-B3 of the formant synthesizer's consonant
// table; the nasals' F1 is its nasal pole (the cascade has no nasal
// branch, and that pole is the low murmur). Durations are the inherent
// durations of the text-to-speech system's duration rules. Level and
// noise (dB against the vowel) are ours, set by listening and measuring
// the rendered sound: the murmur and the approximants weaker than the
// vowel, a voice bar under a voiced closure, frication loudest for s and
// sh, weak for f and th.
constexpr Phoneme kTable[] = {
    {"AA", K::kVowel, true, P::kNone, 4, 4},
    {"AE", K::kVowel, true, P::kNone, 3, 3},
    {"AH", K::kVowel, true, P::kNone, 8, 8},
    {"AO", K::kVowel, true, P::kNone, 5, 5},
    {"AW", K::kVowel, true, P::kNone, 4, 6},
    {"AY", K::kVowel, true, P::kNone, 4, 1},
    {"EH", K::kVowel, true, P::kNone, 2, 2},
    {"ER", K::kVowel, true, P::kNone, 9, 9},
    {"EY", K::kVowel, true, P::kNone, 2, 1},
    {"IH", K::kVowel, true, P::kNone, 1, 1},
    {"IY", K::kVowel, true, P::kNone, 0, 0},
    {"OW", K::kVowel, true, P::kNone, 5, 6},
    {"OY", K::kVowel, true, P::kNone, 5, 1},
    {"UH", K::kVowel, true, P::kNone, 6, 6},
    {"UW", K::kVowel, true, P::kNone, 7, 7},
    {"M", K::kNasal, true, P::kLabial, 0, 0, {270, 1270, 2130}, {100, 200, 200}, 0.070, -12, 0},
    {"N", K::kNasal, true, P::kAlveolar, 0, 0, {270, 1340, 2470}, {100, 300, 300}, 0.060, -12, 0},
    {"NG", K::kNasal, true, P::kVelar, 0, 0, {270, 2000, 2900}, {100, 150, 500}, 0.095, -12, 0},
    {"L", K::kApproximant, true, P::kAlveolar, 0, 0, {310, 1050, 2880}, {50, 100, 280}, 0.080, -5, 0},
    {"R", K::kApproximant, true, P::kAlveolar, 0, 0, {310, 1060, 1380}, {70, 100, 120}, 0.080, -5, 0},
    {"W", K::kApproximant, true, P::kLabial, 0, 0, {290, 610, 2150}, {50, 80, 60}, 0.080, -6, 0},
    {"Y", K::kApproximant, true, P::kPostalveolar, 0, 0, {260, 2070, 3020}, {40, 250, 500}, 0.080, -5, 0},
    {"B", K::kStop, true, P::kLabial, 0, 0, {200, 1100, 2150}, {60, 110, 130}, 0.085, -24, -16, 0.011},
    {"D", K::kStop, true, P::kAlveolar, 0, 0, {200, 1600, 2600}, {60, 100, 170}, 0.075, -24, -12, 0.017},
    {"G", K::kStop, true, P::kVelar, 0, 0, {200, 1990, 2850}, {60, 150, 280}, 0.080, -24, -14, 0.027},
    {"P", K::kStop, false, P::kLabial, 0, 0, {400, 1100, 2150}, {300, 150, 220}, 0.090, 0, -12, 0.047},
    {"T", K::kStop, false, P::kAlveolar, 0, 0, {400, 1600, 2600}, {300, 120, 250}, 0.075, 0, -6, 0.065},
    {"K", K::kStop, false, P::kVelar, 0, 0, {300, 1990, 2850}, {250, 160, 330}, 0.080, 0, -8, 0.070},
    {"F", K::kFricative, false, P::kLabial, 0, 0, {340, 1100, 2080}, {200, 120, 150}, 0.100, 0, -22},
    {"V", K::kFricative, true, P::kLabial, 0, 0, {220, 1100, 2080}, {60, 90, 120}, 0.060, -10, -26},
    {"TH", K::kFricative, false, P::kDental, 0, 0, {320, 1290, 2540}, {200, 90, 200}, 0.080, 0, -24},
    {"DH", K::kFricative, true, P::kDental, 0, 0, {270, 1290, 2540}, {60, 80, 170}, 0.050, -10, -28},
    {"S", K::kFricative, false, P::kAlveolar, 0, 0, {320, 1390, 2530}, {200, 80, 200}, 0.105, 0, -8},
    {"Z", K::kFricative, true, P::kAlveolar, 0, 0, {240, 1390, 2530}, {70, 60, 180}, 0.075, -12, -14},
    {"SH", K::kFricative, false, P::kPostalveolar, 0, 0, {300, 1840, 2750}, {200, 100, 300}, 0.105, 0, -8},
    {"ZH", K::kFricative, true, P::kPostalveolar, 0, 0, {280, 1820, 2740}, {70, 100, 300}, 0.070, -12, -14},
    {"HH", K::kAspirate, false, P::kGlottal, 0, 0, {}, {}, 0.080, 0, -16},
    {"CH", K::kAffricate, false, P::kPostalveolar, 0, 0, {350, 1800, 2820}, {200, 90, 300}, 0.070, 0, -8},
    {"JH", K::kAffricate, true, P::kPostalveolar, 0, 0, {260, 1800, 2820}, {60, 80, 270}, 0.070, -12, -14},
};

// Frication and burst noise per place, a man's voice: the five resonances
// the breath passes. Alveolar noise peaks highest, postalveolar lower;
// labial and dental noise is spread flat by wide bandwidths.
struct NoiseShape {
  Place place;
  Formants formants;
};
constexpr NoiseShape kNoiseShapes[] = {
    {P::kLabial, {{800, 1800, 3000, 4500, 6000}, {1500, 2000, 2500, 3000, 3000}}},
    {P::kDental, {{1200, 2500, 3800, 5200, 6800}, {1500, 2000, 2500, 3000, 3000}}},
    {P::kAlveolar, {{4000, 5000, 6000, 7000, 8000}, {800, 1000, 1000, 1200, 1500}}},
    {P::kPostalveolar, {{2500, 3000, 3800, 4600, 5500}, {500, 600, 800, 1000, 1200}}},
    {P::kVelar, {{1800, 2500, 3200, 4200, 5500}, {400, 600, 1000, 1500, 2000}}},
};

// The F2 loci of the stops by place, a man's voice, after the loci found
// with painted spectrograms: labial 720 Hz, alveolar 1800 Hz, and velar
// 3000 Hz before front vowels only (before back vowels the velar has no
// one locus; there its F2 starts at the vowel's own).
struct Locus {
  Place place;
  double f2;
  bool front_vowels_only;
};
constexpr Locus kLoci[] = {{P::kLabial, 720, false}, {P::kAlveolar, 1800, false}, {P::kVelar, 3000, true}};

// The front vowels of the table: i I E ae.
bool is_front(std::size_t vowel) { return vowel <= 3; }

}  // namespace

std::optional<Phoneme> phoneme(std::string_view arpabet) {
  for (const Phoneme& p : kTable) {
    if (p.name == arpabet) return p;
  }
  return std::nullopt;
}

std::string_view phoneme_list() {
  static const std::string list = [] {
    std::string names;
    for (const Phoneme& p : kTable) {
      if (!names.empty()) names.push_back(' ');
      names.append(p.name);
    }
    return names;
  }();
  return list;
}

double voice_scale(VoiceType voice) {
  return vowel_formants(0, voice).frequency[3] / vowel_formants(0, VoiceType::kMale).frequency[3];
}

Formants consonant_formants(const Phoneme& p, VoiceType voice) {
  Formants f = vowel_formants(0, voice);
  const double scale = voice_scale(voice);
  for (std::size_t k = 0; k < 3; ++k) {
    f.frequency[k] = p.formants[k] * scale;
    f.bandwidth[k] = p.bandwidths[k];
  }
  return f;
}

Formants noise_formants(Place place, VoiceType voice) {
  const auto shape = std::find_if(std::begin(kNoiseShapes), std::end(kNoiseShapes),
                                  [place](const NoiseShape& s) { return s.place == place; });
  Formants f = shape == std::end(kNoiseShapes) ? kNoiseShapes[0].formants : shape->formants;
  for (double& frequency : f.frequency) frequency *= voice_scale(voice);
  return f;
}

double locus(Place place, std::size_t vowel, VoiceType voice) {
  for (const Locus& l : kLoci) {
    if (l.place == place && (is_front(vowel) || !l.front_vowels_only)) return l.f2 * voice_scale(voice);
  }
  return 0;
}

}  // namespace trackmake
