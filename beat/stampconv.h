#pragma once
// stampconv: replaces beat stamps in fixed columns of a text file by the
// times at which a beat track reaches them.

#include "beat/stamps.h"

namespace stampconv {

enum class Status {
  kOk = 0,
  kUsage = 1,
  kSourceFile = 2,   // cannot be opened
  kTargetFile = 3,   // cannot be created, or is an input
  kBeatFile = 4,     // cannot be opened
  kBadArgument = 5,  // a column or the sample rate
  kWriteFailed = 6,  // the target or the count
  kReadFailed = 7,   // the source or the beat track
  kOutOfMemory = 8,
};

inline constexpr const char* kOutOfMemoryLine = "Not enough memory.";

int run(int argc, const char* const* argv);

// The same program with stamps read and times written by `format`: with the
// plain twins, the yardstick of bench/beat.sh.
int run_with(int argc, const char* const* argv, const beat::StampFormat& format);

}  // namespace stampconv
