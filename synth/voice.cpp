/*
 * Computes the glottal pulse from a rise over the first 0.3 of the period and a fall over d, along
 * with filter coefficients and jitter draws.
 */
#include "synth/voice.h"

#include <cmath>

namespace synth {

Pair pair(double radius, double freq, double srate) {
  return pair_from_cos(radius, std::cos(pair_angle(freq, srate)));
}

Pair radiation_pair(double srate) { return pair(0.95, 0, srate); }

double aslope(double t) {
  // u runs from -1 to 1, so the slope starts at 0 and ends at (1 + 1.25 * 0.8) / 2 = 1.
  const double u = 2 * t - 1;
  return (1 + 1.25 * (u - 0.2 * std::pow(u, 5.0))) / 2;
}

double dslope(double t) {
  const double u = 1 - 2 * t;
  return (1 + 1.25 * (u - 0.2 * std::pow(u, 5.0))) / 2;
}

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
