#include "synth/trackmake/notes.h"

#include "common/numbers.h"

namespace trackmake {

namespace {

// Semitones of C D E F G A B above C.
constexpr int kLetterSemitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G

// Octaves this far out already give note numbers no float track holds in
// tune; refusing them keeps the arithmetic in whole numbers.
constexpr long long kOctaveLimit = 100000;

}  // namespace

std::optional<double> note_number(std::string_view word) {
  if (word.empty() || word[0] < 'A' || word[0] > 'G') return std::nullopt;
  int semitone = kLetterSemitones[word[0] - 'A'];
  std::size_t at = 1;
  if (at < word.size() && (word[at] == '#' || word[at] == 'b')) {
    semitone += word[at] == '#' ? 1 : -1;
    ++at;
  }
  const std::optional<std::int64_t> octave = num::whole(word.substr(at));
  if (!octave || *octave > kOctaveLimit || *octave < -kOctaveLimit) return std::nullopt;
  return double(12 * (int(*octave) + 1) + semitone);
}

}  // namespace trackmake
