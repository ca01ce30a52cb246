#pragma once
// Exact convolution of one mono input with the two impulse responses of a
// TapSum, by uniformly partitioned overlap-save FFT convolution.
//
// The gains and the samples are whole numbers, so every output sum is a
// whole number. The FFT only has to come within 0.5 of it for rounding to
// give that number back exactly, whatever the machine's FFT code does with
// the last bits. The error bound grows with the norm of the input the
// block's outputs sum over, so it is checked block by block on the actual
// samples: where one convolution with the whole gains is not certain to be
// close enough, the gains are cut into digits (h = sum of 2^(bits*j) * h_j)
// chosen so that even a full-scale input keeps every digit's bound small;
// each digit's convolution is rounded on its own and the digits are combined
// in 64-bit integers. Quiet material thus costs one inverse transform per
// channel, loud material one per digit, and both give the exact sums.
//
// Memory depends on the longest delay, the block size and the number of
// blocks computed together (one per two threads), not on the input's length.
//
// Blocks are independent of each other once their input windows are known,
// and so are the two channels of a block: a batch of blocks transforms its
// windows on all the threads, then convolves every block and channel on all
// the threads. Each sum is rounded to the exact whole number, so the result
// does not depend on the number of threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/pool.h"
#include "taps/tap_list.h"
#include "taps/tapverb/memory.h"

namespace tapverb {

// The largest error of one FFT convolution of size `fft_size` whose input
// and response have the Euclidean norms given. Radix-2 analyses give a
// little under 13 units of roundoff per level of the transform (forward,
// product and inverse, twiddle errors included); 32 leaves room for the
// other decompositions an FFT library may choose and for the sum over the
// partitions.
double fft_error_bound(std::size_t fft_size, double input_norm, double response_norm);

// The error bound every partial convolution must keep: far below the 0.5
// at which rounding could pick the wrong whole number.
constexpr double kErrorTarget = 1.0 / 16.0;

// How the gains are cut: `count` digits of `bits` bits each, taken from the
// magnitude of the gain and given its sign. One digit of 64 bits is no cut.
struct Digits {
  int bits = 64;
  int count = 1;
};

// The digit j (0 = lowest) of a gain.
std::int64_t digit(std::int64_t gain, Digits d, int j);

// The fewest digits for which every digit response of either channel has a
// Euclidean norm of at most `largest_norm`; among those cuts, the one with
// the smallest such norm.
Digits choose_digits(const std::vector<std::int64_t>& left, const std::vector<std::int64_t>& right,
                     double largest_norm);

// The transform size, the input samples taken per step and the number of
// partitions the response is cut into. With one partition the block is as
// long as the transform leaves room for; with more, the partitions and the
// block are half the transform's size.
struct Layout {
  std::size_t fft_size = 0;
  std::size_t block = 0;
  std::size_t parts = 0;
};

// The cheapest layout, by an N log N count of the transforms and the passes
// over the partitions, for a response of `response_length` samples on an
// input of `input_length` samples. With more than one thread the blocks of
// a batch share the work, so a layout of fewer, longer blocks than the
// threads can take is dearer, and so is the planning, which no thread
// shares.
Layout choose_layout(std::size_t response_length, std::uint64_t input_length, int threads = 1);

// Partitions of `block` samples, the transform twice as long.
Layout partitioned_layout(std::size_t response_length, std::size_t block);

class Convolver {
 public:
  // `layout` from choose_layout or partitioned_layout (tests use the latter
  // to force many partitions), or one partition: parts 1 and a block of at
  // most fft_size minus the response length, plus 1. With `workers`, a batch
  // holds one block per two threads.
  Convolver(const taps::TapSum& taps, Layout layout, pool::Pool* workers = nullptr);
  ~Convolver();
  Convolver(const Convolver&) = delete;
  Convolver& operator=(const Convolver&) = delete;

  // Input samples taken, and output frames made available, per step.
  std::size_t block() const { return block_; }
  // The most blocks one call of `steps` computes.
  std::size_t batch() const { return batch_; }
  // The workers that `run` names: 0 to seats() - 1.
  int seats() const;
  std::size_t fft_size() const { return size_; }
  std::size_t partitions() const { return parts_; }
  // The cut a full-scale input would need, and the error bound of its worst
  // partial convolution for any input.
  Digits digits() const { return digits_; }
  double error_bound() const { return bound_; }
  // The cut the last block used for channel 0 (left) or 1 (right).
  Digits used(int channel) const { return used_[channel]; }
  // The largest magnitude a sum of the channel can reach: its gains'
  // magnitudes times the largest sample magnitude.
  std::int64_t largest_sum(int channel) const { return largest_[channel]; }

  // Starts making the transform plans, on a thread of its own where the
  // convolver has workers, and has the workers first touch the buffers
  // meanwhile. The planner ends the process when its memory runs out, so
  // this comes once every other allocation of the render is made (the
  // first step calls it otherwise).
  void prepare();

  // Feeds the next `count` (at most block()) input samples; fewer than
  // block() only at the end of the input, and 0 once it has ended. After the
  // call, left() and right() hold the next block() output frames: the exact
  // sums of gain times sample.
  void step(const std::int16_t* input, std::size_t count) { steps(input, count, 1); }

  // Feeds the next `count` input samples, at most `blocks` (at most
  // batch()) times block(); fewer only at the end of the input. After the
  // call, left() and right() hold the next `blocks` times block() frames;
  // those of the call before stay as they were until the call after.
  void steps(const std::int16_t* input, std::size_t count, std::size_t blocks);
  const std::int64_t* left() const { return left_[set_].get(); }
  const std::int64_t* right() const { return right_[set_].get(); }

  // Forgets all input so that the same input can be run again.
  void restart();

  // Runs task(i, worker) for every i below `count` on the convolver's
  // workers, or in order on the caller's thread without them.
  using Task = std::function<void(std::size_t task, int worker)>;
  void run(std::size_t count, const Task& task);

 private:
  struct Responses;
  struct Channel;
  struct Buffers;
  // One spectrum of a response: digit q / parts of partition q % parts.
  struct Spectrum {
    Responses* r;
    const Channel* c;
    std::size_t q;
  };
  std::size_t planning_bytes() const;
  void plan();
  void start_planning();
  void await_plans();
  void touch_while_planning();
  std::int64_t window_energy(std::size_t b) const;
  void transform_window(std::size_t b);
  double window_norm(std::size_t b) const;
  Responses& responses_for(Channel& c, double input_norm);
  std::vector<Spectrum> spectra_of(const std::vector<Responses*>& wanted) const;
  void make(const Spectrum& job);
  void convolve(const Responses& r, std::size_t b, double* const* work, std::int64_t* out);

  std::size_t size_;
  std::size_t block_;
  std::size_t parts_;
  std::size_t batch_;
  std::size_t ring_;  // input spectra kept: parts_ + batch_ - 1
  int seats_;
  std::size_t per_seat_;  // work buffers of a seat: the digits one pass serves
  bool planning_started_ = false;
  bool plans_ready_ = false;
  pool::Pool* workers_;
  Digits digits_;
  double bound_;
  std::size_t step_ = 0;
  Digits used_[2];
  std::int64_t largest_[2] = {0, 0};
  // Two sets of outputs, taken in turns: the caller may still read the
  // previous call's while the next call computes.
  BigArray<std::int64_t> left_[2], right_[2];
  int set_ = 0;
  std::unique_ptr<Buffers> b_;
};

}  // namespace tapverb
