#pragma once
// Samples that the generator wrapped around the 16-bit range, found in its
// output: the generator keeps the low 16 bits of a value beyond the range,
// so a wrapped sample lies about 65536 away from its neighbours, while a
// voice moves far less from one sample to the next. Following the signal
// by the nearest of its values 65536 apart recovers what it was.

#include <cstdint>
#include <optional>
#include <string>

namespace sing {

struct Wraps {
  std::int64_t count = 0;
  std::int64_t first = -1;  // sample number of the first, -1 for none
};

// Counts a stream of 16-bit samples, block by block.
class WrapCounter {
 public:
  void take(const std::int16_t* samples, std::size_t count);
  const Wraps& wraps() const { return wraps_; }

 private:
  Wraps wraps_;
  std::int64_t value_ = 0;  // the previous sample as the voice had it
  std::int64_t position_ = 0;
};

// The wraps of the canonical WAV file at `path`, or nothing where it cannot
// be read back (a pipe or a device).
std::optional<Wraps> wraps_in(const std::string& path);

}  // namespace sing
