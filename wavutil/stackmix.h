#pragma once
// stackmix: a mono 16-bit sound repeated at a fixed sample offset, the
// copies summed at four fifths of the input level with 16-bit wrap-around,
// written behind a stretch of silence. The sound is held in memory; the mix
// streams out in blocks, however many copies it holds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/wav_header.h"
#include "common/warn.h"

namespace stackmix {

enum class Status : int {
  kOk = 0,
  kUsage = 1,
  kCannotOpenInput = 2,
  kCannotOpenOutput = 3,
  kBadNumber = 4,
  kShortHeader = 5,
  kTooLong = 6,
  kNoMemory = 7,
  kWriteFailed = 8,
  kReadFailed = 9,
  kNotPcm16Mono = 10,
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

// The mix of `repeat` copies of a source, copy k starting at k * offset, any
// stretch of it on demand.
//
// Sample i of the mix is the sum of s(i - k * offset) over the copies k that
// cover it: a run of source samples one offset apart. Summed along each such
// run once (P(j) = s(j) + P(j - offset)), the source answers any run's sum
// as the difference of two of its sums, so each mix sample costs one
// subtraction however many copies pile up. In wrapping 16-bit arithmetic
// that difference is the very sum of every copy.
class Stack {
 public:
  // `source`: the samples at four fifths; summed in place.
  Stack(std::vector<std::int16_t> source, const Numbers& numbers);

  // Mix samples [first, first + count) into `out`.
  void fill(std::uint64_t first, std::size_t count, std::int16_t* out) const;

 private:
  std::vector<std::int16_t> sums_;  // P, each sum wrapped to 16 bits
  std::int64_t offset_, repeat_;
};

// The samples of the mix of `source` (at four fifths) that wrap around the
// 16-bit range, in a mix of `length` samples: the true sums, not their
// wrapped difference, held in a second pass only when some could wrap.
warn::Wraps wraps_of(const std::vector<std::int16_t>& source, const Numbers& numbers, std::uint32_t length);

// The input header with both sizes announcing the silence and the mix.
wav::Header output_header(wav::Header h, std::uint32_t silence, std::uint32_t mix_length);

// The whole program over its command line; answers the exit status.
int run(int argc, const char* const* argv);

}  // namespace stackmix
