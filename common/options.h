#pragma once
// Command-line options that more than one program takes.

#include <optional>
#include <string_view>

namespace options {

// Reads a leading "-g <gain_dB>" at argv[i], if there is one, into `db`
// and moves `i` past it. Answers the status of a refusal, already reported:
// 1 with `usage` when the gain is missing, `bad_gain` with the suite's
// message when it is no gain from -1000 to 1000 dB.
std::optional<int> gain(int argc, const char* const* argv, int& i, std::optional<double>& db,
                        std::string_view usage, int bad_gain);

}  // namespace options
