#include "synth/voice.h"

#include <cmath>

namespace synth {

Pair radiation_pair(double srate) { return pair(0.95, 0, srate); }

namespace {

// The pulse's rise (from u = -1 to 1) and fall (from u = 1 to -1).
double slope(double u) { return (1 + 1.25 * (u - 0.2 * std::pow(u, 5.0))) / 2; }

}  // namespace

double aslope(double t) { return slope(2 * t - 1); }

double dslope(double t) { return slope(1 - 2 * t); }

double closing(double E) { return 0.2 - 0.15 * std::sqrt(E); }

double pulse_at(double t, double d) {
  if (t < 0.3) return aslope(t / 0.3);
  if (t >= 0.3 && t < 0.3 + d) return dslope((t - 0.3) / d);
  return 0;
}

void cbtask(ExcitationState& excitation) {
  excitation.ran1 = double(excitation.rng.random()) / kRandomScale;
  excitation.rng.random();
}

ExcitationState start_excitation() {
  ExcitationState excitation;
  cbtask(excitation);
  return excitation;
}

}  // namespace synth
