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
#include <optional>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/wav_header.h"

namespace wavmix {

enum Status : int {
  kOk = 0,
  kUsage = 1,
  kCannotOpenInput = 2,
  kShortHeader = 3,
  kNotCanonical = 4,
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

struct Format {
  std::uint16_t channels;
  std::uint32_t rate;
};

// Whether `frames` frames of `channels` channels fit the header's 32-bit
// sizes (the RIFF size adds 36 to the data size).
bool fits(std::uint64_t frames, std::uint16_t channels);


// The factor of a fixed gain in dB.
double db_gain(double db);

// The factor that puts an exact peak sum `peak` (not 0) at -1 dBFS of 32767.
double normal_gain(std::int64_t peak);

// An exact sum under the gain, rounded to the nearest whole number (halves
// away from zero) and clipped to 16 bits, counting the clipped values.
std::int16_t to_sample(std::int64_t sum, double gain, std::uint64_t& clipped);

// One input during a pass: its file positioned at its first sample.
struct Source {
  std::FILE* file;
  std::uint64_t frames;
};

constexpr std::size_t kBlockFrames = 16384;

// Receives `count` interleaved exact sums.
using Sink = std::function<bool(const std::int64_t* sums, std::size_t count)>;

enum class PassResult { kDone, kReadFailed, kSinkFailed };

// Hands all `frames` frames of the sum of `sources` to `sink`, block by
// block, stopping early when the sink answers false.
PassResult run_pass(const std::vector<Source>& sources, std::uint16_t channels, std::uint64_t frames,
                    const Sink& sink);

// Scales, rounds and writes interleaved 16-bit samples.
struct Writer {
  files::OutFile& out;
  double gain;
  std::uint64_t clipped = 0;
  std::vector<std::int16_t> samples;
  bool operator()(const std::int64_t* sums, std::size_t count);
};

// The whole program over its command line; answers the exit status.
int run(int argc, const char* const* argv);

}  // namespace wavmix
