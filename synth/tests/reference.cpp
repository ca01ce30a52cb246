/*
 * Builds each sample from a pulse over the pitch phase, passes it through one zero and five poles
 * in series, then scales it and converts it to 16 bits. What lasts from sample to sample is State
 * and the two phases in render. The order of random draws is part of the result: two per pitch
 * cycle in cbtask and, in the air variant, one more per sample. Regrouping the arithmetic can
 * change the last bit.
 */
#include "synth/tests/reference.h"

#include <algorithm>
#include <cmath>

#include "common/samples.h"
#include "synth/random_source.h"

namespace reference {

namespace {

constexpr double kTwoPi = 6.2831853071759465;

struct Record {
  double radius, freq, s1, s2;
};

struct State {
  double srate;
  double jitter;
  std::array<Record, 6> z{};
  double ran1 = 0;
  double hp = 0;
  synth::RandomSource rng;
};

// Rises from 0 to 1 as t goes from 0 to 1: at t = 0, u is -1 and (1 - 1.25 * 0.8) / 2 = 0. dslope
// falls the same way.
double aslope(double t) {
  const double u = 2 * t - 1;
  return (1 + 1.25 * (u - 0.2 * std::pow(u, 5.0))) / 2;
}

double dslope(double t) {
  const double u = 1 - 2 * t;
  return (1 + 1.25 * (u - 0.2 * std::pow(u, 5.0))) / 2;
}

double zero(State& st, double x, int k) {
  Record& r = st.z[k];
  const double p = 2 * r.radius * std::cos(r.freq * kTwoPi / st.srate);
  const double q = r.radius * r.radius;
  r.s2 = r.s1;
  r.s1 = x;
  const double y = x - p * r.s1 + q * r.s2;
  return 8.0 * y;
}

double pole(State& st, double x, int k) {
  Record& r = st.z[k];
  const double w = r.freq * kTwoPi / st.srate;
  const double p = 2 * r.radius * std::cos(w);
  const double q = r.radius * r.radius;
  const double y = x + p * r.s1 - q * r.s2;
  r.s2 = r.s1;
  r.s1 = y;
  // The factor gives a gain of 1 at frequency 0. The recursion needs y unscaled, so s1 holds it
  // without the factor.
  return (1 - p + q) * y;
}

void cbtask(State& st) {
  st.ran1 = double(st.rng.random()) / 2147483647.0;
  // The value is dropped, but the draw still moves the stream osc_air reads.
  st.rng.random();
}

double pulse(const State& st, double phase, double E) {
  const double t = phase / kTwoPi - st.jitter * st.ran1;
  // Length of the fall in cycles: 0.2 for E = 0, 0.05 for E = 1. A negative E makes d NaN, so the
  // fall is skipped.
  const double d = 0.2 - 0.15 * std::sqrt(E);
  double g = 0;
  if (t < 0.3) g = aslope(t / 0.3);
  if (t >= 0.3 && t < 0.3 + d) g = dslope((t - 0.3) / d);
  return g;
}

double filters(State& st, double x) {
  x = zero(st, x, 0);
  for (int k = 1; k <= 5; ++k) x = pole(st, x, k);
  return x;
}

double osc(State& st, double phase, double E) { return filters(st, pulse(st, phase, E)); }

double osc_air(State& st, double phase, double level, double E, double noise) {
  double g = pulse(st, phase, E);
  g = g * level;
  const double r = double(st.rng.random());
  const double n = noise / 100 * r / 2147483647.0;
  const double x = g + (st.hp + n) / 2;
  st.hp = n;
  return filters(st, x);
}

}  // namespace

std::vector<std::int16_t> render(const synth::Variant& variant, const Tracks& tracks,
                                 double srate, double gain) {
  using namespace synth;
  std::size_t n = tracks[0].size();
  for (const auto& t : tracks) n = std::min(n, t.size());

  State st;
  st.srate = srate;
  st.jitter = variant.jitter;
  double phase = 0.0;
  double lfo = 0.0;
  cbtask(st);
  st.z[0].freq = 0;
  st.z[0].radius = 0.95;

  std::vector<std::int16_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double N = tracks[kN][i], A = tracks[kA][i], FM = tracks[kFM][i],
                 AM = tracks[kAM][i], ZM = tracks[kZM][i], E = tracks[kE][i],
                 LF = tracks[kLF][i];
    const double v = (1 - std::cos(lfo)) / 2;
    lfo += LF * 6.2831853071759465 / srate;
    if (lfo > 6.2831853071759465) lfo -= 6.2831853071759465;
    for (int k = 1; k <= 5; ++k) {
      st.z[k].radius = tracks[zr_index(k)][i];
      // ZM = 1 cancels a finite v; ZM = 0.5 halves the frequency at v = 1.
      st.z[k].freq = tracks[zf_index(k)][i] * (1 - (1 - ZM) * v);
    }
    const double L = std::pow(10.0, A / 20);
    const double M = std::pow(10.0, -v * AM / 20);
    double s;
    if (variant.air) {
      const double y = osc_air(st, phase, L, E, FM);
      s = y * (gain * 32767.0 * M);
    } else {
      const double y = osc(st, phase, E);
      s = y * (gain * 32767.0 * L * M);
    }
    out[i] = samples::wrap(s);
    // FM is a noise percentage for air; otherwise it lowers the pitch in cents, 100 at v = 1 being
    // one semitone.
    if (variant.air)
      phase += 2764.6015351574165 * std::pow(2.0, (N - 69) / 12) / srate;
    else
      phase += 2764.6015351574165 * std::pow(2.0, (N - 69 - FM * v / 100) / 12) / srate;
    if (phase > 6.2831853071759465) {
      phase -= 6.2831853071759465;
      cbtask(st);
    }
  }
  return out;
}

}  // namespace reference
