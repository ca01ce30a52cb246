#pragma once
// The trackmake program as a function of its arguments, so that the tests
// can run it without a process of its own.

#include <string>
#include <vector>

namespace trackmake {

// Exit statuses.
constexpr int kUsage = 1;
constexpr int kCannotOpenScore = 2;
constexpr int kCannotCreateTrack = 3;
constexpr int kCannotWriteTrack = 4;
constexpr int kBadScore = 5;
constexpr int kBadArgument = 6;
constexpr int kOutOfMemory = 7;

// args are the command-line arguments after the program name.
int run(const std::vector<std::string>& args);

}  // namespace trackmake
