#pragma once
// Rendering: the input runs through the convolver, and each block of stereo
// frames goes to a sink. Peak normalisation needs the peak of the whole
// result before the first sample is written. A mix of up to kHeldFrames
// frames is kept in memory between measuring and writing; a longer one is
// computed twice (once for the peak, once for writing), so memory stays
// bounded whatever the input's length and minutes of input still need only
// one convolution.
//
// The mix is held as the exact sums: a sum can need more than 32 bits (up
// to 2^15 times the channel's gain weight), and a double would lose whole
// units beyond 2^53. Every path scales the same exact sum in the same
// order, so the held and the recomputed mix give the same bits.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/files.h"
#include "taps/tapverb/convolver.h"

namespace tapverb {

// 2^24 frames (6.3 min at 44100 Hz) take at most 256 MiB as two sums of
// up to 8 bytes.
constexpr std::uint64_t kHeldFrames = std::uint64_t(1) << 24;

// The peak the default gain aims at: -1 dBFS of 32767.
double normal_peak();

// The output value of an exact sum: first the 16-bit scale's 1/32767,
// then the gain, each a rounded double operation in this order.
double scaled(std::int64_t sum, double gain);

// The gain that puts a peak sum of `peak` (not 0) at normal_peak().
double normal_gain(std::int64_t peak);

// Receives `count` frames: left[i] and right[i], the exact sums.
using Sink =
    std::function<bool(const std::int64_t* left, const std::int64_t* right, std::size_t count)>;

enum class PassResult { kDone, kReadFailed, kSinkFailed, kOpenFailed };

// Reads `samples` samples from `in` (positioned at the first of them) and
// hands all `frames` output frames to `sink`, stopping early when the sink
// answers false.
PassResult run_pass(std::FILE* in, std::uint64_t samples, std::uint64_t frames, Convolver& conv,
                    const Sink& sink);

// Exact sums held in the fewest whole bytes that fit every sum the taps can
// make: holding minutes of frames costs mostly the first touch of their
// memory, and a room's sums need 5 of the 8 bytes.
class HeldSums {
 public:
  HeldSums() = default;
  // Room for `count` sums of magnitude at most `largest`.
  HeldSums(std::size_t count, std::int64_t largest);
  void push(const std::int64_t* v, std::size_t count);
  // Sums [from, from + count) into `out`.
  void get(std::size_t from, std::size_t count, std::int64_t* out) const;
  std::size_t size() const { return size_; }
  int width() const { return width_; }

 private:
  int width_ = 8;
  std::size_t size_ = 0;
  std::unique_ptr<std::uint8_t[]> bytes_;
};

// The largest absolute value of either channel over the whole result, and,
// when `hold` is set, the frames themselves.
struct Measure {
  bool hold = false;
  std::int64_t peak = 0;
  HeldSums left, right;
  bool operator()(const std::int64_t* left, const std::int64_t* right, std::size_t count);
};

// Scales, rounds and writes interleaved 16-bit frames.
struct Writer {
  files::OutFile& out;
  double gain;
  std::uint64_t clipped = 0;
  std::vector<std::int16_t> frames;
  bool operator()(const std::int64_t* left, const std::int64_t* right, std::size_t count);
};

struct Rendered {
  PassResult result;
  double gain;            // the linear factor applied
  std::uint64_t clipped;  // 16-bit values clipped
};

// Creates the output and writes its header; false if it cannot be created.
using OpenOutput = std::function<bool()>;

// Writes all `frames` frames of the mix to `out`: with `gain_db` at that
// fixed gain, otherwise scaled so that the peak lies at normal_peak(). `in`
// stands at the first of its `samples` samples. A mix longer than
// `held_limit` frames is computed a second time instead of being held.
// `open` is called just before the first frame is written, so that a run
// that fails while measuring the peak leaves an existing output untouched.
Rendered render_mix(std::FILE* in, std::uint64_t samples, std::uint64_t frames, Convolver& conv,
                    std::optional<double> gain_db, const OpenOutput& open, files::OutFile& out,
                    std::uint64_t held_limit = kHeldFrames);

}  // namespace tapverb
