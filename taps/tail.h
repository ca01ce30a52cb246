#pragma once
// The diffuse tail: per channel 4855 taps whose base delay grows by a
// shrinking step, each delay jittered by up to 1000 samples and each gain a
// random fraction of an envelope that builds up and then falls by 60 dB
// over 3 s.

#include <cstdint>
#include <string>

#include "synth/random_source.h"

namespace taps {

constexpr int kTailTaps = 4855;

struct TailTap {
  std::int32_t delay;
  std::int16_t gain;
};

// Where one channel's walk stands: base delay b and spacing increment a.
struct TailWalk {
  double a = 60.0;
  double b = 2000.0;
};

// Draws the next tap (two draws, delay first) and advances the walk.
TailTap next_tail_tap(TailWalk& walk, synth::RandomSource& rs);

// The whole list: all L taps, then all R taps, continuing one random
// sequence, then the end line.
std::string tail_list(synth::RandomSource& rs);

}  // namespace taps
