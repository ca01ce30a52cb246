#pragma once
// Two of the voice's six filters stepped side by side, one in each lane of
// a two-double vector, so that the six states fit in six registers and the
// renderer's filter loop keeps them there.
//
// Lane-wise IEEE multiply, add and subtract give the bits of the scalar
// operations, and nothing is fused, so each lane gives exactly what `pole`
// gives. The radiation filter takes the same form with its coefficients
// negated: x + (-p) s1 - (-q) s2 is x - p s1 + q s2 to the bit for every
// finite and infinite value, since negation is exact and adding a negated
// value is subtracting it. Only the payload of a NaN could differ, and a
// NaN in the filters ends as the sample 0 whatever its payload.
//
// The vectors are the compiler's generic ones: they need no more than the
// baseline instruction set, and both compilers the project uses build them.

#include <cstring>

#include "synth/voice.h"

namespace synth::lanes {

typedef double Two __attribute__((vector_size(16)));

inline Two two(double a, double b) { return Two{a, b}; }

// A pair's p and q as one vector, {p, q}.
inline Two load(const Pair& c) {
  Two v;
  std::memcpy(&v, &c, sizeof v);
  return v;
}

// {a[0], b[0]} and {a[1], b[1]}.
inline Two lows(Two a, Two b) { return __builtin_shufflevector(a, b, 0, 2); }
inline Two highs(Two a, Two b) { return __builtin_shufflevector(a, b, 1, 3); }

// {a[1], b[0]}: the outputs of two lanes that feed the next pair of filters.
inline Two middle(Two a, Two b) { return __builtin_shufflevector(a, b, 1, 2); }

// {x, a[1]}.
inline Two with_low(double x, Two a) { return __builtin_shufflevector(two(x, x), a, 0, 3); }

// The coefficients of two filters, each lane in the pole form.
struct Coefficients {
  Two p, q, gain;
};

// Two resonators with pairs `first` and `second` (as {p, q} vectors).
inline Coefficients resonators(Two first, Two second) {
  const Two p = lows(first, second);
  const Two q = highs(first, second);
  // Unit gain at 0 Hz, the same expression as `pole`'s.
  return {p, q, 1.0 - p + q};
}

// The radiation filter in the low lane and a resonator with pair
// `resonator` in the high one.
inline Coefficients radiation_and(Pair radiation, Two resonator) {
  const Two negated = two(-radiation.p, -radiation.q);
  const Two p = lows(negated, resonator);
  const Two q = highs(negated, resonator);
  return {p, q, with_low(8.0, 1.0 - p + q)};
}

struct States {
  Two s1, s2;
};

// One step of both lanes; answers their outputs. For the radiation filter's
// lane, s1 must hold the current input and s2 the one before it: the step
// leaves the current input in s2, and the caller puts the next one in s1.
inline Two step(States& f, const Coefficients& c, Two x) {
  const Two y = x + c.p * f.s1 - c.q * f.s2;
  f.s2 = f.s1;
  f.s1 = y;
  return c.gain * y;
}

}  // namespace synth::lanes
