#include "synth/sing/studio.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/program.h"
#include "common/samples.h"
#include "synth/sing/sing.h"

namespace sing {

namespace {

// `v` × 256 rounded and clipped, as a 24-bit output takes it; a value that
// is not a number gives 0, as in the 16-bit wrap.
std::int32_t pcm24(double v, std::uint64_t& clipped) {
  if (std::isnan(v)) return 0;
  return samples::round_clip24(v * 256.0, clipped);
}

}  // namespace

program::Refusal StudioOut::cannot_write() const {
  if (out_.failure().empty()) return program::failed_call(Status::kCannotWrite, "Cannot write output file '" + name_ + "'");
  return {Status::kCannotWrite, "Cannot write output file '" + name_ + "': " + out_.failure()};
}

void StudioOut::open(const std::string& path, std::uint32_t rate) {
  if (!out_.open(path, 1, rate, depth_))
    throw program::failed_call(Status::kCannotOpenOutput, "Cannot open output file '" + name_ + "'");
  if (!out_.ok()) throw cannot_write();
}

void StudioOut::put(const double* values, std::size_t count) {
  if (depth_ == audio::Depth::kPcm24) {
    pcm24_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      std::uint64_t clipped = 0;
      pcm24_[i] = pcm24(values[i], clipped) * 256;
      if (clipped != 0) clipped_.add(written_ + i);
    }
    out_.put(pcm24_.data(), count);
  } else {
    floats_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const double v = values[i] / 32768.0;
      // Beyond the float range the conversion would be undefined.
      if (!(std::fabs(v) <= double(std::numeric_limits<float>::max()))) {
        beyond_float_ = true;
        floats_[i] = 0;
        continue;
      }
      floats_[i] = float(v);
      peak_ = std::max(peak_, double(std::fabs(floats_[i])));
    }
    out_.put(floats_.data(), count);
  }
  written_ += count;
  if (!out_.ok()) throw cannot_write();
}

void StudioOut::close(const std::string& leveladj) {
  if (beyond_float_)
    throw program::Refusal{Status::kBadArgument,
                           "The score's level with the level adjustment '" + leveladj +
                               "' lifts the voice beyond the range of 32-bit float"};
  if (!out_.close()) throw cannot_write();
}

}  // namespace sing
