#pragma once
// Overlap-add FFT convolution of one mono input with the two impulse
// responses of a TapSum. The FFT size depends on the longest delay (and on
// the input, for short inputs), never on the input's length beyond that, so
// memory stays fixed however long the input is.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "taps/tapverb/tap_list.h"

namespace tapverb {

// Picks the FFT size for an impulse response of `response_length` samples
// and an input of `input_length` samples: the power of two with the fewest
// FFT operations over the whole input, by the usual N log N count.
std::size_t choose_fft_size(std::size_t response_length, std::uint64_t input_length);

class Convolver {
 public:
  // `fft_size` 0 lets choose_fft_size pick; otherwise a power of two of at
  // least the response length (tests use it to force many short blocks).
  Convolver(const TapSum& taps, std::uint64_t input_length, std::size_t fft_size = 0);
  ~Convolver();
  Convolver(const Convolver&) = delete;
  Convolver& operator=(const Convolver&) = delete;

  // Input samples taken, and output frames made available, per step.
  std::size_t block() const { return block_; }
  std::size_t fft_size() const { return size_; }

  // Feeds the next `count` (at most block()) input samples; fewer than
  // block() only at the end of the input, and 0 once it has ended. After the
  // call, left() and right() hold the next block() output frames.
  void step(const std::int16_t* input, std::size_t count);
  const double* left() const;
  const double* right() const;

  // Forgets all input so that the same input can be run again.
  void restart();

 private:
  struct Buffers;
  std::size_t size_;
  std::size_t block_;
  bool started_ = false;
  std::unique_ptr<Buffers> b_;
};

}  // namespace tapverb
