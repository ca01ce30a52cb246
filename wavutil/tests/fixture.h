#pragma once
// Small WAV inputs written by the tests themselves.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/wav_header.h"

namespace fixture {

inline std::string bytes_of(const wav::Header& h) { return std::string(h.begin(), h.end()); }

inline std::string samples_of(const std::vector<std::int16_t>& samples) {
  std::string s;
  for (std::int16_t v : samples) {
    s += char(std::uint16_t(v) & 0xff);
    s += char(std::uint16_t(v) >> 8);
  }
  return s;
}

// A mono file of `samples`; its header announces `announced` bytes of data
// if given, else exactly the samples' bytes.
inline std::string mono_wav(const std::vector<std::int16_t>& samples,
                            std::optional<std::uint32_t> announced = std::nullopt,
                            double rate = 44100.0) {
  const wav::Header h = wav::mono_header(announced.value_or(std::uint32_t(2 * samples.size())), rate);
  return bytes_of(h) + samples_of(samples);
}

// A 16-bit file of `channels` interleaved channels at `rate` Hz.
inline std::string wav_of(std::uint16_t channels, const std::vector<std::int16_t>& samples, std::uint32_t rate) {
  wav::Header h = wav::mono_header(std::uint32_t(2 * samples.size()), rate);
  wav::put_le16(&h[wav::kChannels], channels);
  wav::put_le32(&h[wav::kAvgBytesPerSec], rate * 2 * channels);
  wav::put_le16(&h[wav::kBlockAlign], std::uint16_t(2 * channels));
  return bytes_of(h) + samples_of(samples);
}

inline std::uint32_t le32(const std::string& file, std::size_t at) {
  return wav::get_le32(reinterpret_cast<const std::uint8_t*>(file.data() + at));
}

inline std::uint16_t le16(const std::string& file, std::size_t at) {
  return wav::get_le16(reinterpret_cast<const std::uint8_t*>(file.data() + at));
}

}  // namespace fixture
