#pragma once
// One input of wavmix's studio mix: its frames in 16-bit units (a 16-bit
// sample s is s, a 24-bit one s / 256, a float one v × 32768), brought to
// the mix's rate by libsoxr (common/resample.h) and to its channel count (a
// mono input in a stereo mix centred at equal power), and exactly as long
// as its length in time at the mix's rate.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "common/resample.h"

namespace wavmix {

// The factor of 1/sqrt(2) by which a mono input enters each channel of a
// stereo mix: centred at equal power, its level the same as mono.
constexpr double kCentre = 0.70710678118654752440;

// Where a track's frames come from, at their own rate and channel count.
struct FrameSource {
  std::uint16_t channels;
  std::uint32_t rate;
  std::uint64_t frames;
  // Reads up to `frames` interleaved frames, in 16-bit units, into `into`;
  // answers how many (fewer only at the end). A failure is thrown.
  std::function<std::size_t(double* into, std::size_t frames)> read;
  // Back to the first frame. A failure is thrown.
  std::function<void()> rewind;
};

class Track {
 public:
  // `block` is the most frames the track reads at once, before conversion.
  Track(FrameSource source, std::uint16_t mix_channels, std::uint32_t mix_rate, std::size_t block);

  // Its frames at the mix's rate.
  std::uint64_t frames() const { return frames_; }

  // Adds its next `count` frames to the `count` interleaved frames of
  // `sums`; nothing past its end.
  void add_to(double* sums, std::size_t count);

  // Back to its first frame, for another pass.
  void restart();

 private:
  std::size_t held() const { return pending_.size() / channels_ - taken_; }
  void fetch();

  FrameSource source_;
  unsigned channels_, mix_channels_;
  std::uint64_t frames_;
  std::size_t fetch_frames_;
  std::optional<resample::Converter> converter_;
  std::vector<double> raw_, pending_;  // read; at the mix's rate, not yet added
  std::size_t taken_ = 0;              // frames of `pending_` already added
  std::uint64_t given_ = 0;            // frames added since the start
  bool ended_ = false;
};

}  // namespace wavmix
