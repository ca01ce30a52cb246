#include <gtest/gtest.h>

#include <cmath>

#include "synth/driver.h"
#include "synth/voice.h"

namespace {

using namespace synth;

constexpr double kRate = 44100.0;

TEST(Slopes, ValuesOfTheOpeningAndClosingPolynomials) {
  struct Case {
    double t, open, close;
  };
  const Case cases[] = {{0, 0, 1}, {0.25, 0.19140625, 0.80859375}, {0.5, 0.5, 0.5},
                        {0.75, 0.80859375, 0.19140625}, {1, 1, 0}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(aslope(c.t), c.open) << c.t;
    EXPECT_DOUBLE_EQ(dslope(c.t), c.close) << c.t;
  }
}

TEST(Pulse, ClosingLastsTheFractionSetByE) {
  struct Case {
    double E, d;
  };
  const Case cases[] = {{0, 0.2}, {0.25, 0.125}, {1, 0.05}};
  for (const Case& c : cases) {
    const double end = 0.3 + c.d;
    EXPECT_GT(pulse((end - 1e-6) * kTwoPi, c.E, 0, 0), 0) << c.E;
    EXPECT_EQ(pulse((end + 1e-6) * kTwoPi, c.E, 0, 0), 0) << c.E;
  }
  EXPECT_DOUBLE_EQ(pulse(0.3 * kTwoPi, 0.25, 0, 0), 1);
}

TEST(Pulse, NegativeOrLargeEEndsThePulseAtItsPeak) {
  for (double E : {-1.0, 16.0 / 9.0, 4.0}) EXPECT_EQ(pulse(0.30001 * kTwoPi, E, 0, 0), 0) << E;
}

TEST(Pulse, FirstPeriodOpensWithTheJitterDelay) {
  const Voice voice = start_voice();
  EXPECT_EQ(voice.ran1, 2078917053 / 2147483647.0);
  // t is below 0 here, and the polynomial is evaluated there unclamped.
  EXPECT_NEAR(pulse(0, 0, kLarynth.jitter, voice.ran1), 0.0055535, 5e-8);
}

TEST(Jitter, EachDrawConsumesTwoValues) {
  Voice voice = start_voice();
  cbtask(voice);
  EXPECT_EQ(voice.ran1, 1027100827 / 2147483647.0);
  EXPECT_EQ(voice.rng.random(), 755253631);
}

TEST(RadiationFilter, ImpulseSpansTheCurrentAndPreviousInputOnly) {
  Voice voice = start_voice();
  const double expected[] = {-7.2, 7.22, 0, 0};
  double x = 1;
  for (double e : expected) {
    EXPECT_NEAR(zero(voice.z[0], x, kRate), e, 1e-12);
    x = 0;
  }
}

TEST(Resonator, ImpulseAndStepFromClearedState) {
  Filter f{0.5, 0, 0, 0};
  const double expected[] = {0.25, 0.25, 0.1875};
  double x = 1;
  for (double e : expected) {
    EXPECT_DOUBLE_EQ(pole(f, x, kRate), e);
    x = 0;
  }
  Filter g{0.5, 0, 0, 0};
  double y = 0;
  for (int i = 0; i < 200; ++i) y = pole(g, 1, kRate);
  EXPECT_NEAR(y, 1, 1e-12);
}

// A one-sample chunk of constant tracks.
struct OneSample {
  float values[kTrackCount] = {69, 0, 0, 0, 1, 0, 0, 0.9f, 700, 0.9f, 1200,
                               0.9f, 2600, 0.9f, 3300, 0.9f, 4000};
  TrackChunk chunk() const {
    TrackChunk c;
    for (int t = 0; t < kTrackCount; ++t) c[t] = &values[t];
    return c;
  }
};

TEST(Params, Note69StepsThePitchPhaseAt440HzInEveryBuild) {
  for (bool air : {false, true}) {
    OneSample s;
    s.values[kFM] = 50;
    s.values[kLF] = 5;
    Params p(1);
    double lfo = 0;
    compute_params(s.chunk(), 1, kRate, air, lfo, p);
    EXPECT_NEAR(p.step[0], 0.0626894, 5e-8);
    // v of the first sample is 0, the phase only advances afterwards.
    EXPECT_EQ(p.v[0], 0);
    EXPECT_EQ(lfo, 5 * kTwoPi / kRate);
  }
}

TEST(Params, AirPitchIgnoresTheModulator) {
  OneSample s;
  s.values[kFM] = 200;
  s.values[kLF] = 3000;
  Params p(1);
  double lfo = 1.0;
  compute_params(s.chunk(), 1, kRate, true, lfo, p);
  EXPECT_GT(p.v[0], 0.2);
  EXPECT_EQ(p.step[0], kA440 * std::pow(2.0, 0.0) / kRate);
  compute_params(s.chunk(), 1, kRate, false, lfo, p);
  EXPECT_LT(p.step[0], kA440 / kRate);
}

TEST(Params, ModulatorPeakLowersPitchLevelAndFormants) {
  OneSample s;
  s.values[kA] = -6;
  s.values[kFM] = 100;  // a semitone
  s.values[kAM] = 6;
  s.values[kZM] = 0.5;
  Params p(1);
  double lfo = kTwoPi / 2;  // v = 1
  compute_params(s.chunk(), 1, kRate, false, lfo, p);
  EXPECT_NEAR(p.v[0], 1, 1e-15);
  EXPECT_NEAR(p.level[0], 0.5011872, 1e-7);
  EXPECT_NEAR(p.mod[0], 0.5011872, 1e-7);
  EXPECT_NEAR(p.step[0], 0.0626894 * std::pow(2.0, -1 / 12.0), 5e-8);
  for (int k = 1; k <= 5; ++k) EXPECT_NEAR(p.freq[k][0], s.values[zf_index(k)] * 0.5, 1e-9);
  EXPECT_EQ(p.radius[1][0], double(0.9f));
}

TEST(Params, LfoPhaseWrapsOnlyWhenGreaterThanTwoPi) {
  // At a rate of 1 Hz an LF of 1 steps the phase by exactly 2 pi.
  OneSample s;
  s.values[kLF] = 1;
  Params p(1);
  double lfo = 0;
  compute_params(s.chunk(), 1, 1.0, false, lfo, p);
  EXPECT_EQ(lfo, kTwoPi);
  compute_params(s.chunk(), 1, 1.0, false, lfo, p);
  EXPECT_EQ(lfo, kTwoPi);
  EXPECT_EQ(p.v[0], (1 - std::cos(kTwoPi)) / 2);
}

TEST(Params, FormantsSwingToZeroWithZmZero) {
  constexpr int n = 441;
  std::vector<float> storage(std::size_t(n) * kTrackCount);
  OneSample s;
  s.values[kZM] = 0;
  s.values[kLF] = 100;  // one cycle in 441 samples
  TrackChunk chunk;
  for (int t = 0; t < kTrackCount; ++t) {
    std::fill_n(&storage[std::size_t(t) * n], n, s.values[t]);
    chunk[t] = &storage[std::size_t(t) * n];
  }
  Params p(n);
  double lfo = 0;
  compute_params(chunk, n, kRate, false, lfo, p);
  const auto [lo, hi] = std::minmax_element(p.freq[1].begin(), p.freq[1].end());
  EXPECT_EQ(*hi, 700);
  EXPECT_NEAR(*lo, 0, 0.01);
  EXPECT_LT(lfo, kTwoPi);
}

TEST(Recurrences, PitchPhaseWrapsOnlyWhenGreaterThanTwoPi) {
  Params p(3);
  for (int k = 1; k <= 5; ++k) p.radius[k].assign(3, 0.5);
  p.level.assign(3, 1);
  p.mod.assign(3, 1);
  p.step.assign(3, kTwoPi);
  VoiceState state;
  std::int16_t out[3];
  run_recurrences(p, 1, kLarynth, kRate, 1, state, out);
  EXPECT_EQ(state.phase, kTwoPi);
  EXPECT_EQ(state.voice.ran1, 2078917053 / 2147483647.0);
  run_recurrences(p, 1, kLarynth, kRate, 1, state, out);
  EXPECT_EQ(state.phase, kTwoPi);
  EXPECT_EQ(state.voice.ran1, 1027100827 / 2147483647.0);
}

TEST(Recurrences, SampleScalesThePulseByGainLevelAndModulation) {
  // First sample of a run through pass-through resonators: the radiation
  // filter turns the opening value 0.0055535 into -7.2 times it. The air
  // build applies the level to the pulse instead of the sample.
  for (const Variant* variant : {&kLarynth, &kLarynthAir}) {
    Params p(1);
    for (int k = 1; k <= 5; ++k) p.radius[k].assign(1, 0);
    p.level.assign(1, 10);
    p.mod.assign(1, 0.5);
    VoiceState state;
    std::int16_t out[1];
    run_recurrences(p, 1, *variant, kRate, 2, state, out);
    EXPECT_NEAR(out[0], -7.2 * 0.0055535 * 32767 * 10, 2) << variant->banner;
  }
}

TEST(Air, FirstNoiseValueAndTheOrderOfDraws) {
  Params p(2);
  for (int k = 1; k <= 5; ++k) p.radius[k].assign(2, 0);  // resonators pass through
  p.level.assign(2, 1000);  // the pulse is closed, so the level must not matter
  p.mod.assign(2, 1);
  p.noise.assign(2, 50);
  p.step.assign(2, 0.1);
  VoiceState state;
  state.phase = 0.9 * kTwoPi;  // closed phase of the first period
  std::int16_t out[2];
  run_recurrences(p, 1, kLarynthAir, kRate, 1000.0 / 32767.0, state, out);
  const double first = 50 / 100.0 * 1027100827 / 2147483647.0;
  EXPECT_EQ(state.voice.hp, first);
  // Half of it enters the radiation filter (hp was 0.0), which scales by -7.2.
  EXPECT_NEAR(state.voice.z[0].s1, first / 2, 1e-15);
  EXPECT_EQ(out[0], -860);  // -7.2 * 0.1195704 * 1000

  // The wrap on this sample draws the period's jitter after its noise value.
  state.phase = kTwoPi - 0.05;
  run_recurrences(p, 1, kLarynthAir, kRate, 1, state, out);
  EXPECT_EQ(state.voice.ran1, 755253631 / 2147483647.0);
  EXPECT_EQ(state.voice.hp, 50 / 100.0 * 1953210302 / 2147483647.0);
}

}  // namespace
