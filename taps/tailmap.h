#pragma once
// tailmap <outputfile>: writes the tap list of the diffuse tail.

#include "common/program.h"
#include "taps/tap_list.h"

namespace tailmap {

enum class Status {
  kOk = 0,
  kUsage = 1,
  kCannotOpen = 2,
  kCannotWrite = 3,
  kOutOfMemory = 4,
};

inline constexpr const char* kOutOfMemoryLine = taps::kWriteOutOfMemoryLine;

int run(int argc, const char* const* argv);

}  // namespace tailmap
