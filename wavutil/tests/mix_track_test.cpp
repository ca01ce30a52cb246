#include "wavutil/mix_track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// A source over `samples` held in memory, which must outlive it.
wavmix::FrameSource source_of(const std::vector<double>& samples, std::uint16_t channels, std::uint32_t rate) {
  auto at = std::make_shared<std::size_t>(0);
  return {channels, rate, samples.size() / channels,
          [&samples, channels, at](double* into, std::size_t frames) {
            const std::size_t n = std::min(frames, samples.size() / channels - *at);
            std::copy_n(samples.begin() + std::ptrdiff_t(*at * channels), n * channels, into);
            *at += n;
            return n;
          },
          [at] { *at = 0; }};
}

// Every frame of `track`, taken `step` frames at a time.
std::vector<double> all_of(wavmix::Track& track, std::uint16_t channels, std::size_t step) {
  std::vector<double> sums(std::size_t(track.frames()) * channels, 0.0);
  for (std::size_t at = 0; at < track.frames(); at += step)
    track.add_to(sums.data() + at * channels, std::min<std::size_t>(step, std::size_t(track.frames()) - at));
  return sums;
}

TEST(MixTrack, MonoEntersEachChannelOfStereoAtOneOverRootTwo) {
  const std::vector<double> mono = {1000, -2000, 0.5};
  wavmix::Track track(source_of(mono, 1, 8000), 2, 8000, 2);
  ASSERT_EQ(track.frames(), 3u);
  const std::vector<double> sums = all_of(track, 2, 3);
  for (std::size_t f = 0; f < mono.size(); ++f) {
    EXPECT_EQ(sums[2 * f], mono[f] * wavmix::kCentre);
    EXPECT_EQ(sums[2 * f + 1], mono[f] * wavmix::kCentre);
  }
  EXPECT_NEAR(2 * wavmix::kCentre * wavmix::kCentre, 1.0, 1e-15);
}

TEST(MixTrack, ConvertedFramesDependNeitherOnTheStepsNorOnThePass) {
  std::vector<double> stereo(2 * 4410);
  for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = 8000 * std::sin(0.01 * double(i));
  wavmix::Track track(source_of(stereo, 2, 44100), 2, 48000, 1000);
  EXPECT_EQ(track.frames(), 4800u);
  const std::vector<double> whole = all_of(track, 2, 4800);
  for (const std::size_t step : {1u, 7u, 999u, 1000u, 4096u}) {
    track.restart();
    EXPECT_EQ(all_of(track, 2, step), whole) << step;
  }
}

TEST(MixTrack, AddsNothingPastItsEnd) {
  const std::vector<double> two = {5, 6};
  wavmix::Track track(source_of(two, 1, 8000), 1, 8000, 16);
  std::vector<double> sums = {1, 1, 1, 1};
  track.add_to(sums.data(), 4);
  EXPECT_EQ(sums, (std::vector<double>{6, 7, 1, 1}));
}

}  // namespace
