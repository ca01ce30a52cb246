// Stages 3 and 4: the pitch phases and random draws in sample order, then
// the excitation of every sample, on any slice.

#include "synth/stages.h"

namespace synth {

namespace {

template <bool kStepVaries, bool kAir>
void phase_loop(Chunk& chunk, const float* noise, double jitter, ExcitationState& state) {
  double phase = state.phase;
  for (int i = 0; i < chunk.count; ++i) {
    chunk.x[i] = pulse_time(phase, jitter, state.ran1);
    // The noise value is drawn before the jitter draw of a wrap on the
    // same sample.
    if constexpr (kAir) {
      const double n = noise_value(noise[i], double(state.rng.random()));
      chunk.breath[i] = breath(state.hp, n);
      state.hp = n;
    }
    const double step = kStepVaries ? chunk.step[i] : chunk.once.step;
    if (advance(phase, step)) cbtask(state);
  }
  state.phase = phase;
}

}  // namespace

void phases(Chunk& chunk, const float* noise, const Variant& variant, ExcitationState& state) {
  const bool step = chunk.varies.step;
  if (variant.air)
    step ? phase_loop<true, true>(chunk, noise, variant.jitter, state)
         : phase_loop<false, true>(chunk, noise, variant.jitter, state);
  else
    step ? phase_loop<true, false>(chunk, noise, variant.jitter, state)
         : phase_loop<false, false>(chunk, noise, variant.jitter, state);
}

void excitations(Chunk& chunk, const Variant& variant, int begin, int end) {
  for (int i = begin; i < end; ++i) {
    const double g = pulse_at(chunk.x[i], chunk.closing_at(i));
    chunk.x[i] = variant.air ? g * chunk.level_at(i) + chunk.breath[i] : g;
  }
}

}  // namespace synth
