#pragma once
// The phonemes a lyric sings, by their ARPAbet names (as the CMU
// pronouncing dictionary spells words): one table of what each one is in
// the generator's own terms. Where its figures come from is told in this
// folder's README.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "synth/trackmake/vowels.h"

namespace trackmake {

enum class PhonemeClass {
  kVowel,
  kNasal,         // m n ng: a murmur, weak and low, with sharp edges
  kApproximant,   // l r w y: targets reached by glides
  kStop,          // b d g, p t k: closure, burst (voiceless: aspiration)
  kFricative,     // f v th dh s z sh zh
  kAspirate,      // hh: breath through the next vowel's formants
  kAffricate,     // ch jh: a stop's closure released into a fricative
};

// Where the mouth narrows; it shapes a burst and a frication noise, and
// gives a stop its F2 locus.
enum class Place { kNone, kLabial, kDental, kAlveolar, kPostalveolar, kVelar, kGlottal };

struct Phoneme {
  std::string_view name;  // ARPAbet, without a stress digit
  PhonemeClass kind;
  bool voiced;
  Place place;
  // Vowels: the table vowel sung, and for a diphthong the one it moves
  // toward (else the same).
  std::size_t vowel = 0, toward = 0;
  // Consonants, a man's voice: F1 to F3 and their bandwidths, Hz.
  std::array<double, 3> formants{};
  std::array<double, 3> bandwidths{};
  double duration = 0;  // s, the consonant's inherent duration
  double level = 0;     // dB of the voicing against the vowel's level
  double noise = 0;     // frication or burst noise, dB against the vowel
  // Stops before a vowel: the time from the burst to the voicing's onset,
  // s (the aspiration of a voiceless stop).
  double release = 0;
};

std::optional<Phoneme> phoneme(std::string_view arpabet);

// The phoneme names, in the order of the table, for a refusal to list.
std::string_view phoneme_list();

// The formant frequencies and bandwidths of a consonant's vocal tract for
// `voice` (F4 and F5 those of the voice's vowels).
Formants consonant_formants(const Phoneme& p, VoiceType voice);

// A frication or burst noise shaped at `place`: the five resonances the
// breath passes, scaled for `voice`. Glottal noise has none of its own (it
// takes the vowel's).
Formants noise_formants(Place place, VoiceType voice);

// The F2 a stop's transition into the table vowel `vowel` points to (its
// locus), for `voice`; 0 where the place has none before that vowel.
double locus(Place place, std::size_t vowel, VoiceType voice);

// The voice type's formants against a man's: the ratio of their F4.
double voice_scale(VoiceType voice);

}  // namespace trackmake
