#pragma once
// Words to phonemes through espeak-ng's library (its American English
// voice), its phonemes then named in ARPAbet, the names of the phoneme
// table: the library's pronouncing rules and dictionary, not rules of our
// own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trackmake {

// The ARPAbet phonemes of `word` (vowels with their stress digit, as in
// "AH0"), or nothing where the word holds other than letters of the Latin
// alphabets and apostrophes, the library cannot start (its data missing), or it gives a
// phoneme with no ARPAbet name. Safe to call from any thread: the library
// is used one call at a time.
std::optional<std::vector<std::string>> spell(std::string_view word);

// Why `word` cannot be spelled, in words for a refusal, where its writing
// says: digits, a bracket that does not enclose it, letters of another
// script; empty otherwise.
std::string unspeakable_reason(std::string_view word);

// Whether espeak-ng's library has started (its data found).
bool spelling_ready();

// espeak-ng's ASCII phoneme names of `word`, separated by '.', as the
// library gives them (empty where it cannot start): what `spell` reads.
std::string library_phonemes(std::string_view word);

}  // namespace trackmake
