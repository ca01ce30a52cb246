#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <errno.h>
#include <stdio.h>

#include "synth/stages.h"
#include "synth/tracks.h"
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
    EXPECT_DOUBLE_EQ(closing(c.E), c.d) << c.E;
    const double end = 0.3 + c.d;
    EXPECT_GT(pulse((end - 1e-6) * kTwoPi, closing(c.E), 0, 0), 0) << c.E;
    EXPECT_EQ(pulse((end + 1e-6) * kTwoPi, closing(c.E), 0, 0), 0) << c.E;
  }
  EXPECT_DOUBLE_EQ(pulse(0.3 * kTwoPi, closing(0.25), 0, 0), 1);
}

TEST(Pulse, NegativeOrLargeEEndsThePulseAtItsPeak) {
  for (double E : {-1.0, 16.0 / 9.0, 4.0})
    EXPECT_EQ(pulse(0.30001 * kTwoPi, closing(E), 0, 0), 0) << E;
}

TEST(Pulse, FirstPeriodOpensWithTheJitterDelay) {
  const ExcitationState voice = start_excitation();
  EXPECT_EQ(voice.ran1, 2078917053 / 2147483647.0);
  // t is below 0 here, and the polynomial is evaluated there unclamped.
  EXPECT_NEAR(pulse(0, closing(0), kLarynth.jitter, voice.ran1), 0.0055535, 5e-8);
}

TEST(Jitter, EachDrawConsumesTwoValues) {
  ExcitationState voice = start_excitation();
  cbtask(voice);
  EXPECT_EQ(voice.ran1, 1027100827 / 2147483647.0);
  EXPECT_EQ(voice.rng.random(), 755253631);
}

TEST(RadiationFilter, ImpulseSpansTheCurrentAndPreviousInputOnly) {
  FilterState f;
  const Pair c = radiation_pair(kRate);
  EXPECT_EQ(c.p, 2 * 0.95);
  EXPECT_EQ(c.q, 0.95 * 0.95);
  const double expected[] = {-7.2, 7.22, 0, 0};
  double x = 1;
  for (double e : expected) {
    EXPECT_NEAR(zero(f, c, x), e, 1e-12);
    x = 0;
  }
}

TEST(Resonator, ImpulseAndStepFromClearedState) {
  FilterState f;
  const Pair c = pair(0.5, 0, kRate);
  const double expected[] = {0.25, 0.25, 0.1875};
  double x = 1;
  for (double e : expected) {
    EXPECT_DOUBLE_EQ(pole(f, c, x), e);
    x = 0;
  }
  FilterState g;
  double y = 0;
  for (int i = 0; i < 200; ++i) y = pole(g, c, 1);
  EXPECT_NEAR(y, 1, 1e-12);
}

TEST(Resonator, CoefficientsFollowRadiusAndFrequency) {
  // A quarter of the rate puts the poles near +-i: p = 2 r cos(pi/2) ~ 0
  // (the generator's 2 pi is a little off).
  const Pair c = pair(0.9, kRate / 4, kRate);
  EXPECT_NEAR(c.p, 0, 1e-11);
  EXPECT_EQ(c.q, 0.9 * 0.9);
  EXPECT_EQ(pair(0.9, 700, kRate).p, 2 * 0.9 * std::cos(700 * kTwoPi / kRate));
}

TEST(Stillness, EveryBitOfEveryValueCounts) {
  const float nan = std::nanf("");
  struct Case {
    float first, other;
    int at;  // where `other` stands, past the first stretch of the scan or not
    bool still;
  };
  for (const Case c : {Case{0.5f, 0.5f, 3000, true}, Case{0.5f, 0.25f, 3000, false},
                       Case{0.5f, 0.25f, 1, false}, Case{0.0f, -0.0f, 2047, false},
                       Case{nan, nan, 5, true}}) {
    std::vector<float> values(3001, c.first);
    values[std::size_t(c.at)] = c.other;
    EXPECT_EQ(still_track(values.data(), int(values.size())), c.still) << c.first << " " << c.other << " at " << c.at;
  }
}

