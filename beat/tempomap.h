#pragma once
// tempomap: integrates a tempo file into a beat track.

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

}  // namespace tempomap
