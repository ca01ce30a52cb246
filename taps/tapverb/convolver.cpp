#include "taps/tapverb/convolver.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace tapverb {

namespace {

// The unit roundoff of double precision.
constexpr double kRoundoff = 0x1p-53;
constexpr double kErrorPerLevel = 32.0;

// The largest sample magnitude of a 16-bit input.
constexpr double kFullScale = 32768.0;

// The transform sizes tried; beyond kCachedFft a transform's data no longer
// stays in a core's cache.
constexpr std::size_t kSmallestFft = 128;
constexpr std::size_t kCachedFft = std::size_t(1) << 17;
constexpr std::size_t kLargestFft = std::size_t(1) << 22;

// Bins multiplied per pass, so that the input spectrum's bins stay in the
// first-level cache while every partial response uses them.
constexpr std::size_t kBinChunk = 512;

// Adding and taking away 1.5 * 2^52 rounds to the nearest whole number under
// the default rounding mode, exactly for magnitudes below 2^51. The error
// bound keeps every partial sum far below that (it bounds the sum's size as
// well as its error).
constexpr double kRounder = 6755399441055744.0;

std::int64_t nearest(double v) { return std::int64_t((v + kRounder) - kRounder); }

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

std::int64_t magnitude(std::int64_t v) { return v < 0 ? -v : v; }

double norm(const std::vector<std::int64_t>& h) {
  double squares = 0;
  for (const std::int64_t v : h) squares += double(v) * double(v);
  return std::sqrt(squares);
}

// The largest norm of the digit responses of both channels under the cut.
double largest_digit_norm(const std::vector<std::int64_t>& left,
                          const std::vector<std::int64_t>& right, Digits d) {
  double largest = 0;
  for (int j = 0; j < d.count; ++j) {
    largest = std::max({largest, norm(digit(left, d, j)), norm(digit(right, d, j))});
  }
  return largest;
}

// The largest norm of the input windows that one output block sums over:
// `parts` windows of `size` full-scale samples.
double input_norm(std::size_t size, std::size_t parts) {
  return kFullScale * std::sqrt(double(parts) * double(size));
}

}  // namespace

double fft_error_bound(std::size_t fft_size, double input_norm, double response_norm) {
  const double levels = double(std::bit_width(fft_size) - 1);
  return kErrorPerLevel * kRoundoff * levels * input_norm * response_norm;
}

std::vector<std::int64_t> digit(const std::vector<std::int64_t>& h, Digits d, int j) {
  if (d.count == 1) return h;
  const std::int64_t mask = (std::int64_t(1) << d.bits) - 1;
  std::vector<std::int64_t> out(h.size());
  for (std::size_t i = 0; i < h.size(); ++i) {
    const std::int64_t part = (magnitude(h[i]) >> (d.bits * j)) & mask;
    out[i] = h[i] < 0 ? -part : part;
  }
  return out;
}

Digits choose_digits(const std::vector<std::int64_t>& left, const std::vector<std::int64_t>& right,
                     double largest_norm) {
  if (std::max(norm(left), norm(right)) <= largest_norm) return Digits{};
  std::int64_t largest = 0;
  for (const auto* h : {&left, &right}) {
    for (const std::int64_t v : *h) largest = std::max(largest, magnitude(v));
  }
  const int width = int(std::bit_width(std::uint64_t(largest)));
  Digits best{1, width};
  for (int count = 2; count <= width; ++count) {
    // Every width from the narrowest that still needs `count` digits up to
    // the widest with which `count - 1` digits would not do.
    const int narrowest = (width + count - 1) / count;
    const int widest = (width + count - 2) / (count - 1) - 1;
    double smallest = -1;
    for (int bits = narrowest; bits <= std::max(narrowest, widest); ++bits) {
      const double n = largest_digit_norm(left, right, Digits{bits, count});
      if (smallest < 0 || n < smallest) {
        smallest = n;
        best = Digits{bits, count};
      }
    }
    if (smallest <= largest_norm) return best;
  }
  return Digits{1, width};
}

