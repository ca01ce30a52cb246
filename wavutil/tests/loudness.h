#pragma once
// The loudness of 16-bit samples as libebur128 measures it (ITU-R BS.1770,
// EBU R128): for tests that check a level on the sound itself.

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace loudness {

struct Measured {
  double integrated_lufs;  // -inf where every block is below the gate
  double true_peak_dbtp;   // the largest of the channels
};

// Measures `samples`, `channels` interleaved channels at `rate` Hz.
inline Measured measure(const std::vector<std::int16_t>& samples, unsigned channels, unsigned long rate) {
  const auto destroy = [](ebur128_state* st) { ebur128_destroy(&st); };
  std::unique_ptr<ebur128_state, decltype(destroy)> st(
      ebur128_init(channels, rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK), destroy);
  if (!st) throw std::runtime_error("libebur128 could not start a measurement");
  ebur128_add_frames_short(st.get(), samples.data(), samples.size() / channels);
  Measured m{};
  ebur128_loudness_global(st.get(), &m.integrated_lufs);
  double peak = 0.0;
  for (unsigned c = 0; c < channels; ++c) {
    double p = 0.0;
    ebur128_true_peak(st.get(), c, &p);
    peak = std::max(peak, p);
  }
  m.true_peak_dbtp = 20.0 * std::log10(peak);
  return m;
}

}  // namespace loudness
