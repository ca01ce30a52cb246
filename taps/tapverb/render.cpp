#include "taps/tapverb/render.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tapverb {

double normal_peak() { return 32767.0 * std::pow(10.0, -1.0 / 20.0); }

std::int16_t to_sample(double v, std::uint64_t& clipped) {
  const double r = std::round(v);
  if (r > 32767.0) {
    ++clipped;
    return 32767;
  }
  if (r < -32768.0) {
    ++clipped;
    return -32768;
  }
  return std::int16_t(r);
}

PassResult run_pass(std::FILE* in, std::uint64_t samples, std::uint64_t frames, Convolver& conv,
                    const Sink& sink) {
  conv.restart();
  std::vector<std::int16_t> block(conv.block());
  std::uint64_t read = 0;
  std::uint64_t emitted = 0;
  while (emitted < frames) {
    const std::size_t want = std::size_t(std::min<std::uint64_t>(conv.block(), samples - read));
    if (want > 0 && files::get_samples(in, block.data(), want) != want) {
      return PassResult::kReadFailed;
    }
    read += want;
    conv.step(block.data(), want);
    const std::size_t count = std::size_t(std::min<std::uint64_t>(conv.block(), frames - emitted));
    if (!sink(conv.left(), conv.right(), count)) return PassResult::kSinkFailed;
    emitted += count;
  }
  return PassResult::kDone;
}

bool Peak::operator()(const double* left, const double* right, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    value = std::max({value, std::fabs(left[i]), std::fabs(right[i])});
  }
  return true;
}

bool Writer::operator()(const double* left, const double* right, std::size_t count) {
  std::vector<std::int16_t> frames(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    frames[2 * i] = to_sample(left[i] * gain, clipped);
    frames[2 * i + 1] = to_sample(right[i] * gain, clipped);
  }
  out.put_samples(frames.data(), frames.size());
  return out.ok();
}

}  // namespace tapverb
