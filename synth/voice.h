#pragma once
// The voice itself: the glottal pulse, the radiation filter and the five
// formant resonators, and the jitter draw that delays each pitch period.
// The filter coefficients are computed apart from the filter steps, so that
// the renderer can compute a whole chunk of them ahead on several threads
// and keep only the state recurrences sequential.

#include <array>

#include "synth/random_source.h"

namespace synth {

// The generator's 2 pi. It is not the nearest double to 2 pi, and every
// phase and filter computation must use this same value to stay bit-exact.
constexpr double kTwoPi = 6.2831853071759465;

// 440 times kTwoPi: the phase step of note 69 before division by the rate.
constexpr double kA440 = 2764.6015351574165;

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

Pair pair(double radius, double freq, double srate);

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

// One step of a formant resonator (a pole pair).
inline double pole(FilterState& f, Pair c, double x) {
  const double y = x + c.p * f.s1 - c.q * f.s2;
  f.s2 = f.s1;
  f.s1 = y;
  // Unit gain at 0 Hz whatever the radius and frequency.
  return (1 - c.p + c.q) * y;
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

struct Voice {
  std::array<FilterState, 6> z{};  // record 0: radiation filter; 1..5: formants
  double ran1 = 0.0;               // this period's jitter draw, in [0, 1]
  double hp = 0.0;                 // previous sample's noise value (noise-excited build)
  RandomSource rng;
};

// A new jitter draw; it consumes two values of the random source.
void cbtask(Voice& voice);

// A voice ready for the first sample: first jitter draw taken, all filter
// states cleared.
Voice start_voice();

}  // namespace synth
