// trackmake's score: the parser over any bytes, fed in pieces of any size,
// then the interpolation of every track of a score it accepts over a bounded
// stretch of samples, literal and as the singer's tracks.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/input.h"
#include "synth/trackmake/score.h"
#include "synth/trackmake/singer.h"
#include "synth/trackmake/track_values.h"

namespace {

// Bounds both the block on the stack and the work done per track, however long a score claims to
// be.
constexpr std::size_t kMaxSamples = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::size_t piece = 1 + in.take<std::uint8_t>() % 64;
  const std::string text = in.rest();

  // The refusal's line, or nothing for a score accepted.
  auto parse = [&](std::size_t size_of_piece, trackmake::Score& score) -> std::optional<std::string> {
    try {
      trackmake::ScoreParser parser("s.score", 5);
      for (std::size_t at = 0; at < text.size(); at += size_of_piece)
        parser.feed(std::string_view(text).substr(at, size_of_piece));
      score = parser.finish();
    } catch (const program::Refusal& r) {
      fuzz::require(!r.line.empty(), "a refusal carries its message");
      return r.line;
    }
    return std::nullopt;
  };
  trackmake::Score score, whole;
  const auto refused = parse(piece, score);
  fuzz::require(refused == parse(text.size() + 1, whole), "the pieces a score arrives in do not matter");
  if (refused) return 0;

  const double srate = 44100.0;
  const auto samples = trackmake::sample_count(score.length, srate);
  if (!samples) return 0;
  const std::size_t count = std::size_t(std::min<std::int64_t>(*samples, kMaxSamples));
  float block[kMaxSamples];
  const trackmake::ProjectPlan plan = trackmake::plan_project(score, srate);
  for (std::size_t t = 0; t < trackmake::kTrackCount; ++t) {
    trackmake::TrackValues track(plan[t], srate);
    track.fill(0, block, count);
    for (std::size_t i = 0; i < count; ++i)
      fuzz::require(std::isfinite(block[i]), "an accepted score gives finite track values");
  }
  // The singer's tracks of any accepted score are planned and filled for
  // both builds without a fault; extreme values may reach a float's ends.
  for (const trackmake::Build build : {trackmake::Build::kVoiced, trackmake::Build::kAir}) {
    const trackmake::SungPlan sung = trackmake::sung_plan(score, srate, build);
    for (std::size_t t = 0; t < trackmake::kTrackCount; ++t) {
      trackmake::TrackValues track(sung.tracks[t], srate);
      track.fill(0, block, count);
    }
  }
  return 0;
}
