#pragma once
// Two formant resonators stepped side by side, one in each lane of a
// two-double vector, so that the renderer's filter loop holds all their
// states in registers.
//
// Lane-wise IEEE multiply, add and subtract give the bits of the scalar
// operations, and nothing is fused, so each lane gives exactly what `pole`
// gives. The vectors are the compiler's generic ones: they need no more
// than the baseline instruction set, and both compilers the project uses
// build them.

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

// {a[0], b[0]}.
inline Two lows(Two a, Two b) { return __builtin_shufflevector(a, b, 0, 2); }

// {a[1], b[1]}.
inline Two highs(Two a, Two b) { return __builtin_shufflevector(a, b, 1, 3); }

// The pairs and gains of the two lanes.
struct Coefficients {
  Two p, q, gain;
};

// Two resonators with pairs `first` and `second`, each as {p, q}.
inline Coefficients resonators(Two first, Two second) {
  const Two p = lows(first, second);
  const Two q = highs(first, second);
  return {p, q, unit_gain(p, q)};
}

struct States {
  Two s1, s2;
};

// One step of both lanes, as `pole` does it; answers their outputs.
inline Two step(States& f, const Coefficients& c, Two x) {
  const Two y = x + c.p * f.s1 - c.q * f.s2;
  f.s2 = f.s1;
  f.s1 = y;
  return c.gain * y;
}

}  // namespace synth::lanes
