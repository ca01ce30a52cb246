#include "wavutil/mix_track.h"

#include <algorithm>
#include <utility>

namespace wavmix {

Track::Track(FrameSource source, std::uint16_t mix_channels, std::uint32_t mix_rate, std::size_t block)
    : source_(std::move(source)), channels_(source_.channels), mix_channels_(mix_channels),
      frames_(resample::length(source_.frames, source_.rate, mix_rate)),
      // Input blocks that give about a block at the mix's rate, so that a
      // high ratio does not swell what is held.
      fetch_frames_(
          std::size_t(std::clamp<std::uint64_t>(std::uint64_t(block) * source_.rate / mix_rate, 1, block))) {
  if (source_.rate != mix_rate) converter_.emplace(channels_, source_.rate, mix_rate);
}

void Track::add_to(double* sums, std::size_t count) {
  while (held() < count && !ended_) fetch();
  const std::size_t n = std::size_t(std::min<std::uint64_t>({count, held(), frames_ - given_}));
  const double* from = pending_.data() + taken_ * channels_;
  if (channels_ == mix_channels_) {
    for (std::size_t i = 0; i < n * channels_; ++i) sums[i] += from[i];
  } else {
    for (std::size_t f = 0; f < n; ++f) {
      const double centred = from[f] * kCentre;
      sums[2 * f] += centred;
      sums[2 * f + 1] += centred;
    }
  }
  taken_ += n;
  given_ += n;
}

void Track::restart() {
  source_.rewind();
  if (converter_) converter_->restart();
  pending_.clear();
  taken_ = 0;
  given_ = 0;
  ended_ = false;
}

// Reads the next block at the input's rate and adds what it gives at the
// mix's rate to the frames held.
void Track::fetch() {
  pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(taken_ * channels_));
  taken_ = 0;
  raw_.resize(fetch_frames_ * channels_);
  const std::size_t got = source_.read(raw_.data(), fetch_frames_);
  if (got == 0) ended_ = true;
  if (!converter_) {
    pending_.insert(pending_.end(), raw_.begin(), raw_.begin() + std::ptrdiff_t(got * channels_));
  } else if (got > 0) {
    converter_->put(raw_.data(), got, pending_);
  } else {
    converter_->finish(pending_);
  }
}

}  // namespace wavmix
