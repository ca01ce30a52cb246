#pragma once
// The voice itself: the per-sample formulas of the tracks' values, the
// glottal pulse, the radiation filter and the five formant resonators, and
// the jitter draw that delays each pitch period. The filter coefficients
// are computed apart from the filter steps, so that the renderer can
// compute a whole chunk of them ahead on several threads and keep only the
// state recurrences sequential.
//
// Every formula has its one home here: the plain per-sample model
// (synth/plain_model.h) and the renderer's paths all call these, so they
// evaluate each one in the same order and give the same bits.

#include <array>
#include <cmath>

#include "synth/random_source.h"

namespace synth {

// The generator's 2 pi. It is not the nearest double to 2 pi, and every
// phase and filter computation must use this same value to stay bit-exact.
constexpr double kTwoPi = 6.2831853071759465;

// 440 times kTwoPi: the phase step of note 69 before division by the rate.
constexpr double kA440 = 2764.6015351574165;

// The library calls of the formulas below, each named once: the cached
// and batched paths make these calls apart from the arguments that lead up
// to them, the plain model through the whole formulas.
inline double cosine(double x) { return std::cos(x); }
inline double ten_to(double x) { return std::pow(10.0, x); }
inline double two_to(double x) { return std::pow(2.0, x); }

// Advances a phase (the LFO's or the pitch's) by `step`, taking 2 pi off
// once where it passes 2 pi; answers whether it did, which for the pitch
// starts a new period.
inline bool advance(double& phase, double step) {
  phase += step;
  if (!(phase > kTwoPi)) return false;
  phase -= kTwoPi;
  return true;
}

// The LFO phase step of a modulator at `lf` Hz.
inline double lfo_step(float lf, double srate) { return double(lf) * kTwoPi / srate; }

// The LFO value v in [0, 1] (for a finite phase) from the cosine of the
// phase.
inline double lfo_value(double cos_phase) { return (1 - cos_phase) / 2; }

// The LFO value v at LFO phase `phase`.
inline double lfo_value_at(double phase) { return lfo_value(cosine(phase)); }

// A formant's centre frequency: `zf` Hz lowered towards `zf` times `zm` as
// the modulator's value v rises to 1.
inline double formant_frequency(float zf, float zm, double v) {
  return double(zf) * (1 - (1 - double(zm)) * v);
}

// The power of ten of the level L (from the "A" track, dB).
inline double level_exponent(float a) { return double(a) / 20; }

// The level L from the "A" track.
inline double level_factor(float a) { return ten_to(level_exponent(a)); }

// The power of ten of the level modulation factor M.
inline double modulation_exponent(double v, float am) { return -v * double(am) / 20; }

// The level modulation factor M.
inline double modulation_factor(double v, float am) { return ten_to(modulation_exponent(v, am)); }

// The power of two of the pitch phase step: note `n` lowered by `fm` cents
// at the modulator's peak; the air build's pitch has no modulation.
inline double pitch_exponent(double n, double fm, double v, bool air) {
  return air ? (n - 69) / 12 : (n - 69 - fm * v / 100) / 12;
}

// The pitch phase step from 2 to the pitch exponent.
inline double pitch_step(double power, double srate) { return kA440 * power / srate; }

// The pitch phase step of note `n` (as for `pitch_exponent`).
inline double phase_step(double n, double fm, double v, bool air, double srate) {
  return pitch_step(two_to(pitch_exponent(n, fm, v, air)), srate);
}

// The factor that turns the last resonator's output into the sample value,
// from the level L and the modulation factor M. The air build applies L to
// the pulse alone, not to the noise.
inline double sample_scale(double gain, double level, double m, bool air) {
  return air ? gain * 32767.0 * m : gain * 32767.0 * level * m;
}

// The air build's noise value of a sample: `fm` per cent of the random
// source's draw `r`.
inline double noise_value(float fm, double r) { return double(fm) / 100 * r / kRandomScale; }

// The smoothed noise that joins the pulse: the mean of this sample's noise
// value and the last one's.
inline double breath(double last, double now) { return (last + now) / 2; }

// Coefficients of a pole pair (resonator) or zero pair (radiation filter)
// of `radius` at `freq` Hz: p = 2 radius cos(w), q = radius^2.
struct Pair {
  double p;
  double q;
};

// `cos_w` is cos(freq * kTwoPi / srate), taken by the caller so that it can
// skip the call when w repeats.
inline Pair pair_from_cos(double radius, double cos_w) {
  return {2 * radius * cos_w, radius * radius};
}

// The angle whose cosine `pair_from_cos` needs.
inline double pair_angle(double freq, double srate) { return freq * kTwoPi / srate; }

inline Pair pair(double radius, double freq, double srate) {
  return pair_from_cos(radius, cosine(pair_angle(freq, srate)));
}

// The angle of a formant's pair (its centre frequency as for
// `formant_frequency`).
inline double formant_angle(float zf, float zm, double v, double srate) {
  return pair_angle(formant_frequency(zf, zm, v), srate);
}

// The radiation filter's fixed pair: radius 0.95 at 0 Hz.
Pair radiation_pair(double srate);

struct FilterState {
  double s1 = 0;  // most recent state value
  double s2 = 0;  // the one before s1
};

// One step of the radiation filter (a zero pair).
inline double zero(FilterState& f, Pair c, double x) {
  // The state shifts before the output is formed, so the filter spans the
  // current and the previous input only.
  f.s2 = f.s1;
  f.s1 = x;
  const double y = x - c.p * f.s1 + c.q * f.s2;
  return 8.0 * y;
}

// A resonator's gain from its pair's p and q (or from vectors of them):
// unit at 0 Hz whatever the radius and frequency.
template <class T>
inline T unit_gain(T p, T q) {
  return 1.0 - p + q;
}

// One step of a formant resonator (a pole pair).
inline double pole(FilterState& f, Pair c, double x) {
  const double y = x + c.p * f.s1 - c.q * f.s2;
  f.s2 = f.s1;
  f.s1 = y;
  return unit_gain(c.p, c.q) * y;
}

double aslope(double t);
double dslope(double t);

// Closing duration of the pulse as a fraction of the period for closing
// parameter E; not a number for a negative E.
double closing(double E);

// The time within the period at which the pulse is taken: `phase` as a
// fraction of the period, delayed by `jitter` times the period's draw
// `ran1`.
inline double pulse_time(double phase, double jitter, double ran1) {
  return phase / kTwoPi - jitter * ran1;
}

// The glottal pulse at period time `t`, closing over `d` of the period.
double pulse_at(double t, double d);

// The glottal pulse at `phase`, closing over `d` of the period, delayed by
// `jitter` times the period's draw `ran1`.
inline double pulse(double phase, double d, double jitter, double ran1) {
  return pulse_at(pulse_time(phase, jitter, ran1), d);
}

// What the excitation stage carries from sample to sample: the pitch phase
// and the random draws. The renderer may run that stage on one thread
// while another runs the filters, which touch only the FilterStates: the
// two are kept apart so that no state is written by both.
struct ExcitationState {
  double phase = 0.0;  // pitch phase
  double ran1 = 0.0;   // this period's jitter draw, in [0, 1]
  double hp = 0.0;     // previous sample's noise value (air build)
  RandomSource rng;
};

// The filters' states: record 0 the radiation filter, 1..5 the formants.
using FilterStates = std::array<FilterState, 6>;

// A new jitter draw; it consumes two values of the random source.
void cbtask(ExcitationState& excitation);

// The excitation of the first sample: phase 0, first jitter draw taken.
ExcitationState start_excitation();

}  // namespace synth
