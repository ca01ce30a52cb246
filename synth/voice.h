#pragma once
// The voice itself: the glottal pulse, the radiation filter and the five
// formant resonators, and the jitter draw that delays each pitch period.
// All state sits in `Voice`, so a test can build one and drive it alone.

#include <array>

#include "synth/random_source.h"

namespace synth {

// The generator's 2 pi. It is not the nearest double to 2 pi, and every
// phase and filter computation must use this same value to stay bit-exact.
constexpr double kTwoPi = 6.2831853071759465;

// 440 times kTwoPi: the phase step of note 69 before division by the rate.
constexpr double kA440 = 2764.6015351574165;

// One record of `z`: record 0 is the radiation filter (a zero pair), records
// 1 to 5 the formant resonators (pole pairs).
struct Filter {
  double radius;
  double freq;
  double s1;  // most recent state value
  double s2;  // the one before s1
};

struct Voice {
  std::array<Filter, 6> z{};
  double ran1 = 0.0;  // this period's jitter draw, in [0, 1]
  double hp = 0.0;    // previous sample's noise value (noise-excited build)
  RandomSource rng;
};

double aslope(double t);
double dslope(double t);

double zero(Filter& f, double x, double srate);
double pole(Filter& f, double x, double srate);

// A new jitter draw; it consumes two values of the random source.
void cbtask(Voice& voice);

// A voice ready for the first sample: first jitter draw taken, radiation
// record set, all filter states cleared.
Voice start_voice();

// The glottal pulse at `phase`, delayed by up to `jitter` of a period.
double pulse(double phase, double E, double jitter, double ran1);

// One voice sample: pulse, radiation filter, resonators 1 to 5.
double osc(Voice& voice, double phase, double E, double jitter, double srate);

// The noise-excited sample: the pulse scaled by `level` plus smoothed noise
// of up to noise/100, drawn from the same source as the jitter.
double osc(Voice& voice, double phase, double level, double E, double noise, double jitter,
           double srate);

}  // namespace synth
