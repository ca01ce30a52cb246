#pragma once
// From a score to the values of the 17 control tracks of a project, for any
// range of samples: what trackmake writes to the track files and what sing
// hands to the generator block by block.

#include <array>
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

// The value of a track the score does not give, as synth::kControlTracks
// declares it: a plain sung "ah" with a gentle vibrato. Formant radii
// follow from fixed bandwidths, so the vowel sounds the same at every
// sample rate. The level A is not constant: see default_level.
double default_value(std::size_t track, double srate);

// The pole radius of a formant of `bandwidth` Hz: exp(-pi * B / srate).
double bandwidth_radius(double bandwidth, double srate);

// The level in dB of a score without an A track, at note number `note`.
// The radiation filter differentiates the glottal pulse, so the voice grows
// by 6 dB per octave of pitch and falls by 6 dB per doubling of the sample
// rate; this level undoes both, keeping a plain "ah" loud at every note and
// rate without wrapping the generator's 16-bit samples.
double default_level(double note, double srate);

// How much lower the default level is under a vowel line: the vowels'
// narrower bandwidths ring louder than the default "ah", and this keeps
// every vowel of every voice below full scale at every note from 40 to 86.
constexpr double kVowelHeadroom = 6.0;

// The breakpoints of a track as the score gives them, or one holding the
// default. A default level has a breakpoint at every breakpoint of the pitch
// track. A radius the score gives as bandwidths is in `TrackPlan`.
std::vector<Breakpoint> breakpoints(const Score& score, std::size_t track, double srate);

// How one track's values arise: linear between breakpoints, and for a
// radius given as bandwidths B, exp(-pi * B / srate) of the interpolated B.
struct TrackPlan {
  std::vector<Breakpoint> points;
  bool bandwidth = false;
};

using ProjectPlan = std::array<TrackPlan, kTrackCount>;

ProjectPlan plan_project(const Score& score, double srate);

// The noise of a score's consonants as a project of its own for the air
// build: its FM track the noise, its formants those that shape it (kept
// below half the rate), its pulse silent. The noise follows the vowels'
// level, and is scaled by what its resonances pass, so that its
// amplitude against the vowel is the one the phoneme table gives at every
// place and rate.
ProjectPlan plan_noise(const Score& score, double srate);

// The RMS gain of the air build's noise path (the averaging of two draws,
// the radiation filter and five resonators at `frequency` with
// `bandwidth`, Hz) for white noise, at `srate`.
double noise_gain(const std::array<double, 5>& frequency, const std::array<double, 5>& bandwidth, double srate);

// The level in dB of the noise project: low enough that its pulse adds
// nothing to a 16-bit sample.
constexpr double kSilentPulse = -300.0;

// round(length * srate), or nothing if that passes kMaxSamples.
std::optional<std::int64_t> sample_count(double length, double srate);

// The warnings of a project, one line each: formants, and the note's
// fundamental, that reach half the rate or more between sample 0 and the
// end fold back.
std::vector<std::string> warnings(const ProjectPlan& plan, double length, double srate);

// Linear interpolation between breakpoints, holding the first value before
// the first time and the last after the last. Walks forward through the
// segments, so rising times cost one step each.
class Interpolator {
 public:
  explicit Interpolator(const std::vector<Breakpoint>& points) : points_(points) {}
  double at(double t);

  // The stretch of the track that `at(t)` found t in: up to `until` (and at
  // `until` too where `inclusive`), the value either holding still or
  // moving on the segment from `a` to `b`.
  struct Piece {
    double until;
    bool inclusive;
    bool still;
    Breakpoint a, b;
  };
  Piece piece(double t) const;

 private:
  const std::vector<Breakpoint>& points_;
  std::size_t segment_ = 0;
};

// Values of samples first .. first + count - 1; sample k lies at k / srate.
void fill_block(Interpolator& track, double srate, std::int64_t first, float* out,
                std::size_t count);

// One track's values, range by range; ranges that follow each other cost
// one step per sample. Each reader of a track holds one of its own.
class TrackValues {
 public:
  TrackValues(const TrackPlan& plan, double srate);
  void fill(std::int64_t first, float* out, std::size_t count);

 private:
  const TrackPlan& plan_;
  double srate_;
  Interpolator track_;
  double last_bandwidth_ = 0;
  float last_radius_ = 0;
  bool have_last_ = false;
};

}  // namespace trackmake
