#include "synth/voice.h"

#include <cmath>

namespace synth {

double aslope(double t) {
  const double u = 2 * t - 1;
  return (1 + 1.25 * (u - 0.2 * std::pow(u, 5.0))) / 2;
}

double dslope(double t) {
  const double u = 1 - 2 * t;
  return (1 + 1.25 * (u - 0.2 * std::pow(u, 5.0))) / 2;
}

double zero(Filter& f, double x, double srate) {
  const double p = 2 * f.radius * std::cos(f.freq * kTwoPi / srate);
  const double q = f.radius * f.radius;
  // The state shifts before the output is formed, so the filter spans the
  // current and the previous input only.
  f.s2 = f.s1;
  f.s1 = x;
  const double y = x - p * f.s1 + q * f.s2;
  return 8.0 * y;
}

double pole(Filter& f, double x, double srate) {
  const double w = f.freq * kTwoPi / srate;
  const double p = 2 * f.radius * std::cos(w);
  const double q = f.radius * f.radius;
  const double y = x + p * f.s1 - q * f.s2;
  f.s2 = f.s1;
  f.s1 = y;
  // Unit gain at 0 Hz whatever the radius and frequency.
  return (1 - p + q) * y;
}

void cbtask(Voice& voice) {
  voice.ran1 = double(voice.rng.random()) / kRandomScale;
  voice.rng.random();
}

Voice start_voice() {
  Voice voice;
  cbtask(voice);
  voice.z[0].radius = 0.95;
  voice.z[0].freq = 0;
  return voice;
}

double pulse(double phase, double E, double jitter, double ran1) {
  const double t = phase / kTwoPi - jitter * ran1;
  const double d = 0.2 - 0.15 * std::sqrt(E);
  if (t < 0.3) return aslope(t / 0.3);
  if (t >= 0.3 && t < 0.3 + d) return dslope((t - 0.3) / d);
  return 0;
}

namespace {

double filters(Voice& voice, double x, double srate) {
  x = zero(voice.z[0], x, srate);
  for (int k = 1; k <= 5; ++k) x = pole(voice.z[k], x, srate);
  return x;
}

}  // namespace

double osc(Voice& voice, double phase, double E, double jitter, double srate) {
  return filters(voice, pulse(phase, E, jitter, voice.ran1), srate);
}

double osc(Voice& voice, double phase, double level, double E, double noise, double jitter,
           double srate) {
  const double g = pulse(phase, E, jitter, voice.ran1) * level;
  const double r = double(voice.rng.random());
  const double n = noise / 100 * r / kRandomScale;
  const double x = g + (voice.hp + n) / 2;
  voice.hp = n;
  return filters(voice, x, srate);
}

}  // namespace synth
