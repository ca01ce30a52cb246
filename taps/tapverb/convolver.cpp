#include "taps/tapverb/convolver.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace tapverb {

namespace {

// The largest FFT tried when a shorter one would do: beyond it the buffers
// leave the cache and the N log N count stops predicting the time.
constexpr std::size_t kPreferredMaxFft = std::size_t(1) << 21;

struct FftwFree {
  void operator()(void* p) const { fftw_free(p); }
};
using Reals = std::unique_ptr<double[], FftwFree>;
using Complexes = std::unique_ptr<fftw_complex[], FftwFree>;

Reals reals(std::size_t n) {
  double* p = fftw_alloc_real(n);
  if (p == nullptr) throw std::bad_alloc();
  std::fill(p, p + n, 0.0);
  return Reals(p);
}

Complexes complexes(std::size_t n) {
  fftw_complex* p = fftw_alloc_complex(n);
  if (p == nullptr) throw std::bad_alloc();
  std::memset(p, 0, n * sizeof(fftw_complex));
  return Complexes(p);
}

struct Plan {
  fftw_plan p = nullptr;
  ~Plan() {
    if (p != nullptr) fftw_destroy_plan(p);
  }
};

}  // namespace

std::size_t choose_fft_size(std::size_t response_length, std::uint64_t input_length) {
  const std::size_t smallest = std::max<std::size_t>(std::bit_ceil(response_length), 2);
  const std::size_t largest = std::max(kPreferredMaxFft, smallest * 2);
  const std::uint64_t samples = std::max<std::uint64_t>(input_length, 1);
  std::size_t best = smallest;
  double best_cost = -1;
  for (std::size_t n = smallest; n <= largest; n *= 2) {
    const std::uint64_t block = n - response_length + 1;
    const std::uint64_t blocks = (samples + block - 1) / block;
    const double cost = double(blocks) * double(n) * double(std::bit_width(n));
    if (best_cost < 0 || cost < best_cost) {
      best = n;
      best_cost = cost;
    }
    if (blocks == 1) break;
  }
  return best;
}

struct Convolver::Buffers {
  Reals input, output, acc_left, acc_right;
  Complexes spectrum, product, h_left, h_right;
  Plan forward, inverse;
};

namespace {

// The spectrum of `h` (zero-padded to n) through the forward plan, with the
// 1/n of the unnormalised inverse transform folded in.
void response_spectrum(const std::vector<double>& h, std::size_t n, fftw_plan forward,
                       double* scratch, fftw_complex* out) {
  std::fill(scratch, scratch + n, 0.0);
  std::copy(h.begin(), h.end(), scratch);
  fftw_execute_dft_r2c(forward, scratch, out);
  const double scale = 1.0 / double(n);
  for (std::size_t k = 0; k <= n / 2; ++k) {
    out[k][0] *= scale;
    out[k][1] *= scale;
  }
}

void multiply(const fftw_complex* x, const fftw_complex* h, fftw_complex* y, std::size_t bins) {
  for (std::size_t k = 0; k < bins; ++k) {
    const double re = x[k][0] * h[k][0] - x[k][1] * h[k][1];
    const double im = x[k][0] * h[k][1] + x[k][1] * h[k][0];
    y[k][0] = re;
    y[k][1] = im;
  }
}

}  // namespace

Convolver::Convolver(const TapSum& taps, std::uint64_t input_length, std::size_t fft_size)
    : b_(std::make_unique<Buffers>()) {
  const std::size_t length = std::max<std::size_t>(taps.left.size(), 1);
  size_ = fft_size != 0 ? fft_size : choose_fft_size(length, input_length);
  block_ = size_ - length + 1;
  const std::size_t bins = size_ / 2 + 1;

  b_->input = reals(size_);
  b_->output = reals(size_);
  b_->acc_left = reals(size_);
  b_->acc_right = reals(size_);
  b_->spectrum = complexes(bins);
  b_->product = complexes(bins);
  b_->h_left = complexes(bins);
  b_->h_right = complexes(bins);

  b_->forward.p = fftw_plan_dft_r2c_1d(int(size_), b_->input.get(), b_->spectrum.get(),
                                       FFTW_ESTIMATE);
  b_->inverse.p = fftw_plan_dft_c2r_1d(int(size_), b_->product.get(), b_->output.get(),
                                       FFTW_ESTIMATE);
  if (b_->forward.p == nullptr || b_->inverse.p == nullptr) throw std::bad_alloc();

  // fftw_malloc aligns every buffer alike, as running a plan on other arrays
  // requires.
  response_spectrum(taps.left, size_, b_->forward.p, b_->output.get(), b_->h_left.get());
  response_spectrum(taps.right, size_, b_->forward.p, b_->output.get(), b_->h_right.get());
  restart();
}

Convolver::~Convolver() = default;

void Convolver::restart() {
  std::fill(b_->acc_left.get(), b_->acc_left.get() + size_, 0.0);
  std::fill(b_->acc_right.get(), b_->acc_right.get() + size_, 0.0);
  started_ = false;
}

void Convolver::step(const std::int16_t* input, std::size_t count) {
  // The frames handed out by the previous step leave the accumulators; what
  // is left is the tail of the earlier blocks' responses.
  if (started_) {
    for (double* acc : {b_->acc_left.get(), b_->acc_right.get()}) {
      std::copy(acc + block_, acc + size_, acc);
      std::fill(acc + (size_ - block_), acc + size_, 0.0);
    }
  }
  started_ = true;
  if (count == 0) return;

  double* in = b_->input.get();
  for (std::size_t i = 0; i < count; ++i) in[i] = double(input[i]);
  std::fill(in + count, in + size_, 0.0);
  fftw_execute(b_->forward.p);

  const std::size_t bins = size_ / 2 + 1;
  const double* y = b_->output.get();
  for (auto [h, acc] : {std::pair{b_->h_left.get(), b_->acc_left.get()},
                        std::pair{b_->h_right.get(), b_->acc_right.get()}}) {
    multiply(b_->spectrum.get(), h, b_->product.get(), bins);
    fftw_execute(b_->inverse.p);
    for (std::size_t i = 0; i < size_; ++i) acc[i] += y[i];
  }
}

const double* Convolver::left() const { return b_->acc_left.get(); }
const double* Convolver::right() const { return b_->acc_right.get(); }

}  // namespace tapverb
