#pragma once
// The suite's one random source: an additive feedback generator over 31
// words with separation 3, started from a fixed table and never seeded, so
// every run draws the same sequence. Callers scale a draw into [0, 1] by
// dividing it by kRandomScale.

#include <cstdint>

namespace synth {

constexpr double kRandomScale = 2147483647.0;

struct RandomSource {
  std::uint32_t s[31];
  int f;  // front index
  int r;  // rear index

  RandomSource();

  // Next draw, from 0 to 2147483647.
  long random();
};

}  // namespace synth
