#include "taps/tail.h"

#include <cmath>

#include "taps/tap_list.h"

namespace taps {

namespace {

double uniform(synth::RandomSource& rs) { return double(rs.random()) / synth::kRandomScale; }

void append_channel(std::string& out, synth::RandomSource& rs, char letter) {
  TailWalk walk;
  for (int k = 0; k < kTailTaps; ++k) {
    const TailTap tap = next_tail_tap(walk, rs);
    append_tail_line(out, letter, tap.delay, tap.gain);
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

std::string tail_list(synth::RandomSource& rs) {
  // A line takes 20 bytes unless a number widens its field.
  std::string out;
  out.reserve(std::size_t(2 * kTailTaps + 1) * 20);
  append_channel(out, rs, 'L');
  append_channel(out, rs, 'R');
  out.append(kEndLine);
  return out;
}

}  // namespace taps
