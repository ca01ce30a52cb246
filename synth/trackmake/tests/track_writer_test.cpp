#include "synth/trackmake/track_values.h"

#include "synth/trackmake/singer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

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
  // The documented defaults; the radii to the five decimals given.
  const double expected[kTrackCount] = {57.0,    -12.0,  15.0,    0.0,    1.0,     0.5,
                                        5.5,     0.99219, 730.0,  0.99149, 1090.0, 0.98937,
                                        2440.0,  0.98585, 3400.0, 0.98235, 4500.0};
  const Score empty;
  for (std::size_t t = 0; t < kTrackCount; ++t) {
    const auto points = breakpoints(empty, t, 44100.0);
    ASSERT_EQ(points.size(), 1u) << synth::track_extensions()[t];
    EXPECT_NEAR(points[0].value, expected[t], 5e-6) << synth::track_extensions()[t];
  }
}

TEST(TrackValues, BandwidthsBecomeRadiiAtTheRate) {
  // 0 Hz gives the radius 1; 1000 Hz at 8000 Hz gives exp(-pi / 8), about
  // 0.67523.
  const TrackPlan plan{{{0.0, 0.0}, {1.0, 1000.0}}, true};
  TrackValues values(plan, 8000.0);
  float out[2];
  values.fill(8000, out, 2);
  EXPECT_NEAR(out[0], 0.67523, 5e-6);
  EXPECT_NEAR(out[1], 0.67523, 5e-6);
  TrackValues start(plan, 8000.0);
  start.fill(0, out, 1);
  EXPECT_EQ(out[0], 1.0f);
}

TEST(Warnings, FormantsAtHalfTheRateOrAbove) {
  Score score;
  score.tracks[std::size_t(synth::zf_index(2))] = {{0.0, 1000.0}, {2.0, 5000.0}};
  // Formant 2 reaches 3000 Hz within the first second, the default formant
  // 5 stands at 4500 Hz throughout.
  const ProjectPlan plan = plan_project(score, 8000.0);
  const auto lines = warnings(plan, 1.0, 8000.0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "Warning: formant 5 reaches 4500 Hz, at or above half the sample rate (4000 Hz), and "
            "folds back");
  EXPECT_EQ(warnings(plan, 1.5, 8000.0).size(), 2u);
  // The modulator lifts every formant by ZM where ZM is above 1.
  EXPECT_TRUE(warnings(plan_project(Score{}, 12000.0), 1.0, 12000.0).empty());
  score.tracks[synth::kZM] = {{0.0, 1.5}};
  EXPECT_EQ(warnings(plan_project(score, 12000.0), 1.0, 12000.0).size(), 1u);
}

TEST(Warnings, APitchInHertzWhereANoteBelongs) {
  Score score;
  score.tracks[synth::kN] = {{0.0, 57.0}, {0.5, 440.0}};
  EXPECT_EQ(warnings(plan_project(score, 44100.0), 1.0, 44100.0),
            std::vector<std::string>{"Warning: the pitch track N reaches note 440, above note 127 (G9, 12544 Hz): N "
                                     "takes note numbers (69 is A4, 440 Hz) or note names such as A4, not hertz"});
  score.tracks[synth::kN] = {{0.0, 127.0}};
  EXPECT_TRUE(warnings(plan_project(score, 44100.0), 1.0, 44100.0).empty());
}

TEST(Warnings, NotesAtHalfTheRateOrAbove) {
  // Half of 8000 Hz is note 107.2; a glide from 100 to 120 over two seconds
  // passes it after 0.72 s.
  Score score;
  score.tracks[synth::kN] = {{0.0, 100.0}, {2.0, 120.0}};
  const ProjectPlan plan = plan_project(score, 8000.0);
  EXPECT_EQ(warnings(plan, 0.5, 8000.0).size(), 1u);  // formant 5 alone
  const auto lines = warnings(plan, 1.0, 8000.0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Warning: note 110 reaches half the sample rate (4000 Hz, note 107.2) or more, and folds back");
}

// A note far beyond any pitch (its frequency would overflow a double) is
// sung as the highest the singer works with: every value of every track a
// number, in both builds, with or without a vowel.
TEST(SungPlan, NotesBeyondAnyPitchKeepEveryValueANumber) {
  for (const Build build : {Build::kVoiced, Build::kAir}) {
    for (const bool vowel : {false, true}) {
      const std::string text = std::string("length 1\nN 0 60 0.5 1e38\n") + (vowel ? "vowel 0 i 1 a\n" : "");
      const SungPlan sung = sung_plan(parse_score(text, "high.score", 5), 44100.0, build);
      for (std::size_t t = 0; t < sung.tracks.size(); ++t)
        for (const Breakpoint& p : sung.tracks[t].points)
          ASSERT_TRUE(std::isfinite(p.value)) << "track " << t << " at " << p.time << ", vowel " << vowel;
    }
  }
}

TEST(Defaults, LevelFollowsThePitchTrackAndTheRate) {
  Score score;
  score.tracks[0] = {{0.0, 57.0}, {1.0, 69.0}};
  const auto level = breakpoints(score, 1, 22050.0);
  ASSERT_EQ(level.size(), 2u);
  EXPECT_EQ(level[1].time, 1.0);
  EXPECT_DOUBLE_EQ(level[0].value, -12.0 + 20.0 * std::log10(0.5));
  EXPECT_DOUBLE_EQ(level[1].value, level[0].value - 6.0);
  // Under a vowel line it is 6 dB lower.
  score.vowels = true;
  EXPECT_DOUBLE_EQ(breakpoints(score, 1, 22050.0)[1].value, level[1].value - 6.0);
  // A level the score gives stays as it is.
  score.tracks[1] = {{0.0, -3.0}};
  EXPECT_EQ(breakpoints(score, 1, 22050.0)[0].value, -3.0);
}

TEST(FillBlock, StretchesThatHoldStillGiveWhatEverySampleWouldGive) {
  // Flat and moving segments, breakpoints on and between sample times,
  // before 0 and after the end, a flat stretch of -0 (which the formula
  // turns into +0); every value as the plain per-sample formula gives it.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pick(0, 3);
  for (int round = 0; round < 400; ++round) {
    const double srate = round % 2 == 0 ? 1000.0 : 44100.0 / 7.0;
    // Half the rounds put every breakpoint on a sample's time.
    const bool on_samples = round % 4 < 2;
    std::vector<Breakpoint> points;
    int tick = -5 * pick(random);
    for (int i = 0; i < 1 + pick(random) * 3; ++i) {
      tick += 1 + 9 * pick(random);
      const double t = on_samples ? double(tick) / srate : tick * 0.00137;
      const bool repeat = pick(random) < 2 && !points.empty();
      const double value = pick(random) == 0 ? -0.0 : repeat ? points.back().value : 0.25 * pick(random) - 0.3;
      points.push_back({t, value});
    }
    Interpolator plain(points);
    Interpolator fast(points);
    std::vector<float> out(300);
    fill_block(fast, srate, -20, out.data(), out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      const float expected = float(plain.at(double(std::int64_t(i) - 20) / srate));
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(expected))
          << "round " << round << " sample " << i;
    }
  }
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
