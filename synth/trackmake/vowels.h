#pragma once
// The built-in vowels of the score's `vowel` line: five formant frequencies
// and bandwidths per vowel and voice type. Where the figures come from is
// told in this folder's README.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace trackmake {

enum class VoiceType { kMale, kFemale, kChild };

// "male", "female", "child".
std::optional<VoiceType> voice_type(std::string_view word);

constexpr std::size_t kVowelCount = 10;

// The vowels' names, in the order of the table: i I E ae a O U u V 3r.
extern const std::array<std::string_view, kVowelCount> kVowelNames;

std::optional<std::size_t> vowel_index(std::string_view name);

struct Formants {
  std::array<double, 5> frequency;  // Hz, formants 1 to 5
  std::array<double, 5> bandwidth;  // Hz
};

Formants vowel_formants(std::size_t vowel, VoiceType voice);

}  // namespace trackmake
