#pragma once
// The singer's tracks: what trackmake and sing hand the generator unless the
// score says `literal`. The generator's own controls are raw: its vibrato
// only lowers the pitch, its level is the pulse's and ignores the filters,
// a track may step in one sample, and larynth_air's noise ignores the level
// and the rate. This step turns a score into tracks that sound as a singer
// would: the vibrato centred on the written note, every note and vowel
// equally loud, glides instead of steps, a fade at both ends, and breath in
// a fixed balance with the voice. Where each figure comes from is told in
// this folder's README.

#include <string>
#include <vector>

#include "synth/trackmake/score.h"
#include "synth/trackmake/track_values.h"

namespace trackmake {

// Which generator build the tracks are for: larynth and larynth_fine read
// FM as the vibrato depth, larynth_air as its breath noise.
enum class Build { kVoiced, kAir };

// Changes of any track are glided over this many seconds at least.
constexpr double kGlide = 0.08;
// The fade in at the start and out at the end.
constexpr double kFade = 0.01;
// The level in dB below which the fades start and end.
constexpr double kFadeFloor = -120.0;
// The loudness of every note and vowel with the level line at 0 dB: the rms
// of the steady voice, in dB of full scale.
constexpr double kVoiceRms = -18.0;
// The breath of the air build where the score has no breath line: the
// noise's rms in per cent of the voice's.
constexpr double kDefaultBreath = 30.0;
// What a score's level and breath lines accept.
constexpr double kLowestLevel = -120.0, kHighestLevel = 20.0;
constexpr double kMostBreath = 100.0;

// The tracks of a score for `build`, with a warning line (for standard
// error) for each stretch where the score's own level would take the
// steady voice beyond the 16-bit range.
struct SungPlan {
  ProjectPlan tracks;
  std::vector<std::string> wrap_warnings;
};

SungPlan sung_plan(const Score& score, double srate, Build build);

// Whether the track bends at breakpoint i (changes its slope there): where
// a glide has work to do.
bool bends(const std::vector<Breakpoint>& points, std::size_t i);

// The track glided over `width` seconds: each value the mean of the track
// over the `width` around it weighted by a triangle, sampled finely where
// that mean curves.
std::vector<Breakpoint> glided(const std::vector<Breakpoint>& points, double width);

// How much wider a formant's bandwidth is at fundamental `f0` Hz than in
// speech.
double bandwidth_factor(double f0);

}  // namespace trackmake
