#pragma once
// Note names in scientific pitch notation as note numbers of the "N" track.

#include <optional>
#include <string_view>

namespace trackmake {

// "C4" = 60, "A4" = 69 (440 Hz), "A3" = 57, "C#4" = "Db4" = 61, "C-1" = 0:
// an upper-case letter A to G, an optional '#' or 'b', a whole octave.
// Nothing for any other word.
std::optional<double> note_number(std::string_view word);

}  // namespace trackmake
