#include "taps/tapverb/convolver.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "common/vector_clones.h"
#include "taps/tapverb/transform_sizes.h"
#include "taps/tapverb/wisdom.h"

namespace tapverb {

namespace {

// The unit roundoff of double precision.
constexpr double kRoundoff = 0x1p-53;
constexpr double kErrorPerLevel = 32.0;

// The largest sample magnitude of a 16-bit input.
constexpr double kFullScale = 32768.0;

// Beyond this transform size a transform's data no longer stays in a
// core's cache.
constexpr std::size_t kCachedFft = std::size_t(1) << 17;

// Bins multiplied per pass, so that the input spectra's bins stay in the
// first-level cache while every partition uses them.
constexpr std::size_t kBinChunk = 512;

// Adding 1.5 * 2^52 rounds to the nearest whole number under the default
// rounding mode, exactly for magnitudes below 2^51, and leaves it in the low
// bits of the sum, where taking away the constant's own bits reads it (in
// whole-vector integer steps, unlike a conversion instruction). The error
// bound keeps every partial sum far below 2^51 (it bounds the sum's size as
// well as its error).
constexpr double kRounder = 6755399441055744.0;

std::int64_t nearest(double v) {
  return std::bit_cast<std::int64_t>(v + kRounder) - std::bit_cast<std::int64_t>(kRounder);
}

// Every transform runs in place (faster here than out of place, and no
// second buffer to stream through the cache), so one buffer holds `size`
// reals or the `size / 2 + 1` complex bins of their spectrum.
// All are allocated alike, as running a plan on other arrays than it was
// made with requires.
using Buffer = double*;

// The buffers come in sets carved from one allocation each: in huge pages a
// first touch costs a fault per 2 MiB and giving the memory back at the end
// next to nothing, where an allocation per buffer of a few hundred
// kilobytes or a megabyte would take 4 KiB pages and a fault each.
class BufferSet {
 public:
  BufferSet() = default;
  // `count` buffers for transforms of `size` points, 64-byte aligned.
  BufferSet(std::size_t count, std::size_t size)
      : stride_((size + 2 + 7) / 8 * 8), memory_(big_array<double>(std::max<std::size_t>(count, 1) * stride_)) {}
  Buffer operator[](std::size_t i) const { return memory_.get() + i * stride_; }

 private:
  std::size_t stride_ = 0;
  BigArray<double> memory_;
};

fftw_complex* bins_of(double* p) { return reinterpret_cast<fftw_complex*>(p); }
const fftw_complex* bins_of(const double* p) { return reinterpret_cast<const fftw_complex*>(p); }

struct Plan {
  fftw_plan p = nullptr;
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
  // Where the blocks fill two batches (a block per two threads), the sink of
  // one batch runs beside the next and the long transforms serve best; a
  // shorter render takes shorter blocks, more of them at once.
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
// transform folded in (a power of two, so exactly).
// The buffers are allocated with the convolver, so that a lack of memory
// shows before any output is written; their pages are first touched when a
// step first needs the cut: quiet material never pays for the digits, loud
// material never for the whole gains.
struct Convolver::Responses {
  Digits digits;
  BufferSet memory;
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
  std::vector<double> norms;           // per block of the batch: the norm its sums take in
  std::vector<Buffer> work;            // per worker, one per digit of the cut
  BufferSet ring, work_memory;
  Channel channels[2];
  Plan forward, inverse;
  std::jthread planner;  // making the plans, until the first batch needs them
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

// FFTW ends the process when its own allocations fail, at planning and at
// some executions: it is only called while this much more memory could
// still be had.
void ensure_headroom(std::size_t bytes) {
  void* p = std::malloc(bytes);
  if (p == nullptr) throw std::bad_alloc();
  std::free(p);
}

}  // namespace

Convolver::Convolver(const taps::TapSum& taps, Layout layout, pool::Pool* workers)
    : workers_(workers), b_(std::make_unique<Buffers>()) {
  size_ = layout.fft_size;
  block_ = layout.block;
  parts_ = layout.parts;
  // Every block of a batch convolves its two channels at once: a block per
  // two threads (rounded down) lets all of them run in one round.
  batch_ = workers == nullptr ? 1 : std::max<std::size_t>(1, std::size_t(workers->threads()) / 2);
  ring_ = parts_ + batch_ - 1;

  const int threads = workers == nullptr ? 1 : workers->threads();
  seats_ = threads;
  b_->ring = BufferSet(ring_, size_);
  for (std::size_t s = 0; s < ring_; ++s) b_->spectra.push_back(b_->ring[s]);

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
  // Partitions read every input spectrum once per digit; a sum for every
  // digit on every seat lets one pass serve all digits. One partition reads
  // each spectrum once anyway, and then a seat's transforms, several
  // megabytes each, are cheaper than the reads they would save.
  per_seat_ = parts_ > 1 ? std::size_t(digits_.count) : 1;
  // Digit by digit in memory, so that the pages of the cut's buffers stay
  // untouched for material that never needs the cut.
  b_->work_memory = BufferSet(std::size_t(threads) * per_seat_, size_);
  for (std::size_t seat = 0; seat < std::size_t(threads); ++seat) {
    for (std::size_t j = 0; j < per_seat_; ++j) b_->work.push_back(b_->work_memory[j * std::size_t(threads) + seat]);
  }

  const std::size_t history = size_ - block_;
  b_->span.assign(history + batch_ * block_, 0);
  b_->energies.assign(ring_, 0);
  b_->norms.assign(batch_, 0);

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
      const std::size_t count = std::size_t(r->digits.count) * parts_;
      r->memory = BufferSet(count, size_);
      for (std::size_t q = 0; q < count; ++q) r->spectra.push_back(r->memory[q]);
    }
  }
  for (int set = 0; set < 2; ++set) {
    left_[set] = big_array<std::int64_t>(batch_ * block_);
    right_[set] = big_array<std::int64_t>(batch_ * block_);
  }

