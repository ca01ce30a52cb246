#pragma once
// stackmix: a mono 16-bit sound repeated at a fixed sample offset, the
// copies summed at four fifths of the input level with 16-bit wrap-around,
// written behind a stretch of silence. The sound and the mix are held in
// memory whole.

#include <cstdint>
#include <optional>
#include <vector>

#include "common/wav_header.h"

namespace stackmix {

enum Status : int {
  kOk = 0,
  kUsage = 1,
  kCannotOpenInput = 2,
  kCannotOpenOutput = 3,
  kBadNumber = 4,
  kShortHeader = 5,
  kTooLong = 6,
  kNoMemory = 7,
  kWriteFailed = 8,
};

// The three numbers of the command line, each already known to lie in its
// range: offset and silence 0 or more, repeat 1 or more, all within 32 bits.
struct Numbers {
  std::int64_t offset;
  std::int64_t silence;
  std::int64_t repeat;
};

// (4 * s) / 5, the quotient truncated toward zero.
std::int16_t four_fifths(std::int16_t s);

// The samples an input header announces: its data size halved, rounded down.
std::uint32_t sample_count(const wav::Header& h);

// Mix length (repeat - 1) * offset + n, or nothing when the silence and the
// mix together would not fit the header's 32-bit sizes.
std::optional<std::uint32_t> mix_length(std::uint32_t n, const Numbers& numbers);

// Sums `repeat` copies of `source`, copy k starting at k * offset, into
// `mix` (already of the mix length), every sum wrapping in 16 bits.
void stack(const std::vector<std::int16_t>& source, const Numbers& numbers,
           std::vector<std::int16_t>& mix);

// The input header with both sizes announcing the silence and the mix.
wav::Header output_header(wav::Header h, std::uint32_t silence, std::uint32_t mix_length);

// The whole program over its command line; answers the exit status.
int run(int argc, const char* const* argv);

}  // namespace stackmix
