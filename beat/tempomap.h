#pragma once
// tempomap: integrates a tempo file into a beat track.

#include "beat/beat_track.h"

namespace tempomap {

enum class Status {
  kOk = 0,
  kUsage = 1,
  kTempoFile = 1,     // the tempo file cannot be opened
  kBeatFile = 2,      // the beat file cannot be created, or is the tempo file
  kBadRate = 3,
  kBadTempoFile = 4,  // a line that is not an entry, or no entries
  kEndless = 5,       // a segment whose position stops rising
  kWriteFailed = 6,   // the beat file or the summary
  kReadFailed = 7,
  kOutOfMemory = 8,
};

inline constexpr const char* kOutOfMemoryLine = "Not enough memory for the tempo table.";

int run(int argc, const char* const* argv);

// The same program over another integration of the same values: with
// beat::integrate_plain, the yardstick of bench/beat.sh.
int run_with(int argc, const char* const* argv, beat::Integration integrate);

}  // namespace tempomap