// Constant tracks over a chunk of `n` samples, with the coefficients
// computed from LFO phase `lfo` on.
struct ConstantChunk {
  std::array<float, kTrackCount> values = {69, 0, 0, 0, 1, 0, 0, 0.9f, 700, 0.9f, 1200,
                                           0.9f, 2600, 0.9f, 3300, 0.9f, 4000};
  std::vector<float> storage;
  TrackChunk tracks;
  Chunk chunk;

  explicit ConstantChunk(int n) : chunk(n) { chunk.count = n; }

  Chunk& compute(double lfo, bool air, double srate = kRate) {
    const int n = chunk.count;
    storage.resize(std::size_t(n) * kTrackCount);
    for (int t = 0; t < kTrackCount; ++t) {
      std::fill_n(&storage[std::size_t(t) * n], n, values[t]);
      tracks[t] = &storage[std::size_t(t) * n];
    }
    Stillness still;
    for (int t = 0; t < kTrackCount; ++t) still[t] = still_track(tracks[t], n);
    lfo_phases(tracks[kLF], n, srate, still[kLF], lfo, chunk.v.data());
    end_lfo = lfo;
    const Settings settings{srate, 1.0, air};
    classify(tracks, still, settings, chunk);
    coefficients(tracks, settings, chunk, 0, n);
    return chunk;
  }
  double end_lfo = 0;
};

TEST(Coefficients, Note69StepsThePitchPhaseAt440HzInEveryBuild) {
  for (bool air : {false, true}) {
    ConstantChunk s(1);
    s.values[kFM] = 50;
    s.values[kLF] = 5;
    const Chunk& c = s.compute(0, air);
    EXPECT_NEAR(c.step_at(0), 0.0626894, 5e-8);
    // v of the first sample is 0, the phase only advances afterwards.
    EXPECT_EQ(c.v_at(0), 0);
    EXPECT_EQ(s.end_lfo, 5 * kTwoPi / kRate);
  }
}

TEST(Coefficients, AirPitchIgnoresTheModulator) {
  ConstantChunk s(1);
  s.values[kFM] = 200;
  s.values[kLF] = 3000;
  s.values[kZM] = 0.5;  // the formants need the modulator's value
  const Chunk& air = s.compute(1.0, true);
  EXPECT_GT(air.v_at(0), 0.2);
  EXPECT_EQ(air.step_at(0), kA440 * std::pow(2.0, 0.0) / kRate);
  const Chunk& plain = s.compute(1.0, false);
  EXPECT_LT(plain.step_at(0), kA440 / kRate);
}

TEST(Coefficients, ModulatorPeakLowersPitchLevelAndFormants) {
  ConstantChunk s(1);
  s.values[kA] = -6;
  s.values[kFM] = 100;  // a semitone
  s.values[kAM] = 6;
  s.values[kZM] = 0.5;
  for (bool air : {false, true}) {
    const Chunk& c = s.compute(kTwoPi / 2, air);  // v = 1
    EXPECT_NEAR(c.v_at(0), 1, 1e-15);
    EXPECT_NEAR(c.level_at(0), 0.5011872, 1e-7);
    const double mod = std::pow(10.0, -c.v_at(0) * 6 / 20);
    EXPECT_NEAR(mod, 0.5011872, 1e-7);
    const double step = 0.0626894 * (air ? 1 : std::pow(2.0, -1 / 12.0));
    EXPECT_NEAR(c.step_at(0), step, 5e-8);
    for (int k = 1; k <= 5; ++k) {
      const double radius = double(s.values[zr_index(k)]);
      const Pair expected = pair(radius, s.values[zf_index(k)] * (1 - 0.5 * c.v_at(0)), kRate);
      EXPECT_EQ(c.pair_at(0, k).p, expected.p) << k;
      EXPECT_EQ(c.pair_at(0, k).q, expected.q) << k;
    }
    // The air build leaves the level to the pulse.
    EXPECT_EQ(c.scale_at(0), air ? 32767.0 * mod : 32767.0 * c.level_at(0) * mod);
  }
}

