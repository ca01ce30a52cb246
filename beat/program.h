#pragma once
// What both beat programs do around their work: the sample-rate argument,
// files that must not be written over, and outputs that turned out bad,
// standard output among them.

#include <optional>
#include <string>

namespace beat {

constexpr double kDefaultRate = 44100.0;

// The rate an optional argument gives: 44100 when there is no argument or it
// holds no number. Nothing when the number is not finite or not above zero,
// since no track can be made or read at such a rate.
std::optional<double> sample_rate(const char* arg);

// Removes an output that could not be written completely, if it is a plain
// file: a device or other special file named as output is left alone.
void remove_incomplete(const std::string& path);

}  // namespace beat
