#pragma once
// The 17 track files of a project, written from worker threads and put in
// place together once all are complete.

#include <array>
#include <optional>
#include <string>

#include "common/files.h"
#include "common/program.h"
#include "synth/trackmake/trackmake.h"

namespace trackmake {

// Samples generated and written at a time per track, so that any length of
// project needs the same small memory.
constexpr std::size_t kBlockSamples = 65536;

// The track files `<tag>.<EXT>` of a project. `write` creates all of them
// first, in load order, and writes them to temporaries; `commit` renames
// them into place once every one is complete, so a refusal, a failure, or a
// writer destroyed before `commit` leaves the old project whole.
class ProjectWriter {
 public:
  explicit ProjectWriter(std::string tag) : tag_(std::move(tag)) {}

  // `threads` 0 means the usable cores, at most 8.
  std::optional<program::Refusal> write(const ScoreProject& project, int threads = 0);
  std::optional<program::Refusal> commit();

 private:
  std::string tag_;
  std::array<files::OutFile, kTrackCount> outs_;
};

}  // namespace trackmake
