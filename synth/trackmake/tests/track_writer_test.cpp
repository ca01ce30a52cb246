#include "synth/trackmake/track_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace trackmake {
namespace {

TEST(Interpolator, HoldsOutsideAndIsLinearBetweenBreakpoints) {
  const std::vector<Breakpoint> points = {{1.0, 10.0}, {2.0, 20.0}, {4.0, 0.0}};
  struct Case {
    double t, value;
  };
  const Case cases[] = {{-5.0, 10.0}, {1.0, 10.0}, {1.25, 12.5}, {2.0, 20.0},
                        {3.0, 10.0},  {3.5, 5.0},  {4.0, 0.0},   {9.0, 0.0}};
  Interpolator forward(points);
  for (const Case& c : cases) EXPECT_EQ(forward.at(c.t), c.value) << c.t;
  // Times that fall again still find their segment.
  Interpolator back(points);
  for (auto it = std::rbegin(cases); it != std::rend(cases); ++it) {
    EXPECT_EQ(back.at(it->t), it->value) << it->t;
  }
}

TEST(Interpolator, OneBreakpointIsAConstant) {
  const std::vector<Breakpoint> points = {{0.5, 57.0}};
  Interpolator track(points);
  for (double t : {0.0, 0.5, 100.0}) EXPECT_EQ(track.at(t), 57.0);
}

TEST(SampleCount, IsLengthTimesRateRoundedToNearest) {
  struct Case {
    double length, srate;
    std::optional<std::int64_t> samples;
  };
  const Case cases[] = {
      {1.0, 44100.0, 44100},
      {0.0105, 1000.0, 11},  // 10.5 rounds away from zero
      {0.0104, 1000.0, 10},
      {0.0, 44100.0, 0},
      {3600.0, 44100.0, 158760000},
      {2147483629.0, 1.0, 2147483629},
      {2147483630.0, 1.0, std::nullopt},
      {1e300, 1e300, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sample_count(c.length, c.srate), c.samples) << c.length;
}

TEST(Defaults, APlainAhAtTheDefaultRate) {
  const double expected[kTrackCount] = {
      57.0, -12.0, 15.0, 0.0, 1.0, 0.5, 5.5,
      std::exp(-3.141592653589793 * 110.0 / 44100.0), 730.0,
      std::exp(-3.141592653589793 * 120.0 / 44100.0), 1090.0,
      std::exp(-3.141592653589793 * 150.0 / 44100.0), 2440.0,
      std::exp(-3.141592653589793 * 200.0 / 44100.0), 3400.0,
      std::exp(-3.141592653589793 * 250.0 / 44100.0), 4500.0};
  const Score empty;
  for (std::size_t t = 0; t < kTrackCount; ++t) {
    const auto points = breakpoints(empty, t, 44100.0);
    ASSERT_EQ(points.size(), 1u) << synth::track_extensions()[t];
    EXPECT_EQ(points[0].value, expected[t]) << synth::track_extensions()[t];
  }
  EXPECT_NEAR(expected[7], 0.99220, 1e-5);
}

TEST(Defaults, LevelFollowsThePitchTrackAndTheRate) {
  Score score;
  score.tracks[0] = {{0.0, 57.0}, {1.0, 69.0}};
  const auto level = breakpoints(score, 1, 22050.0);
  ASSERT_EQ(level.size(), 2u);
  EXPECT_EQ(level[1].time, 1.0);
  EXPECT_DOUBLE_EQ(level[0].value, -12.0 + 20.0 * std::log10(0.5));
  EXPECT_DOUBLE_EQ(level[1].value, level[0].value - 6.0);
  // A level the score gives stays as it is.
  score.tracks[1] = {{0.0, -3.0}};
  EXPECT_EQ(breakpoints(score, 1, 22050.0)[0].value, -3.0);
}

TEST(FillBlock, SampleKLiesAtKOverTheRate) {
  const std::vector<Breakpoint> points = {{0.0, 0.0}, {1.0, 1.0}};
  Interpolator track(points);
  float out[3];
  fill_block(track, 3.0, 1, out, 3);
  EXPECT_EQ(out[0], float(1.0 / 3.0));
  EXPECT_EQ(out[1], float(2.0 / 3.0));
  EXPECT_EQ(out[2], 1.0f);
}

}  // namespace
}  // namespace trackmake
