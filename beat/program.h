#pragma once
// The sample-rate argument of both beat programs.

#include <optional>
#include <string>

namespace beat {

constexpr double kDefaultRate = 44100.0;

// The rate an optional argument gives: 44100 when there is no argument or it
// holds no number. Nothing when the number is not finite, not above zero,
// or so small that it rounds to no samples a second (its times in seconds
// would come out infinite), since no track can be made or read at such a
// rate.
std::optional<double> sample_rate(const char* arg);

// The line that refuses an argument to which sample_rate gives nothing.
std::string rate_refusal(const char* arg);

}  // namespace beat