  // Where the plans would not fit, a convolver with fewer workers may.
  ensure_headroom(planning_bytes());
  restart();
}

std::size_t Convolver::planning_bytes() const {
  // A plan's tables, and the buffers an execution may take, come to a few
  // transforms' worth per thread.
  return (4 + 2 * std::size_t(seats_)) * (size_ + 2) * sizeof(double);
}

void Convolver::prepare() {
  if (planning_started_) return;
  planning_started_ = true;
  ensure_headroom(planning_bytes());
  start_planning();
  if (workers_ != nullptr) touch_while_planning();
}

void Convolver::touch_while_planning() {
  // Every batch works in these: the workers take their first touch, which
  // costs about as long as planning, side by side while the planner runs.
  std::vector<std::pair<void*, std::size_t>> areas;
  const std::size_t transform_bytes = (size_ + 2) * sizeof(double);
  for (const Buffer s : b_->spectra) areas.emplace_back(s, transform_bytes);
  // A seat's further work buffers serve the digits of the cut, which quiet
  // material never needs.
  for (std::size_t w = 0; w < b_->work.size(); w += per_seat_) areas.emplace_back(b_->work[w], transform_bytes);
  for (int set = 0; set < 2; ++set) {
    areas.emplace_back(left_[set].get(), batch_ * block_ * sizeof(std::int64_t));
    areas.emplace_back(right_[set].get(), batch_ * block_ * sizeof(std::int64_t));
  }
  run(areas.size(), [&areas](std::size_t i, int) { std::memset(areas[i].first, 0, areas[i].second); });
}

Convolver::~Convolver() = default;

void Convolver::plan() {
  // Both run in place, on any of the buffers: all are aligned alike.
  double* x = b_->spectra[0];
  if (const char* wisdom = wisdom_for(size_); *wisdom != '\0') fftw_import_wisdom_from_string(wisdom);
  b_->forward.p = fftw_plan_dft_r2c_1d(int(size_), x, bins_of(x), FFTW_ESTIMATE);
  b_->inverse.p = fftw_plan_dft_c2r_1d(int(size_), bins_of(x), x, FFTW_ESTIMATE);
}

void Convolver::start_planning() {
  // Planning takes as long as a dozen transforms: the planner runs on a
  // thread of its own while the buffers are first touched and the first
  // batch is read. A planner made with FFTW_ESTIMATE leaves the arrays it
  // is shown alone, so they may be written meanwhile.
  if (workers_ != nullptr) {
    try {
      b_->planner = std::jthread([this] { plan(); });
      return;
    } catch (const std::system_error&) {
    }
  }
  plan();
}

void Convolver::await_plans() {
  if (plans_ready_) return;
  prepare();
  if (b_->planner.joinable()) b_->planner.join();
  if (b_->forward.p == nullptr || b_->inverse.p == nullptr) throw std::bad_alloc();
  // What the executions may take beside the plans.
  ensure_headroom(std::size_t(seats_) * 2 * (size_ + 2) * sizeof(double));
  plans_ready_ = true;
}

int Convolver::seats() const { return seats_; }

void Convolver::restart() {
  std::fill(b_->span.begin(), b_->span.end(), std::int16_t(0));
  std::fill(b_->energies.begin(), b_->energies.end(), 0);
  step_ = 0;
}

void Convolver::run(std::size_t count, const Task& task) {
  if (workers_ != nullptr && count > 1) {
    workers_->run(int(count), [&task](int piece, int seat) { task(std::size_t(piece), seat); });
  } else {
    for (std::size_t i = 0; i < count; ++i) task(i, 0);
  }
}

namespace {

// sum = x * h over [from, to), or sum += x * h.
SUITE_VECTOR_CLONES void multiply(const fftw_complex* __restrict x, const fftw_complex* __restrict h,
                                  fftw_complex* __restrict sum, std::size_t from, std::size_t to, bool add) {
  const double* a = x[0];
  const double* b = h[0];
  double* c = sum[0];
  if (add) {
    for (std::size_t k = from; k < to; ++k) {
      c[2 * k] += a[2 * k] * b[2 * k] - a[2 * k + 1] * b[2 * k + 1];
      c[2 * k + 1] += a[2 * k] * b[2 * k + 1] + a[2 * k + 1] * b[2 * k];
    }
  } else {
    for (std::size_t k = from; k < to; ++k) {
      c[2 * k] = a[2 * k] * b[2 * k] - a[2 * k + 1] * b[2 * k + 1];
      c[2 * k + 1] = a[2 * k] * b[2 * k + 1] + a[2 * k + 1] * b[2 * k];
    }
  }
}

void raise(std::atomic<bool>& flag) {
  flag.store(true, std::memory_order_release);
  flag.notify_all();
}

void await(const std::atomic<bool>& flag) {
  while (!flag.load(std::memory_order_acquire)) flag.wait(false, std::memory_order_acquire);
}

void count_down(std::atomic<std::size_t>& count) {
  if (count.fetch_sub(1, std::memory_order_acq_rel) == 1) count.notify_all();
}

void await_zero(const std::atomic<std::size_t>& count) {
  for (std::size_t left = count.load(std::memory_order_acquire); left != 0; left = count.load(std::memory_order_acquire))
    count.wait(left, std::memory_order_acquire);
}

}  // namespace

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
  const std::int16_t* h = b_->span.data() + b * block_;
  const std::size_t slot = (step_ + b) % ring_;
  double* w = b_->spectra[slot];
  if (b_->energies[slot] == 0) {
    std::fill(w, w + size_ + 2, 0.0);
    return;
  }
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

std::vector<Convolver::Spectrum> Convolver::spectra_of(const std::vector<Responses*>& wanted) const {
  std::vector<Spectrum> jobs;
  for (Responses* r : wanted) {
    const Channel* owner = nullptr;
    for (const Channel& c : b_->channels)
      if (r == &c.whole || r == &c.cut) owner = &c;
    for (std::size_t q = 0; q < r->spectra.size(); ++q) jobs.push_back({r, owner, q});
  }
  return jobs;
}

void Convolver::make(const Spectrum& job) {
  const std::size_t span = parts_ == 1 ? size_ - block_ + 1 : block_;
  make_spectrum(job.c->taps, job.r->digits, Layout{size_, block_, parts_}, span, b_->forward.p, job.q,
                job.r->spectra[job.q]);
}

void Convolver::convolve(const Responses& r, std::size_t b, double* const* work, std::int64_t* out) {
  const std::size_t bins = size_ / 2 + 1;
  const std::size_t k = step_ + b;
  const std::size_t parts = std::min(parts_, k + 1);
  const int digits = r.digits.count;
  const int together = std::min(digits, int(per_seat_));
  for (int first = 0; first < digits; first += together) {
    // Bins in chunks, so that each input spectrum's chunk stays in the
    // first-level cache while every partition and the digits taken
    // together use it.
    for (std::size_t from = 0; from < bins; from += kBinChunk) {
      const std::size_t to = std::min(bins, from + kBinChunk);
      for (std::size_t p = 0; p < parts; ++p) {
        const double* x = b_->spectra[(k - p) % ring_];
        for (int j = first; j < first + together; ++j) {
          multiply(bins_of(x), bins_of(r.spectra[std::size_t(j) * parts_ + p]), bins_of(work[j - first]), from,
                   to, p > 0);
        }
      }
    }
    for (int j = first; j < first + together; ++j) {
      double* w = work[j - first];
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
}

void Convolver::steps(const std::int16_t* input, std::size_t count, std::size_t blocks) {
  await_plans();
  std::int16_t* fresh = b_->span.data() + (size_ - block_);
  std::copy(input, input + count, fresh);
  std::fill(fresh + count, fresh + blocks * block_, std::int16_t(0));

  run(blocks, [this](std::size_t b, int) { b_->energies[(step_ + b) % ring_] = window_energy(b); });

  // The cut each block and channel needs, and the spectra still to make.
  std::vector<const Responses*> chosen(2 * blocks, nullptr);
  std::vector<Responses*> wanted;
  bool cut_wanted[2] = {false, false};
  for (std::size_t b = 0; b < blocks; ++b) {
    b_->norms[b] = window_norm(b);
    for (int c = 0; c < 2; ++c) {
      Channel& ch = b_->channels[c];
      // Silence in or no taps: the sums are 0 without a transform.
      if (b_->norms[b] == 0 || ch.norm == 0) continue;
      Responses& r = responses_for(ch, b_->norms[b]);
      chosen[2 * b + std::size_t(c)] = &r;
      if (&r == &ch.cut) cut_wanted[c] = true;
    }
  }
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
    if (!r->made && std::find(wanted.begin(), wanted.end(), r) == wanted.end()) wanted.push_back(r);
  }
  // One task for the whole batch: the windows' transforms and the spectra
  // still to make come first, then the channels of every block, each of
  // which waits for what it sums over. The pool hands pieces out in order,
  // so whatever a piece waits for is already under way, and none of these
  // pieces allocates or throws, so all of them run.
  const std::vector<Spectrum> jobs = spectra_of(wanted);
  const std::size_t before = blocks + jobs.size();
  const auto transformed = std::make_unique<std::atomic<bool>[]>(blocks);
  std::atomic<std::size_t> unmade{jobs.size()};
  set_ = 1 - set_;
  std::int64_t* outs[2] = {left_[set_].get(), right_[set_].get()};
  run(before + 2 * blocks, [&](std::size_t task, int worker) {
    if (task < blocks) {
      transform_window(task);
      raise(transformed[task]);
      return;
    }
    if (task < before) {
      make(jobs[task - blocks]);
      count_down(unmade);
      return;
    }
    const std::size_t b = (task - before) / 2;
    const int c = int((task - before) % 2);
    std::int64_t* out = outs[c] + b * block_;
    const Responses* r = chosen[task - before];
    if (r == nullptr) {
      std::fill(out, out + block_, 0);
      return;
    }
    // The windows of this batch that the block's partitions take.
    for (std::size_t w = b - std::min(b, parts_ - 1); w <= b; ++w) await(transformed[w]);
    await_zero(unmade);
    convolve(*r, b, &b_->work[std::size_t(worker) * per_seat_], out);
  });
  for (Responses* r : wanted) r->made = true;
  for (int c = 0; c < 2; ++c) {
    const Responses* last = chosen[2 * (blocks - 1) + std::size_t(c)];
    used_[c] = last == nullptr ? Digits{} : last->digits;
  }

  // The next batch's windows begin with what this batch's last one held.
  std::int16_t* h = b_->span.data();
  std::copy(h + blocks * block_, h + blocks * block_ + (size_ - block_), h);
  step_ += blocks;
}

}  // namespace tapverb
