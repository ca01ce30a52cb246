#pragma once
// sing: a score straight to the generator's WAV, with no track files.
//
// The score's tracks are computed block by block as the generator asks for
// them (trackmake::TrackValues), so memory stays the same for any length,
// and the bytes are those that trackmake followed by larynth, larynth_fine
// or larynth_air writes for the score.

#include <array>
#include <cstdint>
#include <string>

#include "common/program.h"
#include "synth/track_source.h"
#include "synth/trackmake/trackmake.h"

namespace sing {

// sing's own statuses; the generator's (synth::Status) are mapped to them.
enum class Status {
  kDone = 0,
  kUsage = 1,
  kCannotOpenScore = 2,  // also a read error inside the score
  kCannotOpenOutput = 3,
  kCannotWrite = 4,  // the output, or standard output
  kBadScore = 5,
  kBadArgument = 6,
  kOutOfMemory = 7,
  kOutputIsScore = 8,
  kCannotRender = 9,  // the generator refused the computed tracks
};

// sing's status for the generator's status `generated`.
Status from_generator(int generated);

inline const program::Refusal kOutOfMemoryRefusal{Status::kOutOfMemory,
                                                  "Out of memory while rendering the score"};

int run(int argc, const char* const* argv);

// A planned score as a source of track values for the generator.
class ScoreSource : public synth::TrackSource {
 public:
  explicit ScoreSource(const trackmake::ScoreProject& project);

  std::uint64_t n_track_bytes() const override;
  std::uint64_t left() const override;
  int read(int track, float* values, int count) override;
  std::string track_name(int track) const override;

 private:
  const trackmake::ScoreProject& project_;
  std::array<trackmake::TrackValues, synth::kTrackCount> values_;
  std::array<std::int64_t, synth::kTrackCount> done_{};
};

}  // namespace sing
