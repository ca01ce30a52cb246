#pragma once
// wavmix: sums two or more 16-bit WAV files of one channel count and rate
// into one file of the same kind, frame by frame, the shorter ones padded
// with silence. The sum never wraps: it is scaled to a peak of -1 dBFS, or
// by a fixed gain and clipped. Peak scaling needs the peak before the first
// frame is written, so the inputs are read twice (once for the peak, once
// for writing) through one block of fixed size: memory depends neither on
// the files' lengths nor on how many there are.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace wavmix {

enum class Status : int {
  kOk = 0,
  kUsage = 1,
  kCannotOpenInput = 2,
  kShortHeader = 3,
  kNotPcm16 = 4,
  kChannelsDiffer = 5,
  kRatesDiffer = 6,
  kOutputIsInput = 7,
  kBadGain = 8,
  kTooLong = 9,
  kCannotOpenOutput = 10,
  kWriteFailed = 11,
  kReadFailed = 12,
  kNoMemory = 13,
};

// Whether `frames` frames of `channels` channels fit a WAV file's sizes.
bool fits(std::uint64_t frames, std::uint16_t channels);

// The factor that puts an exact peak sum `peak` (not 0) at -1 dBFS of 32767.
double normal_gain(std::int64_t peak);

// One input during a pass: its file positioned at its first sample.
struct Source {
  std::FILE* file;
  std::uint64_t frames;
  std::string path;  // named by the refusal of a failed read
};

constexpr std::size_t kBlockFrames = 16384;

// Sums of 32 bits are exact for up to 65536 inputs (65536 times -32768 is
// -2^31) and halve the memory traffic of 64; more inputs sum in 64 bits.
constexpr std::size_t kMaxNarrowInputs = 65536;

// Receives `count` interleaved exact sums.
template <typename Sum>
using Sink = std::function<void(const Sum* sums, std::size_t count)>;

// Hands all `frames` frames of the sum of `sources` to `sink`, block by
// block. A source that cannot be read is thrown as the refusal "Cannot read
// input file '<path>'" (Status::kReadFailed). `Sum` is std::int32_t (at
// most kMaxNarrowInputs sources) or std::int64_t.
template <typename Sum>
void run_pass(const std::vector<Source>& sources, std::uint16_t channels, std::uint64_t frames,
                    const Sink<Sum>& sink);

// The whole program over its command line; answers the exit status.
int run(int argc, const char* const* argv);

}  // namespace wavmix
