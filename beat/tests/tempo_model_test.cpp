#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "beat/tempo_model.h"

namespace {

using beat::TempoModel;
using beat::TempoPoint;

TempoModel model_of(std::vector<TempoPoint> points) {
  EXPECT_FALSE(beat::check(points).has_value());
  return TempoModel(std::move(points));
}

TEST(TempoModel, SecondsAtHandComputedPositions) {
  struct Case {
    const char* name;
    std::vector<TempoPoint> points;
    double beat;
    double seconds;
  } cases[] = {
      // 120 beats a minute: beat 100 at 50 s, beat 500 at 250 s.
      {"held tempo", {{0, 2}, {600, 2}}, 100, 50},
      {"held tempo, far", {{0, 2}, {600, 2}}, 500, 250},
      {"single point holds everywhere", {{0, 2}}, 500, 250},
      {"first point not at zero", {{4, 2}, {8, 2}}, 6, 1},
      // T(b) = 1 + b from (0, 1) to (2, 3): the time is ln(1 + b).
      {"rising ramp, midway", {{0, 1}, {2, 3}}, 1, std::log(2.0)},
      {"rising ramp, at its end", {{0, 1}, {2, 3}}, 2, std::log(3.0)},
      // T(b) = 2 - b / 4 from (0, 2) to (4, 1): the time is -4 ln(1 - b / 8).
      {"falling ramp, at its end", {{0, 2}, {4, 1}}, 4, 4 * std::log(2.0)},
      {"falling ramp, midway", {{0, 2}, {4, 1}}, 2, -4 * std::log(0.75)},
      // The last tempo holds after the last point: ln 3 + 1 / 3.
      {"after the last point", {{0, 1}, {2, 3}}, 3, std::log(3.0) + 1.0 / 3},
      // The first tempo holds before the first point, backwards in time.
      {"before the first point", {{4, 2}, {8, 3}}, 2, -1},
      // (0, 1), (2, 1), (2, 3), (3, 3): 2 s to beat 2, then a third.
      {"step at equal positions", {{0, 1}, {2, 1}, {2, 3}, {3, 3}}, 3, 2 + 1.0 / 3},
      {"at the equal positions", {{0, 1}, {2, 1}, {2, 3}, {3, 3}}, 2, 2},
      // Ramp, hold, ramp, one beat each: 1 to 2 b/s takes ln 2, 2 b/s held
      // takes 1 / 2, and 2 to 3 b/s takes ln(3 / 2).
      {"ramp, hold, ramp", {{0, 1}, {1, 2}, {2, 2}, {3, 3}}, 3,
       std::log(2.0) + 0.5 + std::log(1.5)},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(model_of(c.points).seconds(c.beat), c.seconds, 1e-13 * std::fabs(c.seconds) + 1e-15)
        << c.name;
  }
}

TEST(TempoModel, RampOfAlmostEqualTemposGivesTheHeldTime) {
  // The slope is a hair above zero; the log1p form keeps the full precision
  // that ln(T / T0) / slope would lose.
  const TempoModel m = model_of({{0, 2}, {1000, 2 + 1e-12}});
  EXPECT_NEAR(m.seconds(1000), 500, 1e-9);
  EXPECT_NEAR(m.seconds(1000), 500 - 1000 * 1e-12 / 8, 1e-12);
}

// The time from b0 to `beat` on the ramp from (b0, t0) to (b1, t1), in long
// double: the integral of 1 / T, (beat - b0) * ln(T / t0) / (T - t0) with T
// the tempo reached, its logarithm taken as log1p near t0.
long double exact_ramp_seconds(long double b0, long double t0, long double b1, long double t1, long double beat) {
  const long double at = t0 * ((b1 - beat) / (b1 - b0)) + t1 * ((beat - b0) / (b1 - b0));
  const long double q = at / t0;
  const long double ln = q >= 0.5L && q <= 2 ? std::log1p((at - t0) / t0) : std::log(at) - std::log(t0);
  return (beat - b0) * (ln / (at - t0));
}

// Ramps so steep that one tempo is lost beside the other in T1 - T0, whose
// slope leaves the range of doubles, or whose tempo falls to below half.
TEST(TempoModel, SteepRampsGiveTheTimesOfTheExactIntegral) {
  struct Case {
    const char* name;
    TempoPoint from, to;
    double beat;
  } cases[] = {
      {"2e30 down to 2, at the end", {0, 2e30}, {10, 2}, 10},
      {"2e30 down to 2, near the end", {0, 2e30}, {10, 2}, 9.75},
      {"1 down to 1e-20", {0, 1}, {1, 1e-20}, 1},
      {"1 down to 1e-20, midway", {0, 1}, {1, 1e-20}, 0.5},
      {"4 down to 1", {0, 4}, {8, 1}, 8},
      {"1e-300 up to 1e300", {0, 1e-300}, {1, 1e300}, 1},
      {"1e-300 up to 1e300, midway", {0, 1e-300}, {1, 1e300}, 0.5},
      {"a hair of slope over 1e300 beats", {0, 1}, {1e300, 1 + 0x1p-52}, 1e300},
      {"a hair of slope, midway", {0, 1}, {1e300, 1 + 0x1p-52}, 5e299},
  };
  for (const auto& c : cases) {
    const double got = model_of({c.from, c.to}).seconds(c.beat);
    const long double want = exact_ramp_seconds(c.from.beat, c.from.tempo, c.to.beat, c.to.tempo, c.beat);
    ASSERT_TRUE(std::isfinite(got)) << c.name;
    EXPECT_NEAR(got / double(want), 1.0, 1e-12) << c.name << ": " << got << " against " << double(want);
  }
  // After the steep ramp the last tempo holds: beat 11 is half a second on.
  const double steep = double(exact_ramp_seconds(0, 2e30, 10, 2, 10));
  EXPECT_EQ(model_of({{0, 2e30}, {10, 2}}).seconds(11), steep + 0.5);
}

TEST(TempoModel, TempoAt) {
  const TempoModel m = model_of({{0, 1}, {2, 3}, {2, 5}, {4, 5}});
  EXPECT_EQ(m.tempo_at(-1), 1);
  EXPECT_EQ(m.tempo_at(1), 2);
  EXPECT_EQ(m.tempo_at(2), 5);  // the later of two points at one position
  EXPECT_EQ(m.tempo_at(9), 5);
}

TEST(TempoModel, RefusesWhatHasNoTime) {
  struct Case {
    std::vector<TempoPoint> points;
    std::size_t index;
    const char* what;
  } cases[] = {
      {{}, 0, "there are no tempo points"},
      {{{0, 2}, {4, 0}}, 1, "the tempo 0 is not above zero"},
      {{{0, -1.5}}, 0, "the tempo -1.5 is not above zero"},
      {{{0, 2}, {4, 2}, {3, 2}}, 2, "the beat position 3 lies below the previous one, 4"},
      {{{0, 2}, {INFINITY, 2}}, 1, "the beat position or tempo is not finite"},
      {{{0, NAN}}, 0, "the beat position or tempo is not finite"},
  };
  for (const auto& c : cases) {
    const auto fault = beat::check(c.points);
    ASSERT_TRUE(fault.has_value()) << c.what;
    EXPECT_EQ(fault->index, c.index) << c.what;
    EXPECT_EQ(fault->what, c.what);
  }
}

TEST(TempoModel, SampleNumbersRoundToTheNearest) {
  EXPECT_EQ(beat::sample_number(0.5, 44100), 22050);
  EXPECT_EQ(beat::sample_number(1.0 / 3, 3), 1);
  EXPECT_EQ(beat::sample_number(0.25, 2), 1);    // 0.5 rounds away from zero
  EXPECT_EQ(beat::sample_number(-0.25, 2), -1);
  EXPECT_EQ(beat::sample_number(0.2, 4), 1);     // 0.8
  EXPECT_EQ(beat::sample_number(1e300, 44100), std::nullopt);
  EXPECT_EQ(beat::sample_number(NAN, 44100), std::nullopt);
}

}  // namespace
