#include "taps/tail.h"

#include <cmath>

namespace taps {

namespace {

double uniform(synth::RandomSource& rs) { return double(rs.random()) / synth::kRandomScale; }

void write_channel(TapListWriter& out, synth::RandomSource& rs, char letter) {
  TailWalk walk;
  for (int k = 0; k < kTailTaps; ++k) {
    const TailTap tap = next_tail_tap(walk, rs);
    out.tail(letter, tap.delay, tap.gain);
  }
}

}  // namespace

TailTap next_tail_tap(TailWalk& walk, synth::RandomSource& rs) {
  const double b = walk.b;
  const double u1 = uniform(rs);
  const auto delay = std::int32_t(u1 * 1000.0 + b);
  const double u2 = uniform(rs);
  const double value = std::exp(b * -5.22128139e-05) * (u2 * 32767.0) * (1 + (-2000.0 / (b + 1000.0)));
  // The envelope peaks near 0.5225, so the whole value always fits 16 bits.
  const auto gain = std::int16_t(int(value));
  walk.b = b + (walk.a + 40.0);
  walk.a = walk.a * 0.995;
  return {delay, gain};
}

void write_tail(TapListWriter& out, synth::RandomSource& rs) {
  write_channel(out, rs, 'L');
  write_channel(out, rs, 'R');
}

}  // namespace taps
