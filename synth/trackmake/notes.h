#pragma once
// Note names in scientific pitch notation as note numbers of the "N" track.

#include <optional>
#include <string_view>

namespace trackmake {

// The forms note_number takes, as a refusal names them.
inline constexpr const char* kNoteForms =
    "note names are A-G (or a-g) with # or b (## or bb) and an octave: C4, F#3, Bb2, c##4";

// "C4" = 60, "A4" = 69 (440 Hz), "A3" = 57, "C#4" = "Db4" = 61, "C-1" = 0,
// "C##4" = "D4", "Dbb4" = "C4": a letter A to G in either case, an
// optional '#', '##', 'b' or 'bb', a whole octave. Nothing for any other
// word.
std::optional<double> note_number(std::string_view word);

// Whether `word` is the start of a note name that a '#' may continue ("C",
// "c#"): there the '#' is a sharp, not a comment.
bool sharp_may_follow(std::string_view word);

// Whether `word` begins with a letter, as a note name does: on the pitch
// track such a word that is no number is best refused with kNoteForms.
bool looks_like_note(std::string_view word);

}  // namespace trackmake
