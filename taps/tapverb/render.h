#pragma once
// Rendering: the input runs through the convolver, and each block of stereo
// frames goes to a sink. Peak normalisation needs the peak of the whole
// result before the first sample is written; rather than hold minutes of
// output in memory, the input is run twice (once for the peak, once for
// writing), which keeps memory fixed and gives the same values both times.

#include <cstdint>
#include <cstdio>
#include <functional>

#include "common/files.h"
#include "taps/tapverb/convolver.h"

namespace tapverb {

// The peak the default gain aims at: -1 dBFS of 32767.
double normal_peak();

// Rounds to the nearest whole number (halves away from zero) and clips to
// the 16-bit range, counting the clipped values.
std::int16_t to_sample(double v, std::uint64_t& clipped);

// Receives `count` frames: left[i] and right[i], unscaled.
using Sink = std::function<bool(const double* left, const double* right, std::size_t count)>;

enum class PassResult { kDone, kReadFailed, kSinkFailed };

// Reads `samples` samples from `in` (positioned at the first of them) and
// hands all `samples + longest` output frames to `sink`, stopping early when
// the sink answers false.
PassResult run_pass(std::FILE* in, std::uint64_t samples, std::uint64_t frames, Convolver& conv,
                    const Sink& sink);

// The largest absolute value of either channel over the whole result.
struct Peak {
  double value = 0;
  bool operator()(const double* left, const double* right, std::size_t count);
};

// Scales, rounds and writes interleaved 16-bit frames.
struct Writer {
  files::OutFile& out;
  double gain;
  std::uint64_t clipped = 0;
  bool operator()(const double* left, const double* right, std::size_t count);
};

}  // namespace tapverb
