#pragma once
// Sung syllables to breakpoints in the generator's own terms: the voice's
// formants and a level against the score's level for the voiced part, and
// for the breath (rendered by the air build, whose FM track is the noise)
// the noise level and the resonances that shape it.

#include <array>
#include <vector>

#include "synth/trackmake/lyrics.h"
#include "synth/trackmake/score.h"

namespace trackmake {

struct LyricTracks {
  std::array<std::vector<Breakpoint>, 5> formants;    // Hz, formants 1 to 5
  std::array<std::vector<Breakpoint>, 5> bandwidths;  // Hz
  std::vector<Breakpoint> level;                      // dB added to the level track
  std::vector<Breakpoint> noise;                      // amplitude against the vowel's; empty if none sounds
  std::array<std::vector<Breakpoint>, 5> noise_formants;
  std::array<std::vector<Breakpoint>, 5> noise_bandwidths;
};

// The vowel of each syllable begins at its time and holds until its coda;
// onset consonants lie just before the time, coda consonants at the end,
// each at its inherent duration unless the note is too short for it (then
// the consonants around a vowel share at most 60 % of its note).
LyricTracks lyric_tracks(const std::vector<SungSyllable>& syllables, VoiceType voice);

}  // namespace trackmake
