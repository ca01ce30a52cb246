/*
 * Computes control tracks from breakpoints and writes them out as floats. The points are the
 * score's own or a default, and write_track moves an Interpolator along them block by block. The
 * interpolator keeps its segment between calls, so each block resumes the search where the
 * previous one stopped.
 */
#include "synth/trackmake/tracks.h"

#include <cmath>
#include <memory>

#include "common/files.h"

namespace trackmake {

namespace {

constexpr double kPi = 3.141592653589793;

// Load order N A FM AM ZM E LF, then the formants.
constexpr std::size_t kPitch = 0;
constexpr std::size_t kLevel = 1;

// Load order N A FM AM ZM E LF, then the formants; A is default_level.
constexpr double kDefaultControls[7] = {57.0, 0.0, 15.0, 0.0, 1.0, 0.5, 5.5};
constexpr double kDefaultFormants[5] = {730.0, 1090.0, 2440.0, 3400.0, 4500.0};

}  // namespace

double default_level(double note, double srate) {
  // Note 69 at 88200 Hz gives -12 + 6.02 - 6 = -11.98 dB.
  return -12.0 + 20.0 * std::log10(srate / 44100.0) - 0.5 * (note - 57.0);
}

double default_value(std::size_t track, double srate) {
  if (track == kLevel) return default_level(kDefaultControls[kPitch], srate);
  if (track < 7) return kDefaultControls[track];
  // From 7 on, radius and frequency alternate: track 9 is the radius for 120 Hz, track 10 the
  // frequency 1090 Hz.
  const std::size_t formant = (track - 7) / 2;
  const bool is_radius = (track - 7) % 2 == 0;
  if (is_radius) return std::exp(-kPi * kDefaultBandwidths[formant] / srate);
  return kDefaultFormants[formant];
}

std::vector<Breakpoint> breakpoints(const Score& score, std::size_t track, double srate) {
  if (!score.tracks[track].empty()) return score.tracks[track];
  if (track == kLevel) {
    std::vector<Breakpoint> level = breakpoints(score, kPitch, srate);
    // The level is linear in the note, so converting the breakpoints alone also gives the right
    // level between them.
    for (Breakpoint& p : level) p.value = default_level(p.value, srate);
    return level;
  }
  return {Breakpoint{0.0, default_value(track, srate)}};
}

std::optional<std::int64_t> sample_count(double length, double srate) {
  const double n = std::round(length * srate);
  // Written so that a NaN yields nothing too, before the cast to an integer.
  if (!(n <= double(kMaxSamples))) return std::nullopt;
  return std::int64_t(n);
}

double Interpolator::at(double t) {
  // Needs at least one breakpoint, or this subtraction wraps around.
  const std::size_t last = points_.size() - 1;
  if (t <= points_.front().time) return points_.front().value;
  if (t >= points_.back().time) return points_.back().value;
  while (segment_ > 0 && t < points_[segment_].time) --segment_;
  while (segment_ + 1 < last && t >= points_[segment_ + 1].time) ++segment_;
  // Here a.time <= t < b.time, so the division below is never by zero. Where two breakpoints share
  // a time, the search steps past the empty segment and the later value holds from that time on.
  const Breakpoint& a = points_[segment_];
  const Breakpoint& b = points_[segment_ + 1];
  const double f = (t - a.time) / (b.time - a.time);
  return a.value + (b.value - a.value) * f;
}

void fill_block(Interpolator& track, double srate, std::int64_t first, float* out,
                std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // Taken from the absolute sample index, so rounding does not build up and block borders leave
    // the values unchanged.
    const double t = double(first + std::int64_t(i)) / srate;
    out[i] = float(track.at(t));
  }
}

WriteResult write_track(const std::string& path, const std::vector<Breakpoint>& points,
                        double srate, std::int64_t samples) {
  files::OutFile out;
  if (!out.open(path, "wb")) return WriteResult::kCannotCreate;
  Interpolator track(points);
  const auto block = std::make_unique<float[]>(kBlockSamples);
  for (std::int64_t done = 0; done < samples && out.ok();) {
    // 70000 samples go out as blocks of 65536 and 4464.
    const std::size_t n = std::size_t(std::min<std::int64_t>(samples - done, kBlockSamples));
    fill_block(track, srate, done, block.get(), n);
    out.put_floats(block.get(), n);
    done += std::int64_t(n);
  }
  return out.close() ? WriteResult::kOk : WriteResult::kWriteFailed;
}

}  // namespace trackmake