Layout choose_layout(std::size_t response_length, std::uint64_t input_length) {
  const std::size_t length = std::max<std::size_t>(response_length, 1);
  const std::uint64_t frames = input_length + length;
  Layout best{};
  double best_cost = -1;
  for (std::size_t size = kSmallestFft; size <= kLargestFft; size *= 2) {
    // One partition with the longest block the transform allows, or
    // partitions of half the transform's size.
    for (const bool whole : {true, false}) {
      Layout l;
      l.fft_size = size;
      if (whole) {
        if (size < length + 1) continue;
        l.block = size - length + 1;
        l.parts = 1;
      } else {
        l.block = size / 2;
        l.parts = (length + l.block - 1) / l.block;
        if (l.parts < 2) continue;
      }
      // Transforms beyond the cache cost two to three times as much per point. Each
      // partition adds a pass over its spectra that streams them from memory,
      // measured at about half a transform level per point; the response
      // spectra are made once.
      const double levels = double(std::bit_width(size) - 1);
      const double per_point = size <= kCachedFft ? 1.0 : size <= 4 * kCachedFft ? 2.0 : 3.0;
      const double blocks = std::ceil(double(frames) / double(l.block));
      const double per_block = levels * per_point + 0.5 * levels * double(l.parts);
      const double cost = (blocks + double(l.parts)) * double(size) * per_block;
      if (best_cost < 0 || cost < best_cost) {
        best = l;
        best_cost = cost;
      }
    }
    if (size >= 2 * frames) break;
  }
  return best;
}

Layout partitioned_layout(std::size_t response_length, std::size_t block) {
  const std::size_t length = std::max<std::size_t>(response_length, 1);
  return Layout{2 * block, block, (length + block - 1) / block};
}

struct Convolver::Buffers {
  Reals window, output;
  std::vector<Complexes> spectra;    // the last `parts` input spectra, by step modulo parts
  std::vector<Complexes> responses;  // [channel * digits + digit][partition]
  std::vector<Complexes> sums;       // one per channel and digit
  Plan forward, inverse;
};

Convolver::Convolver(const TapSum& taps, Layout layout) : b_(std::make_unique<Buffers>()) {
  size_ = layout.fft_size;
  block_ = layout.block;
  parts_ = layout.parts;
  const std::size_t size = size_;
  const std::size_t span = parts_ == 1 ? size_ - block_ + 1 : block_;
  const std::size_t bins = size / 2 + 1;

  const double per_norm = fft_error_bound(size, input_norm(size, parts_), 1.0);
  std::vector<std::int64_t> none(1, 0);
  const auto& left = taps.left.empty() ? none : taps.left;
  const auto& right = taps.right.empty() ? none : taps.right;
  digits_ = choose_digits(left, right, kErrorTarget / per_norm);
  bound_ = per_norm * largest_digit_norm(left, right, digits_);

  b_->window = reals(size);
  b_->output = reals(size);
  for (std::size_t p = 0; p < parts_; ++p) b_->spectra.push_back(complexes(bins));
  const std::size_t partials = 2 * std::size_t(digits_.count);
  for (std::size_t q = 0; q < partials; ++q) b_->sums.push_back(complexes(bins));
  b_->forward.p = fftw_plan_dft_r2c_1d(int(size), b_->window.get(), b_->spectra[0].get(),
                                       FFTW_ESTIMATE);
  b_->inverse.p = fftw_plan_dft_c2r_1d(int(size), b_->sums[0].get(), b_->output.get(),
                                       FFTW_ESTIMATE);
  if (b_->forward.p == nullptr || b_->inverse.p == nullptr) throw std::bad_alloc();

  // Each partition's response spectrum, with the 1/size of the unnormalised
  // inverse transform folded in (a power of two, so exactly). fftw_malloc
  // aligns every buffer alike, as running a plan on other arrays requires.
  const double scale = 1.0 / double(size);
  double* scratch = b_->output.get();
  for (const auto* h : {&left, &right}) {
    for (int j = 0; j < digits_.count; ++j) {
      const std::vector<std::int64_t> part = digit(*h, digits_, j);
      for (std::size_t p = 0; p < parts_; ++p) {
        std::fill(scratch, scratch + size, 0.0);
        const std::size_t from = std::min(part.size(), p * span);
        const std::size_t to = std::min(part.size(), from + span);
        for (std::size_t i = from; i < to; ++i) scratch[i - from] = double(part[i]);
        Complexes spectrum = complexes(bins);
        fftw_execute_dft_r2c(b_->forward.p, scratch, spectrum.get());
        for (std::size_t k = 0; k < bins; ++k) {
          spectrum[k][0] *= scale;
          spectrum[k][1] *= scale;
        }
        b_->responses.push_back(std::move(spectrum));
      }
    }
  }
  left_.assign(block_, 0);
  right_.assign(block_, 0);
  restart();
}

