#pragma once
// The sample-rate argument of both beat programs.

#include <optional>

namespace beat {

constexpr double kDefaultRate = 44100.0;

// The rate an optional argument gives: 44100 when there is no argument or it
// holds no number. Nothing when the number is not finite or not above zero,
// since no track can be made or read at such a rate.
std::optional<double> sample_rate(const char* arg);

}  // namespace beat
