#include "synth/sing/wraps.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/files.h"
#include "common/wav_header.h"

namespace sing {

void WrapCounter::take(const std::int16_t* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, ++position_) {
    std::int64_t v = samples[i];
    // Of the values 65536 apart, the one nearest the sample before.
    v += 65536 * std::int64_t(std::floor(double(value_ - v + 32768) / 65536.0));
    if (v > 32767 || v < -32768) {
      if (wraps_.count == 0) wraps_.first = position_;
      ++wraps_.count;
    }
    value_ = v;
  }
}

std::optional<Wraps> wraps_in(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const files::InFile in = files::open_input(path, "rb");
  if (!in || std::fseek(in.get(), long(wav::kHeaderSize), SEEK_SET) != 0) return std::nullopt;
  WrapCounter counter;
  std::vector<unsigned char> bytes(65536);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t n = bytes.size(); n == bytes.size();) {
    n = std::fread(bytes.data(), 1, bytes.size(), in.get());
    for (std::size_t i = 0; i + 1 < n; i += 2) samples[i / 2] = std::int16_t(bytes[i] | (bytes[i + 1] << 8));
    counter.take(samples.data(), n / 2);
  }
  if (std::ferror(in.get())) return std::nullopt;
  return counter.wraps();
}

}  // namespace sing