Convolver::~Convolver() = default;

void Convolver::restart() {
  std::fill(b_->window.get(), b_->window.get() + size_, 0.0);
  for (const Complexes& s : b_->spectra) std::memset(s.get(), 0, (size_ / 2 + 1) * sizeof(fftw_complex));
  step_ = 0;
}

namespace {

// sum = x * h over [from, to), or sum += x * h.
void multiply(const fftw_complex* x, const fftw_complex* h, fftw_complex* sum, std::size_t from,
              std::size_t to, bool add) {
  for (std::size_t k = from; k < to; ++k) {
    const double re = x[k][0] * h[k][0] - x[k][1] * h[k][1];
    const double im = x[k][0] * h[k][1] + x[k][1] * h[k][0];
    if (add) {
      sum[k][0] += re;
      sum[k][1] += im;
    } else {
      sum[k][0] = re;
      sum[k][1] = im;
    }
  }
}

}  // namespace

void Convolver::step(const std::int16_t* input, std::size_t count) {
  // The window holds the last size_ samples, this block's at its end; the
  // circular convolution's last block_ values are free of wrapped-around
  // terms.
  double* w = b_->window.get();
  double* fresh = w + (size_ - block_);
  std::copy(w + block_, w + size_, w);
  for (std::size_t i = 0; i < count; ++i) fresh[i] = double(input[i]);
  std::fill(fresh + count, w + size_, 0.0);
  const std::size_t slot = step_ % parts_;
  fftw_execute_dft_r2c(b_->forward.p, w, b_->spectra[slot].get());

  const std::size_t bins = size_ / 2 + 1;
  const std::size_t partials = b_->sums.size();
  for (std::size_t from = 0; from < bins; from += kBinChunk) {
    const std::size_t to = std::min(bins, from + kBinChunk);
    for (std::size_t p = 0; p < parts_; ++p) {
      const fftw_complex* x = b_->spectra[(slot + parts_ - p) % parts_].get();
      for (std::size_t q = 0; q < partials; ++q) {
        multiply(x, b_->responses[q * parts_ + p].get(), b_->sums[q].get(), from, to, p > 0);
      }
    }
  }

  const double* y = b_->output.get() + (size_ - block_);
  for (std::size_t q = 0; q < partials; ++q) {
    fftw_execute_dft_c2r(b_->inverse.p, b_->sums[q].get(), b_->output.get());
    const int j = int(q % std::size_t(digits_.count));
    std::int64_t* out = q < std::size_t(digits_.count) ? left_.data() : right_.data();
    const std::int64_t weight = std::int64_t(1) << (digits_.count == 1 ? 0 : digits_.bits * j);
    if (j == 0) {
      for (std::size_t i = 0; i < block_; ++i) out[i] = nearest(y[i]);
    } else {
      for (std::size_t i = 0; i < block_; ++i) out[i] += nearest(y[i]) * weight;
    }
  }
  ++step_;
}

}  // namespace tapverb
