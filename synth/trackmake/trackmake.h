#pragma once
// trackmake: a text score to the 17 control tracks of a project.

#include <string>
#include <vector>

#include "common/cli.h"
#include "common/program.h"
#include "synth/trackmake/score.h"
#include "synth/trackmake/singer.h"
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

// What trackmake appends to the project tag for the noise of the lyrics'
// consonants, the project larynth_air renders.
inline constexpr const char* kNoiseSuffix = "_noise";

// A score read, checked and planned at a rate: what both trackmake and sing
// make of their score argument.
struct ScoreProject {
  ProjectPlan plan;
  std::int64_t samples = 0;
  double srate = 0;
  std::vector<std::string> warnings;
  std::vector<std::string> level_warnings;  // for standard error
  // The noise of the lyrics' consonants, for the air build, where any
  // sounds (track_values.h, plan_noise).
  std::optional<ProjectPlan> noise;
};

// Who renders the tracks: trackmake's tracks are for larynth_air where the
// score has a breath line and for larynth or larynth_fine otherwise; sing
// knows its build.
enum class Renderer { kTrackFiles, kVoiced, kAir };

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

// What the options say of a score imported from MusicXML or MIDI
// (synth/import/derive.h), and the statuses of a derived score that cannot
// be written.
struct ImportOptions {
  std::string part;         // --part: the part or track by name or number
  std::string write_score;  // --write-score: where the derived score goes
  int cannot_create = 0;
  int cannot_write = 0;
};

// The options of trackmake and sing for imported scores, and their values.
extern const std::vector<cli::Option> kImportOptions;
program::Checked<ImportOptions> import_options(const cli::Command& command, const std::string& score_path,
                                               int usage, int cannot_create, int cannot_write);

// Reads and checks the score at `path` and plans its tracks for
// `renderer`; throws the refusal of a fault.
// `tag`, if not empty, is the project whose track files the score must not
// be (trackmake's kScoreIsTrack).
// A MusicXML or MIDI file (by its extension) is read as the score it
// derives, which `import` may have written out.
ScoreProject read_project(const std::string& path, double srate, const std::string& tag,
                          const ScoreStatuses& statuses, Renderer renderer, const ImportOptions& import = {});

// The level warnings on standard error, one line each.
void print_level_warnings(const ScoreProject& project);

}  // namespace trackmake
