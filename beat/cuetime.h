#pragma once
// cuetime: writes a cue file with the beat position at the start of each
// line replaced by the exact time at which the tempo file reaches it, in
// seconds or as a sample number.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "beat/tempo_model.h"
#include "common/program.h"

namespace cuetime {

enum class Status {
  kOk = 0,
  kUsage = 1,        // operands, or an unknown option
  kTempoFile = 2,    // cannot be opened
  kCueFile = 3,      // cannot be opened
  kOutFile = 4,      // cannot be created, or is an input
  kBadTempo = 5,     // a tempo file that gives no times
  kBadCue = 6,       // a cue line without a beat position
  kBadRate = 7,
  kWriteFailed = 8,
  kReadFailed = 9,
  kOutOfMemory = 10,
};

inline constexpr const char* kOutOfMemoryLine = "Not enough memory for the cue file.";

// The tempo model of a tempo file, read as tempomap reads it. Refusals
// name the file by `path` and the line as `<path>:<line>: <what>`.
program::Checked<beat::TempoModel> read_tempo(std::FILE* f, const std::string& path);

// The cue file's text with each beat position replaced: by its time in
// seconds with six decimals, or, given a `rate`, by its sample number.
// Blank lines and "#" lines are copied as they are.
program::Checked<std::string> convert_cues(const beat::TempoModel& model, std::string_view text,
                                           const std::string& path, std::optional<double> rate);

int run(int argc, const char* const* argv);

}  // namespace cuetime
