#pragma once
// trackmake: a text score to the 17 control tracks of a project.

#include <string>

#include "common/program.h"
#include "synth/trackmake/score.h"
#include "synth/trackmake/track_values.h"

namespace trackmake {

enum class Status {
  kDone = 0,
  kUsage = 1,
  kCannotOpenScore = 2,
  kCannotCreateTrack = 3,
  kCannotWriteTrack = 4,
  kBadScore = 5,
  kBadArgument = 6,
  kOutOfMemory = 7,
  kScoreIsTrack = 8,
};

inline const program::Refusal kOutOfMemoryRefusal{Status::kOutOfMemory,
                                                  "Out of memory while reading the score"};

int run(int argc, const char* const* argv);

// A score read, checked and planned at a rate: what both trackmake and sing
// make of their score argument.
struct ScoreProject {
  ProjectPlan plan;
  std::int64_t samples = 0;
  double srate = 0;
  std::vector<std::string> warnings;
};

// The project's warnings as they are printed: each on a line of its own.
std::string warning_text(const ScoreProject& project);

// The sample rate argument: the whole argument one number, from 1 (below it
// the WAV header would say 0 Hz) and below synth::kRateLimit.
program::Checked<double> read_rate(const std::string& text, int status);

// The statuses a program ends with for the faults of its score argument.
struct ScoreStatuses {
  int cannot_read;  // the score cannot be opened or read
  int malformed;    // a malformed score
};

// Reads and checks the score at `path`; throws the refusal of a fault.
// `tag`, if not empty, is the project whose track files the score must not
// be (trackmake's kScoreIsTrack).
ScoreProject read_project(const std::string& path, double srate, const std::string& tag,
                          const ScoreStatuses& statuses);

}  // namespace trackmake
