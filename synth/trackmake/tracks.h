#pragma once
// From breakpoints to the float32 control tracks of a project.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "synth/trackmake/score.h"

namespace trackmake {

// The most samples a project may hold: the generator's WAV must keep its
// RIFF size (2 bytes per sample + 36) within 32 bits.
constexpr std::int64_t kMaxSamples = 2147483629;

// Samples written per block, so that any length of project needs the same
// small memory.
constexpr std::size_t kBlockSamples = 65536;

// Rates at or above this would overflow the doubled rate in a WAV header.
constexpr double kRateLimit = 1073741824.0;

// The value of a track the score does not give: a plain sung "ah" with a
// gentle vibrato. Formant radii follow from fixed bandwidths, so the vowel
// sounds the same at every sample rate. The level A is not constant: see
// default_level.
double default_value(std::size_t track, double srate);

// The level in dB of a score without an A track, at note number `note`.
// The radiation filter differentiates the glottal pulse, so the voice grows
// by 6 dB per octave of pitch and falls by 6 dB per doubling of the sample
// rate; this level undoes both, keeping a plain "ah" loud at every note and
// rate without wrapping the generator's 16-bit samples.
double default_level(double note, double srate);

// Formant bandwidths in Hz behind the default radii exp(-pi * B / srate).
constexpr double kDefaultBandwidths[5] = {110.0, 120.0, 150.0, 200.0, 250.0};

// The breakpoints of a track: the score's own, or one holding the default.
// A default level has a breakpoint at every breakpoint of the pitch track.
std::vector<Breakpoint> breakpoints(const Score& score, std::size_t track, double srate);

// round(length * srate), or nothing if that passes kMaxSamples.
std::optional<std::int64_t> sample_count(double length, double srate);

// Linear interpolation between breakpoints, holding the first value before
// the first time and the last after the last. Walks forward through the
// segments, so rising times cost one step each.
class Interpolator {
 public:
  explicit Interpolator(const std::vector<Breakpoint>& points) : points_(points) {}
  double at(double t);

 private:
  const std::vector<Breakpoint>& points_;
  std::size_t segment_ = 0;
};

// Values of samples first .. first + count - 1; sample k lies at k / srate.
void fill_block(Interpolator& track, double srate, std::int64_t first, float* out,
                std::size_t count);

enum class WriteResult { kOk, kCannotCreate, kWriteFailed };

// Writes `samples` values of one track to `path`, block by block.
WriteResult write_track(const std::string& path, const std::vector<Breakpoint>& points,
                        double srate, std::int64_t samples);

}  // namespace trackmake
