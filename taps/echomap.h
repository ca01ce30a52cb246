#pragma once
// echomap <outputfile> <distance_meters> <direction_rad> <srcatten_dB>:
// writes the tap list of the direct sound and the first reflections of one
// source in the fixed room.

#include "common/program.h"
#include "taps/echo.h"
#include "taps/tap_list.h"

namespace echomap {

enum class Status {
  kOk = 0,
  kUsage = 1,
  kCannotOpen = 2,
  kBadDistance = 3,
  kBadDirection = 4,
  kBadAttenuation = 5,
  kUnusableTap = 6,
  kCannotWrite = 7,
  kOutOfMemory = 8,
};

inline constexpr const char* kOutOfMemoryLine = taps::kWriteOutOfMemoryLine;

// The taps of the three number arguments as given, or the refusal of the
// first that is no usable number, or of a tap that has no usable delay and
// gain. Every check comes before the output is created, so a refused run
// leaves an existing file as it was.
program::Checked<taps::TapTable> checked_taps(const char* distance, const char* direction,
                                              const char* attenuation);

int run(int argc, const char* const* argv);

}  // namespace echomap
