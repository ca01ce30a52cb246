#include "synth/trackmake/notes.h"

#include "common/numbers.h"

namespace trackmake {

namespace {

// Semitones of C D E F G A B above C.
constexpr int kLetterSemitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G

// Octaves this far out already give note numbers no float track holds in
// tune; refusing them keeps the arithmetic in whole numbers.
constexpr long long kOctaveLimit = 100000;

// The letter's index from A, or -1.
int letter_index(char c) {
  if (c >= 'A' && c <= 'G') return c - 'A';
  if (c >= 'a' && c <= 'g') return c - 'a';
  return -1;
}

}  // namespace

std::optional<double> note_number(std::string_view word) {
  if (word.empty() || letter_index(word[0]) < 0) return std::nullopt;
  int semitone = kLetterSemitones[letter_index(word[0])];
  std::size_t at = 1;
  // One or two of the same accidental.
  for (int n = 0; n < 2 && at < word.size() && (word[at] == '#' || word[at] == 'b'); ++n) {
    if (n == 1 && word[at] != word[at - 1]) break;
    semitone += word[at] == '#' ? 1 : -1;
    ++at;
  }
  const std::optional<std::int64_t> octave = num::whole(word.substr(at));
  if (!octave || *octave > kOctaveLimit || *octave < -kOctaveLimit) return std::nullopt;
  return double(12 * (int(*octave) + 1) + semitone);
}

bool sharp_may_follow(std::string_view word) {
  return (word.size() == 1 || (word.size() == 2 && word[1] == '#')) && letter_index(word[0]) >= 0;
}

bool looks_like_note(std::string_view word) {
  return !word.empty() && ((word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= 'a' && word[0] <= 'z'));
}

}  // namespace trackmake
