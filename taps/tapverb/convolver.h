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
// A batch of blocks runs in plain phases, each one parallel_for over the
// workers: transform every block's input window, make the response spectra
// the batch needs for the first time, multiply-accumulate the partitions of
// every block, channel and digit, and transform every sum back. Each sum is
// rounded to the exact whole number, so the result does not depend on the
// number of threads.
//
// Every buffer is allocated by the constructor, which throws std::bad_alloc
// where memory runs short: a batch allocates nothing but what FFTW takes
// while it runs a transform (see execution_bytes), and no piece of a phase
// waits for another.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/parallel.h"
#include "taps/tap_list.h"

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

// Throws std::bad_alloc unless `bytes` more could be allocated now.
void ensure_headroom(std::size_t bytes);

class Convolver {
 public:
  // `layout` from choose_layout or partitioned_layout (tests use the latter
  // to force many partitions), or one partition: parts 1 and a block of at
  // most fft_size minus the response length, plus 1. A batch holds one
  // block per two of the workers' threads. Throws std::bad_alloc where the
  // buffers or the transform plans do not fit.
  Convolver(const taps::TapSum& taps, Layout layout, parallel::Workers& workers);
  ~Convolver();
  Convolver(const Convolver&) = delete;
  Convolver& operator=(const Convolver&) = delete;

  // Input samples taken, and output frames made available, per block.
  std::size_t block() const { return block_; }
  // The most blocks one call of `steps` computes.
  std::size_t batch() const { return batch_; }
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
  // The most memory FFTW takes at once while the phases run: for some
  // sizes it runs an in-place transform through a buffer of its own, of up
  // to a transform's size, on every thread. FFTW ends the process where
  // that fails, so a render makes sure this much more could be had before
  // it starts.
  std::size_t execution_bytes() const;

  // Feeds the next `count` input samples, at most `blocks` (at most
  // batch()) times block(); fewer only at the end of the input, and 0 once
  // it has ended. After the call, left() and right() hold the next `blocks`
  // times block() output frames: the exact sums of gain times sample.
  void steps(const std::int16_t* input, std::size_t count, std::size_t blocks);
  const std::int64_t* left() const { return out_[0].data(); }
  const std::int64_t* right() const { return out_[1].data(); }

  // Forgets all input so that the same input can be run again.
  void restart();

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
  void plan();
  std::int64_t window_energy(std::size_t b) const;
  void transform_window(std::size_t b);
  double window_norm(std::size_t b) const;
  Responses& responses_for(Channel& c, double input_norm);
  void choose(std::size_t blocks);
  void make(const Spectrum& job);
  double* sum_of(std::size_t b, int c, int j) const;
  void multiply_accumulate(const Responses& r, std::size_t b, int c, int j);
  void transform_back(const Responses& r, std::size_t b, int c);

  parallel::Workers& workers_;
  std::size_t size_;
  std::size_t block_;
  std::size_t parts_;
  std::size_t batch_;
  std::size_t ring_;  // input spectra kept: parts_ + batch_ - 1
  Digits digits_;
  double bound_;
  std::size_t step_ = 0;
  Digits used_[2];
  std::int64_t largest_[2] = {0, 0};
  std::vector<std::int64_t> out_[2];
  std::unique_ptr<Buffers> b_;
};

}  // namespace tapverb