TEST(Coefficients, LfoPhaseWrapsOnlyWhenGreaterThanTwoPi) {
  // At a rate of 1 Hz an LF of 1 steps the phase by exactly 2 pi.
  const float lf[2] = {1, 1};
  double phases[2];
  double lfo = 0;
  lfo_phases(lf, 2, 1.0, true, lfo, phases);
  EXPECT_EQ(phases[1], kTwoPi);
  EXPECT_EQ(lfo, kTwoPi);
}

TEST(Coefficients, StillZeroRateLeavesThePhaseOrTakesTwoPiOffIt) {
  // At a rate of 1 Hz an LF of 2.5 steps by 5 pi, so the phase may stand
  // above 2 pi when the rate drops to zero.
  for (const float zero : {0.0f, -0.0f}) {
    for (const float before : {0.25f, 2.5f}) {
      const float lf[3] = {before, before, before};
      const float rest[6] = {zero, zero, zero, zero, zero, zero};
      double phases[6];
      double lfo = 0;
      lfo_phases(lf, 3, 1.0, true, lfo, phases);
      double expected = lfo;
      lfo_phases(rest, 6, 1.0, true, lfo, phases);
      for (const double phase : phases) {
        EXPECT_EQ(phase, expected);
        expected += double(zero);
        if (expected > kTwoPi) expected -= kTwoPi;
      }
      EXPECT_EQ(lfo, expected);
    }
  }
}

TEST(Coefficients, FormantsSwingToZeroWithZmZero) {
  constexpr int n = 441;
  ConstantChunk s(n);
  s.values[kZM] = 0;
  s.values[kLF] = 100;  // one cycle in 441 samples
  const Chunk& c = s.compute(0, false);
  // p falls with the frequency: 2 r at 0 Hz, 2 r cos(w) at 700 Hz.
  double lowest = 2, highest = 0;
  for (int i = 0; i < n; ++i) {
    lowest = std::min(lowest, c.pair_at(i, 1).p);
    highest = std::max(highest, c.pair_at(i, 1).p);
  }
  EXPECT_EQ(lowest, pair(double(0.9f), 700, kRate).p);
  EXPECT_NEAR(highest, 2 * double(0.9f), 1e-9);
  EXPECT_LT(s.end_lfo, kTwoPi);
}

// What stages 3 and 5 carry from chunk to chunk.
struct VoiceState {
  ExcitationState excitation = start_excitation();
  FilterStates z{};
};

// A chunk whose stage 2 values are set by hand, run through stages 3 to 5.
struct HandChunk {
  Chunk chunk;
  std::vector<float> noise;
  explicit HandChunk(int n) : chunk(n), noise(std::size_t(n), 0.0f) {
    chunk.count = n;
    chunk.varies = Varies{false, false, false, false, false, false};
    chunk.once.pairs.fill(Pair{0, 0});  // resonators pass through
    chunk.once.scale = 1;
    chunk.once.level = 1;
    chunk.once.closing = closing(0);
  }
  std::vector<std::int16_t> run(const Variant& variant, VoiceState& state) {
    phases(chunk, noise.data(), variant, state.excitation);
    // Stage 3 leaves the pulse time; the pulse is taken at the phase
    // before the sample's step.
    time = chunk.x[0];
    excitations(chunk, variant, 0, chunk.count);
    std::vector<std::int16_t> out(std::size_t(chunk.count));
    filters(chunk, state.z, radiation_pair(kRate), out.data());
    return out;
  }
  double time = 0;
};

