#include "synth/plain_model.h"

#include <algorithm>

#include "common/samples.h"
#include "synth/voice.h"

namespace synth::plain {

namespace {

// A filter's own radius and frequency beside its state: its coefficients
// are computed afresh on every step.
struct Record {
  double radius = 0, freq = 0;
  FilterState state;
};

struct Voice {
  double srate;
  std::array<Record, 6> z{};  // record 0: radiation filter; 1..5: formants
  ExcitationState excitation = start_excitation();
};

double filters(Voice& voice, double x) {
  Record& r0 = voice.z[0];
  x = zero(r0.state, pair(r0.radius, r0.freq, voice.srate), x);
  for (int k = 1; k <= 5; ++k) {
    Record& r = voice.z[k];
    x = pole(r.state, pair(r.radius, r.freq, voice.srate), x);
  }
  return x;
}

}  // namespace

std::vector<std::int16_t> render(const Variant& variant, const Tracks& tracks, double srate,
                                 double gain) {
  std::size_t n = tracks[0].size();
  for (const auto& t : tracks) n = std::min(n, t.size());

  Voice voice{srate};
  voice.z[0].radius = 0.95;  // the radiation filter's zero pair, at 0 Hz
  ExcitationState& ex = voice.excitation;
  double lfo = 0.0;

  std::vector<std::int16_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float N = tracks[kN][i], A = tracks[kA][i], FM = tracks[kFM][i], AM = tracks[kAM][i],
                ZM = tracks[kZM][i], E = tracks[kE][i], LF = tracks[kLF][i];
    // v belongs to the phase before this sample's advance.
    const double v = lfo_value_at(lfo);
    advance(lfo, lfo_step(LF, srate));
    for (int k = 1; k <= 5; ++k) {
      voice.z[k].radius = tracks[zr_index(k)][i];
      voice.z[k].freq = formant_frequency(tracks[zf_index(k)][i], ZM, v);
    }
    const double L = level_factor(A);
    const double M = modulation_factor(v, AM);

    double x = pulse(ex.phase, closing(E), variant.jitter, ex.ran1);
    if (variant.air) {
      // The noise value is drawn before the jitter draw of a wrap on the
      // same sample.
      const double noise = noise_value(FM, double(ex.rng.random()));
      x = x * L + breath(ex.hp, noise);
      ex.hp = noise;
    }
    out[i] = samples::wrap(filters(voice, x) * sample_scale(gain, L, M, variant.air));

    if (advance(ex.phase, phase_step(N, FM, v, variant.air, srate))) cbtask(ex);
  }
  return out;
}

}  // namespace synth::plain
