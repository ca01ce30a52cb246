#include "taps/tapverb/convolver.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <new>

namespace tapverb {

namespace {

// The transform sizes the layouts try.
constexpr std::size_t kSmallestFft = 128;
constexpr std::size_t kLargestFft = std::size_t(1) << 22;

// The unit roundoff of double precision.
constexpr double kRoundoff = 0x1p-53;
constexpr double kErrorPerLevel = 32.0;

// The largest sample magnitude of a 16-bit input.
constexpr double kFullScale = 32768.0;

// Beyond this transform size a transform's data no longer stays in a
// core's cache.
constexpr std::size_t kCachedFft = std::size_t(1) << 17;

// Adding 1.5 * 2^52 rounds to the nearest whole number under the default
// rounding mode, exactly for magnitudes below 2^51, and leaves it in the low
// bits of the sum, where taking away the constant's own bits reads it. The
// error bound keeps every partial sum far below 2^51 (it bounds the sum's
// size as well as its error).
constexpr double kRounder = 6755399441055744.0;

std::int64_t nearest(double v) {
  return std::bit_cast<std::int64_t>(v + kRounder) - std::bit_cast<std::int64_t>(kRounder);
}

// Every transform runs in place, so one buffer holds `size` reals or the
// `size / 2 + 1` complex bins of their spectrum. Every buffer is aligned alike (to 64 bytes, more than
// any SIMD width FFTW uses), as running a plan on other arrays than it was
// made with requires.
struct FreeBuffer {
  void operator()(double* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<double[], FreeBuffer>;

Buffer buffer(std::size_t size) {
  const std::size_t bytes = ((size + 2) * sizeof(double) + 63) / 64 * 64;
  auto* p = static_cast<double*>(std::aligned_alloc(64, bytes));
  if (p == nullptr) throw std::bad_alloc();
  return Buffer(p);
}

std::vector<Buffer> buffers(std::size_t count, std::size_t size) {
  std::vector<Buffer> v;
  v.reserve(count);
  for (std::size_t i = 0; i < count; ++i) v.push_back(buffer(size));
  return v;
}

fftw_complex* bins_of(double* p) { return reinterpret_cast<fftw_complex*>(p); }

struct Plan {
  fftw_plan p = nullptr;
  Plan() = default;
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;
  ~Plan() {
    if (p != nullptr) fftw_destroy_plan(p);
  }
};

// One summed tap of a channel's response.
struct GainAt {
  std::size_t delay;
  std::int64_t gain;
};

// Taps are kept in the order of their delays.
bool before(const GainAt& t, std::size_t delay) { return t.delay < delay; }

std::int64_t magnitude(std::int64_t v) { return v < 0 ? -v : v; }

double digit_norm(const std::vector<std::int64_t>& h, Digits d, int j) {
  double squares = 0;
  for (const std::int64_t v : h) {
    if (v == 0) continue;
    const double part = double(digit(v, d, j));
    squares += part * part;
  }
  return std::sqrt(squares);
}

double norm(const std::vector<std::int64_t>& h) { return digit_norm(h, Digits{}, 0); }

std::vector<std::int64_t> nonzero(const std::vector<std::int64_t>& h) {
  std::vector<std::int64_t> out;
  std::copy_if(h.begin(), h.end(), std::back_inserter(out), [](std::int64_t v) { return v != 0; });
  return out;
}

// The largest norm of the digit responses of both channels under the cut.
double largest_digit_norm(const std::vector<std::int64_t>& left,
                          const std::vector<std::int64_t>& right, Digits d) {
  double largest = 0;
  for (int j = 0; j < d.count; ++j) {
    largest = std::max({largest, digit_norm(left, d, j), digit_norm(right, d, j)});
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

std::int64_t digit(std::int64_t gain, Digits d, int j) {
  if (d.count == 1) return gain;
  const std::int64_t part = (magnitude(gain) >> (d.bits * j)) & ((std::int64_t(1) << d.bits) - 1);
  return gain < 0 ? -part : part;
}

Digits choose_digits(const std::vector<std::int64_t>& all_left,
                     const std::vector<std::int64_t>& all_right, double largest_norm) {
  if (std::max(norm(all_left), norm(all_right)) <= largest_norm) return Digits{};
  // A room's response is mostly zeros, which add nothing to any norm; the
  // candidates are tried on the taps alone.
  const std::vector<std::int64_t> left = nonzero(all_left);
  const std::vector<std::int64_t> right = nonzero(all_right);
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

namespace {

// `parallel`: the blocks that share the work at once (1 on one thread),
// and then the planning, which no thread shares, counts too.
Layout cheapest_layout(std::size_t response_length, std::uint64_t input_length, double parallel) {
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
      double cost = (blocks + double(l.parts)) * double(size) * per_block;
      if (parallel > 1) {
        // Planning a transform costs about eight of them.
        cost = cost / std::min(parallel, blocks) + 8.0 * double(size) * levels * per_point;
      }
      if (best_cost < 0 || cost < best_cost) {
        best = l;
        best_cost = cost;
      }
    }
    if (size >= 2 * frames) break;
  }
  return best;
}

}  // namespace

Layout choose_layout(std::size_t response_length, std::uint64_t input_length, int threads) {
  const Layout alone = cheapest_layout(response_length, input_length, 1);
  // Where the blocks are at least as many as the threads, every batch keeps
  // the threads busy and the long transforms serve best; a shorter render
  // takes shorter blocks, more of them at once.
  const std::uint64_t blocks = (input_length + std::max<std::size_t>(response_length, 1) + alone.block - 1) / alone.block;
  if (threads <= 1 || blocks >= std::uint64_t(threads)) return alone;
  return cheapest_layout(response_length, input_length, double(threads) / 2.0);
}

Layout partitioned_layout(std::size_t response_length, std::size_t block) {
  const std::size_t length = std::max<std::size_t>(response_length, 1);
  return Layout{2 * block, block, (length + block - 1) / block};
}


// The spectra of one channel's gains under one cut: digit j of partition p
// at [j * parts + p], each with the 1/size of the unnormalised inverse
// transform folded in (a power of two, so exactly). The buffers are
// allocated with the convolver; the spectra are made in the batch that
// first needs them: quiet material never pays for the digits' transforms,
// loud material never for the whole gains'.
struct Convolver::Responses {
  Digits digits;
  std::vector<Buffer> spectra;
  bool made = false;
};

// A channel's taps (for a room far fewer than its delays) and its two cuts.
struct Convolver::Channel {
  std::vector<GainAt> taps;
  double norm = 0;
  Responses whole, cut;
};

struct Convolver::Buffers {
  std::vector<std::int16_t> span;      // the window's history, then the batch's samples
  std::vector<Buffer> spectra;         // the last ring_ input spectra, by block modulo ring_
  std::vector<std::int64_t> energies;  // the sum of squares of each of their windows
  std::vector<Buffer> sums;            // per block, channel and digit of a batch: its spectrum of sums
  Channel channels[2];
  Plan forward, inverse;
  // Per block and channel of a batch: the response its sums take (none:
  // they are 0); and the spectra this batch makes.
  std::vector<const Responses*> chosen;
  std::vector<Responses*> unmade;
  std::vector<Spectrum> jobs;
};

namespace {

// Response partitions follow each other `span` samples apart: the whole
// response in one, or one block each. Spectrum q is digit q / parts of
// partition q % parts.
void make_spectrum(const std::vector<GainAt>& taps, Digits d, const Layout& l, std::size_t span,
                   fftw_plan forward, std::size_t q, double* r) {
  const double scale = 1.0 / double(l.fft_size);
  const std::size_t bins = l.fft_size / 2 + 1;
  const int j = int(q / l.parts);
  const std::size_t p = q % l.parts;
  std::fill(r, r + l.fft_size, 0.0);
  const auto first = std::lower_bound(taps.begin(), taps.end(), p * span, before);
  const auto last = std::lower_bound(first, taps.end(), (p + 1) * span, before);
  for (auto t = first; t != last; ++t) r[t->delay - p * span] = double(digit(t->gain, d, j));
  fftw_execute_dft_r2c(forward, r, bins_of(r));
  for (std::size_t k = 0; k < 2 * bins; ++k) r[k] *= scale;
}

// sum = x * h, or sum += x * h, over all `bins`.
void multiply(const double* x, const double* h, double* sum, std::size_t bins, bool add) {
  if (add) {
    for (std::size_t k = 0; k < bins; ++k) {
      sum[2 * k] += x[2 * k] * h[2 * k] - x[2 * k + 1] * h[2 * k + 1];
      sum[2 * k + 1] += x[2 * k] * h[2 * k + 1] + x[2 * k + 1] * h[2 * k];
    }
  } else {
    for (std::size_t k = 0; k < bins; ++k) {
      sum[2 * k] = x[2 * k] * h[2 * k] - x[2 * k + 1] * h[2 * k + 1];
      sum[2 * k + 1] = x[2 * k] * h[2 * k + 1] + x[2 * k + 1] * h[2 * k];
    }
  }
}

}  // namespace

void ensure_headroom(std::size_t bytes) {
  void* p = std::malloc(bytes);
  if (p == nullptr) throw std::bad_alloc();
  std::free(p);
}

Convolver::Convolver(const taps::TapSum& taps, Layout layout, parallel::Workers& workers)
    : workers_(workers), b_(std::make_unique<Buffers>()) {
  size_ = layout.fft_size;
  block_ = layout.block;
  parts_ = layout.parts;
  // A block per two threads: its two channels give every thread a piece.
  batch_ = std::max<std::size_t>(1, std::size_t(workers.threads()) / 2);
  ring_ = parts_ + batch_ - 1;

  // A room's response is mostly zeros: everything below works on its taps.
  std::vector<std::int64_t> gains[2];
  for (int c = 0; c < 2; ++c) {
    Channel& ch = b_->channels[c];
    const std::vector<std::int64_t>& h = c == 0 ? taps.left : taps.right;
    for (std::size_t d = 0; d < h.size(); ++d) {
      if (h[d] == 0) continue;
      ch.taps.push_back(GainAt{d, h[d]});
      gains[c].push_back(h[d]);
    }
    if (gains[c].empty()) gains[c].push_back(0);
  }
  const double per_norm = fft_error_bound(size_, input_norm(size_, parts_), 1.0);
  digits_ = choose_digits(gains[0], gains[1], kErrorTarget / per_norm);
  bound_ = per_norm * largest_digit_norm(gains[0], gains[1], digits_);

  b_->spectra = buffers(ring_, size_);
  b_->sums = buffers(batch_ * 2 * std::size_t(digits_.count), size_);
  for (int c = 0; c < 2; ++c) {
    Channel& ch = b_->channels[c];
    ch.norm = norm(gains[c]);
    for (const GainAt& t : ch.taps) largest_[c] += magnitude(t.gain) * std::int64_t(kFullScale);
    ch.whole.digits = Digits{};
    ch.cut.digits = digits_;
    // A channel without taps never convolves, and a cut into one digit is
    // the whole gains again.
    if (ch.norm == 0) continue;
    for (Responses* r : {&ch.whole, &ch.cut}) {
      if (r == &ch.cut && digits_.count == 1) continue;
      r->spectra = buffers(std::size_t(r->digits.count) * parts_, size_);
    }
  }
  for (auto& out : out_) out.resize(batch_ * block_);
  b_->span.resize(size_ - block_ + batch_ * block_);
  b_->energies.resize(ring_);
  b_->chosen.reserve(2 * batch_);
  b_->unmade.reserve(4);
  b_->jobs.reserve(2 * (1 + std::size_t(digits_.count)) * parts_);
  plan();
  restart();
}

Convolver::~Convolver() = default;

void Convolver::plan() {
  // FFTW ends the process when its own allocations fail, as the planner's
  // may: it plans only while a few transforms' worth more memory, more than
  // a plan's tables and the planner's own memory take, could still be had.
  ensure_headroom(4 * (size_ + 2) * sizeof(double));
  // Both run in place, on any of the buffers: all are aligned alike.
  double* x = b_->sums[0].get();
  b_->forward.p = fftw_plan_dft_r2c_1d(int(size_), x, bins_of(x), FFTW_ESTIMATE);
  b_->inverse.p = fftw_plan_dft_c2r_1d(int(size_), bins_of(x), x, FFTW_ESTIMATE);
  if (b_->forward.p == nullptr || b_->inverse.p == nullptr) throw std::bad_alloc();
}

std::size_t Convolver::execution_bytes() const {
  return 2 * std::size_t(workers_.threads()) * (size_ + 2) * sizeof(double);
}

void Convolver::restart() {
  std::fill(b_->span.begin(), b_->span.end(), std::int16_t(0));
  std::fill(b_->energies.begin(), b_->energies.end(), 0);
  step_ = 0;
}

std::int64_t Convolver::window_energy(std::size_t b) const {
  // Block b's window holds the size_ samples that end with its own block_;
  // the circular convolution's last block_ values are free of wrapped-around
  // terms.
  const std::int16_t* h = b_->span.data() + b * block_;
  std::int64_t squares = 0;
  for (std::size_t i = 0; i < size_; ++i) squares += std::int32_t(h[i]) * std::int32_t(h[i]);
  return squares;
}

void Convolver::transform_window(std::size_t b) {
  const std::size_t slot = (step_ + b) % ring_;
  b_->energies[slot] = window_energy(b);
  double* w = b_->spectra[slot].get();
  if (b_->energies[slot] == 0) {
    std::fill(w, w + size_ + 2, 0.0);
    return;
  }
  const std::int16_t* h = b_->span.data() + b * block_;
  for (std::size_t i = 0; i < size_; ++i) w[i] = double(h[i]);
  fftw_execute_dft_r2c(b_->forward.p, w, bins_of(w));
}

double Convolver::window_norm(std::size_t b) const {
  // At most 2^23 window samples of at most 2^30 each: the sum stays within
  // 2^53 and turns into a double exactly; the bound's margin below 0.5
  // absorbs the square root's last bit. Windows before the first block are
  // silent.
  const std::size_t k = step_ + b;
  std::int64_t total = 0;
  for (std::size_t p = 0; p < parts_ && p <= k; ++p) total += b_->energies[(k - p) % ring_];
  return std::sqrt(double(total));
}

Convolver::Responses& Convolver::responses_for(Channel& c, double input_norm) {
  const bool whole =
      digits_.count == 1 || fft_error_bound(size_, input_norm, c.norm) <= kErrorTarget;
  return whole ? c.whole : c.cut;
}

void Convolver::choose(std::size_t blocks) {
  std::vector<const Responses*>& chosen = b_->chosen;
  chosen.assign(2 * blocks, nullptr);
  bool cut_wanted[2] = {false, false};
  for (std::size_t b = 0; b < blocks; ++b) {
    const double input_norm = window_norm(b);
    for (int c = 0; c < 2; ++c) {
      Channel& ch = b_->channels[c];
      // Silence in or no taps: the sums are 0 without a transform.
      if (input_norm == 0 || ch.norm == 0) continue;
      Responses& r = responses_for(ch, input_norm);
      chosen[2 * b + std::size_t(c)] = &r;
      if (&r == &ch.cut) cut_wanted[c] = true;
    }
  }
  b_->unmade.clear();
  for (std::size_t t = 0; t < 2 * blocks; ++t) {
    if (chosen[t] == nullptr) continue;
    Channel& ch = b_->channels[t % 2];
    Responses* r = chosen[t] == &ch.cut ? &ch.cut : &ch.whole;
    // The cut gives the same exact sums as the whole gains: where this
    // batch needs it anyway, its quieter blocks take it too rather than
    // have the whole gains made for them (as at the start of loud
    // material, whose first window is partly silent).
    if (r == &ch.whole && !r->made && cut_wanted[t % 2]) r = &ch.cut;
    chosen[t] = r;
    if (!r->made && std::find(b_->unmade.begin(), b_->unmade.end(), r) == b_->unmade.end()) b_->unmade.push_back(r);
  }
  b_->jobs.clear();
  for (Responses* r : b_->unmade) {
    const Channel& first = b_->channels[0];
    const Channel* owner = r == &first.whole || r == &first.cut ? &first : &b_->channels[1];
    for (std::size_t q = 0; q < r->spectra.size(); ++q) b_->jobs.push_back({r, owner, q});
  }
}

void Convolver::make(const Spectrum& job) {
  const std::size_t span = parts_ == 1 ? size_ - block_ + 1 : block_;
  make_spectrum(job.c->taps, job.r->digits, Layout{size_, block_, parts_}, span, b_->forward.p, job.q,
                job.r->spectra[job.q].get());
}

double* Convolver::sum_of(std::size_t b, int c, int j) const {
  return b_->sums[(2 * b + std::size_t(c)) * std::size_t(digits_.count) + std::size_t(j)].get();
}

void Convolver::multiply_accumulate(const Responses& r, std::size_t b, int c, int j) {
  const std::size_t k = step_ + b;
  const std::size_t parts = std::min(parts_, k + 1);
  double* sum = sum_of(b, c, j);
  for (std::size_t p = 0; p < parts; ++p) {
    multiply(b_->spectra[(k - p) % ring_].get(), r.spectra[std::size_t(j) * parts_ + p].get(), sum,
             size_ / 2 + 1, p > 0);
  }
}

void Convolver::transform_back(const Responses& r, std::size_t b, int c) {
  std::int64_t* out = out_[c].data() + b * block_;
  const int digits = r.digits.count;
  for (int j = 0; j < digits; ++j) {
    double* w = sum_of(b, c, j);
    fftw_execute_dft_c2r(b_->inverse.p, bins_of(w), w);
    const double* y = w + (size_ - block_);
    const std::int64_t weight = std::int64_t(1) << (digits == 1 ? 0 : r.digits.bits * j);
    if (j == 0) {
      for (std::size_t i = 0; i < block_; ++i) out[i] = nearest(y[i]);
    } else {
      for (std::size_t i = 0; i < block_; ++i) out[i] += nearest(y[i]) * weight;
    }
  }
}

void Convolver::steps(const std::int16_t* input, std::size_t count, std::size_t blocks) {
  std::int16_t* fresh = b_->span.data() + (size_ - block_);
  std::copy(input, input + count, fresh);
  std::fill(fresh + count, fresh + blocks * block_, std::int16_t(0));

  // Every block's input window to its spectrum.
  workers_.parallel_for(int(blocks), [this](int b) { transform_window(std::size_t(b)); });

  // The response each block and channel takes, and the spectra of those
  // that no batch has needed before.
  choose(blocks);
  workers_.parallel_for(int(b_->jobs.size()), [this](int i) { make(b_->jobs[std::size_t(i)]); });
  for (Responses* r : b_->unmade) r->made = true;

  // The partitions of every block, channel and digit, multiplied and summed.
  const int digits = digits_.count;
  workers_.parallel_for(int(2 * blocks) * digits, [this, digits](int piece, int) {
    const std::size_t t = std::size_t(piece / digits);
    const int j = piece % digits;
    const Responses* r = b_->chosen[t];
    if (r != nullptr && j < r->digits.count) multiply_accumulate(*r, t / 2, int(t % 2), j);
  });

  // Every sum back to exact whole numbers.
  workers_.parallel_for(int(2 * blocks), [this](int piece) {
    const std::size_t t = std::size_t(piece);
    const Responses* r = b_->chosen[t];
    if (r != nullptr) {
      transform_back(*r, t / 2, int(t % 2));
    } else {
      std::int64_t* out = out_[t % 2].data() + t / 2 * block_;
      std::fill(out, out + block_, 0);
    }
  });

  for (int c = 0; c < 2; ++c) {
    const Responses* last = b_->chosen[2 * (blocks - 1) + std::size_t(c)];
    used_[c] = last == nullptr ? Digits{} : last->digits;
  }
  // The next batch's windows begin with what this batch's last one held.
  std::int16_t* h = b_->span.data();
  std::copy(h + blocks * block_, h + blocks * block_ + (size_ - block_), h);
  step_ += blocks;
}

}  // namespace tapverb