TEST(Recurrences, PitchPhaseWrapsOnlyWhenGreaterThanTwoPi) {
  HandChunk h(1);
  h.chunk.once.step = kTwoPi;
  VoiceState state;
  h.run(kLarynth, state);
  EXPECT_EQ(state.excitation.phase, kTwoPi);
  EXPECT_EQ(state.excitation.ran1, 2078917053 / 2147483647.0);
  h.run(kLarynth, state);
  EXPECT_EQ(state.excitation.phase, kTwoPi);
  EXPECT_EQ(state.excitation.ran1, 1027100827 / 2147483647.0);
  EXPECT_EQ(h.time, pulse_time(kTwoPi, kLarynth.jitter, 2078917053 / 2147483647.0));
}

TEST(Recurrences, SampleScalesThePulseByTheSampleScale) {
  // First sample of a run through pass-through resonators: the radiation
  // filter turns the opening value 0.0055535 into -7.2 times it. The air
  // build applies the level to the pulse.
  for (const Variant* variant : {&kLarynth, &kLarynthAir}) {
    HandChunk h(1);
    h.chunk.once.scale = 32767 * 20;
    h.chunk.once.level = variant->air ? 0.5 : 1;
    VoiceState state;
    const auto out = h.run(*variant, state);
    const double expected = -7.2 * 0.0055535 * 32767 * 20 * h.chunk.once.level;
    EXPECT_NEAR(out[0], expected, 2) << variant->banner;
  }
}

TEST(Air, FirstNoiseValueAndTheOrderOfDraws) {
  HandChunk h(1);
  h.chunk.once.scale = 1000;
  h.chunk.once.level = 1000;  // the pulse is closed, so the level must not matter
  h.noise[0] = 50;
  h.chunk.once.step = 0.1;
  VoiceState state;
  state.excitation.phase = 0.9 * kTwoPi;  // closed phase of the first period
  const auto out = h.run(kLarynthAir, state);
  const double first = 50 / 100.0 * 1027100827 / 2147483647.0;
  EXPECT_EQ(state.excitation.hp, first);
  // Half of it enters the radiation filter (hp was 0.0), which scales by -7.2.
  EXPECT_NEAR(state.z[0].s1, first / 2, 1e-15);
  EXPECT_EQ(out[0], -860);  // -7.2 * 0.1195704 * 1000

  // The wrap on this sample draws the period's jitter after its noise value.
  state.excitation.phase = kTwoPi - 0.05;
  h.run(kLarynthAir, state);
  EXPECT_EQ(state.excitation.ran1, 755253631 / 2147483647.0);
  EXPECT_EQ(state.excitation.hp, 50 / 100.0 * 1953210302 / 2147483647.0);
}

// A stream that hands out `good` bytes of zeros, then fails as a disk
// does (EIO).
struct FailingStream {
  std::size_t good;
  static ssize_t read(void* cookie, char* buffer, std::size_t size) {
    auto* self = static_cast<FailingStream*>(cookie);
    if (self->good == 0) {
      errno = EIO;
      return -1;
    }
    const std::size_t n = std::min(size, self->good);
    std::fill_n(buffer, n, '\0');
    self->good -= n;
    return ssize_t(n);
  }
};

TEST(Project, ReadErrorIsNotTheEndOfATrack) {
  for (const std::size_t good : {std::size_t(0), std::size_t(4 * 5000)}) {
    FailingStream stream{good};
    Project project;
    Track& track = project.tracks[zr_index(1)];
    track.name = "p.Z1R";
    track.bytes = 4 * 100000;
    track.file.reset(fopencookie(&stream, "rb", {FailingStream::read, nullptr, nullptr, nullptr}));
    ASSERT_TRUE(track.file);
    std::vector<float> values(kChunk);
    if (good > 0) {
      EXPECT_EQ(project.read(zr_index(1), values.data(), 4000), 4000);
    }
    EXPECT_EQ(project.read(zr_index(1), values.data(), kChunk), TrackSource::kReadError) << good;
  }
}

}  // namespace
