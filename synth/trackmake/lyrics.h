#pragma once
// The score's `lyrics` line: syllables at the times of their notes, made
// into the phonemes each note sings.
//
// A syllable that goes on into the next one of its word ends in '-'
// ("0 hel- 1 lo"); '_' holds the syllable before over a further note; a
// syllable in brackets is spelled in ARPAbet, its phonemes separated by
// '.' ("[HH.AH0.L.OW1]"). Words are spelled by espeak-ng's library and
// split among their syllables by their vowels.

#include <cstddef>
#include <string>
#include <vector>

#include "synth/trackmake/phonemes.h"

namespace trackmake {

struct LyricPoint {
  double time;  // of the note, the vowel's onset; seconds once converted
  std::string text;
};

// A fault of the lyrics, to be refused with the lyrics line.
struct LyricFault {
  std::string what;
};

// A vowel and the consonants just before it.
struct SungVowel {
  std::vector<Phoneme> onset;
  Phoneme vowel;
};

// What one note sings from its time on: the first vowel begins at `time`;
// further vowels (a word with more vowels than syllables, or a bracket
// spelling of several) share the note, and the coda ends at `end`, where
// the next syllable's onset begins or the score ends.
struct SungSyllable {
  double time;
  double end;
  std::vector<SungVowel> vowels;
  std::vector<Phoneme> coda;
};

// The syllables of the lyrics, in time order, each held until the next
// syllable's time or `length`. Throws LyricFault for a word espeak-ng
// cannot spell, a phoneme not in the table, a bracket spelling without a
// vowel, or a '_' before any syllable.
std::vector<SungSyllable> sing_lyrics(const std::vector<LyricPoint>& points, double length);

}  // namespace trackmake
