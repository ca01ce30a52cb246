#include "taps/tapverb/pass.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "common/numbers.h"
#include "common/pool.h"
#include "common/samples.h"

namespace tapverb {

double normal_peak() { return 32767.0 * std::pow(10.0, -1.0 / 20.0); }

double scaled(double v, double gain) { return v / 32767.0 * gain; }

double normal_gain(double peak) { return normal_peak() / (peak / 32767.0); }

namespace {

// tan x for 0 < x <= pi/8 by its series to the x^15 term, in Horner's
// order: closer than 1e-9 relative, and the same bits everywhere, which the
// library's tan does not promise.
double series_tan(double x) {
  const double x2 = x * x;
  double t = 929569.0 / 638512875.0;
  for (const double c : {21844.0 / 6081075.0, 1382.0 / 155925.0, 62.0 / 2835.0, 17.0 / 315.0,
                         2.0 / 15.0, 1.0 / 3.0, 1.0}) {
    t = t * x2 + c;
  }
  return t * x;
}

}  // namespace

HighPass high_pass(std::uint32_t rate) {
  constexpr double kPi = 3.141592653589793;
  constexpr double kSqrt2 = 1.4142135623730951;
  const double fs = double(rate);
  const double corner = fs < 160.0 ? fs / 8.0 : 20.0;
  const double k = series_tan(kPi * corner / fs);
  const double kk = k * k;
  const double norm = 1.0 / (1.0 + kSqrt2 * k + kk);
  HighPass h;
  h.b0 = norm;
  h.a1 = 2.0 * (kk - 1.0) * norm;
  h.a2 = (1.0 - kSqrt2 * k + kk) * norm;
  return h;
}

int sum_width(std::int64_t largest) {
  // A sign bit more than the magnitude needs.
  const int bits = int(std::bit_width(std::uint64_t(largest))) + 1;
  return std::clamp((bits + 7) / 8, 1, 8);
}

void pack_sums(const std::int64_t* v, std::size_t count, int width, std::uint8_t* out) {
  const std::size_t w = std::size_t(width);
  for (std::size_t i = 0; i < count; ++i, out += w) {
    const std::uint64_t u = std::uint64_t(v[i]);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out, &u, w);
    } else {
      for (std::size_t b = 0; b < w; ++b) out[b] = std::uint8_t(u >> (8 * b));
    }
  }
}

void unpack_sums(const std::uint8_t* in, std::size_t count, int width, std::int64_t* out) {
  const std::size_t w = std::size_t(width);
  // The top byte held carries the sign into the bytes not held.
  const int unused = 64 - 8 * width;
  for (std::size_t i = 0; i < count; ++i, in += w) {
    std::uint64_t u = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&u, in, w);
    } else {
      for (std::size_t b = 0; b < w; ++b) u |= std::uint64_t(in[b]) << (8 * b);
    }
    out[i] = std::int64_t(u << unused) >> unused;
  }
}

namespace {

// An unnamed file in `folder` (the output's, whose file system will hold the
// output anyway), gone as soon as it is closed or the process ends.
std::FILE* unnamed_file(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string name = folder + "/.tapverb-sums.XXXXXX";
    fd = ::mkstemp(name.data());
    // An output that is a device, in a folder of devices: the system's
    // temporary folder then.
    if (fd < 0) return std::tmpfile();
    ::unlink(name.c_str());
  }
  std::FILE* f = ::fdopen(fd, "w+b");
  if (f == nullptr) ::close(fd);
  return f;
}

}  // namespace

KeptSums::KeptSums(std::uint64_t count, std::uint64_t held, std::int64_t largest, std::string folder)
    : width_(sum_width(largest)), held_(std::min(count, held)), folder_(std::move(folder)) {
  // Left untouched until written: a short mix never pays for the pages.
  memory_ = big_array<std::uint8_t>(std::size_t(held_) * std::size_t(width_));
}

KeptSums::~KeptSums() {
  if (spill_ != nullptr) std::fclose(spill_);
}

void KeptSums::touch(std::size_t part, std::size_t parts) {
  const std::size_t bytes = std::size_t(held_) * std::size_t(width_);
  const std::size_t from = bytes / parts * part;
  const std::size_t to = part + 1 == parts ? bytes : bytes / parts * (part + 1);
  std::memset(memory_.get() + from, 0, to - from);
}

bool KeptSums::push(const std::int64_t* v, std::size_t count) {
  const std::size_t w = std::size_t(width_);
  const std::size_t in_memory = std::size_t(std::min<std::uint64_t>(count, held_ - std::min(held_, pushed_)));
  pack_sums(v, in_memory, width_, memory_.get() + std::size_t(pushed_) * w);
  const std::size_t rest = count - in_memory;
  if (rest > 0) {
    if (spill_ == nullptr && (spill_ = unnamed_file(folder_)) == nullptr) return false;
    chunk_.resize(rest * w);
    pack_sums(v + in_memory, rest, width_, chunk_.data());
    if (std::fwrite(chunk_.data(), 1, chunk_.size(), spill_) != chunk_.size()) return false;
  }
  pushed_ += count;
  return true;
}

bool KeptSums::finish() { return spill_ == nullptr || std::fflush(spill_) == 0; }

bool KeptSums::get(std::uint64_t from, std::size_t count, std::int64_t* v,
                   std::vector<std::uint8_t>& spilled) const {
  const std::size_t w = std::size_t(width_);
  const std::size_t in_memory = std::size_t(std::min<std::uint64_t>(count, held_ - std::min(held_, from)));
  unpack_sums(memory_.get() + std::size_t(from) * w, in_memory, width_, v);
  const std::size_t rest = count - in_memory;
  if (rest == 0) return true;
  if (spill_ == nullptr) return false;
  const std::size_t bytes = rest * w;
  if (spilled.size() < bytes) spilled.resize(bytes);
  const std::uint64_t offset = (from + in_memory - held_) * w;
  // Positioned reads, which threads may make side by side.
  for (std::size_t got = 0; got < bytes;) {
    const ssize_t n = ::pread(::fileno(spill_), spilled.data() + got, bytes - got, off_t(offset + got));
    if (n <= 0) return false;
    got += std::size_t(n);
  }
  unpack_sums(spilled.data(), rest, width_, v + in_memory);
  return true;
}

namespace {

constexpr std::size_t kPiece = std::size_t(1) << 14;

// Writes every `stride`-th sample of `out`: 2 puts one channel's values
// into interleaved frames.
void scale_values(const double* values, std::size_t count, double gain, std::int16_t* out, std::size_t stride,
                  std::uint64_t& clipped) {
  for (std::size_t i = 0; i < count; ++i) out[i * stride] = samples::round_clip(scaled(values[i], gain), clipped);
}

// The values of `count` (at most kPiece) sums, through `filter` when the
// room is clean.
void values_of(const std::int64_t* sums, std::size_t count, bool clean, HighPass& filter, double* values) {
  if (!clean) {
    for (std::size_t i = 0; i < count; ++i) values[i] = double(sums[i]);
    return;
  }
  HighPass f = filter;
  for (std::size_t i = 0; i < count; ++i) values[i] = f.step(double(sums[i]));
  filter = f;
}

// Where a piece of the measuring pass began, and its filter's state there:
// from it the writing pass filters the piece again to the same bits, every
// piece on its own, side by side.
struct Checkpoint {
  std::uint64_t at;
  std::size_t count;
  HighPass filter;
};

// One channel's part of the passes that run their pieces in order: its
// filter, and its peak and its kept sums. The two channels are independent,
// so each runs on a thread of its own.
struct Channel {
  bool clean;
  HighPass filter;
  double peak = 0;
  std::uint64_t clipped = 0;
  std::uint64_t position = 0;
  std::unique_ptr<KeptSums> kept;
  std::vector<Checkpoint> checkpoints;
  double values[kPiece];

  void take(const std::int64_t* sums, std::size_t count) {
    values_of(sums, count, clean, filter, values);
    position += count;
  }

  // Keeps the sums, and where they began the filter's state, for the
  // writing pass.
  bool keep(const std::int64_t* sums, std::size_t count) {
    checkpoints.push_back({position, count, filter});
    take(sums, count);
    return kept->push(sums, count);
  }

  void measure(std::size_t count) {
    double largest = peak;
    for (std::size_t i = 0; i < count; ++i) largest = std::max(largest, std::fabs(values[i]));
    peak = largest;
  }

  void scale(std::size_t count, double gain, std::int16_t* out) { scale_values(values, count, gain, out, 1, clipped); }
};

struct Channels {
  std::unique_ptr<Channel> c[2];
  Channels(bool clean, std::uint32_t rate) {
    for (auto& ch : c) {
      ch = std::make_unique<Channel>();
      ch->clean = clean;
      ch->filter = high_pass(rate);
    }
  }
};

// One task at a time on a pool thread of its own, beside the caller's work:
// the sink of a batch runs while the next batch is convolved. Where no
// thread can be had, the task runs in the caller when it is waited for.
class Beside {
 public:
  // A run that stops early lets the task finish; what it answers no longer
  // matters.
  ~Beside() {
    try {
      thread_.finish();
    } catch (...) {
    }
  }
  // Waits for the task before, then starts `task`.
  void start(std::function<PassResult()> task) {
    wait();
    task_ = std::move(task);
    thread_.hand_over(1, [this](int) { result_ = task_(); });
  }
  // The outcome of the tasks so far: the first that did not answer kDone.
  PassResult wait() {
    thread_.finish();
    if (result_ != PassResult::kDone) failed_ = result_;
    result_ = PassResult::kDone;
    return failed_;
  }

 private:
  std::function<PassResult()> task_;
  PassResult result_ = PassResult::kDone;
  PassResult failed_ = PassResult::kDone;
  pool::Pool thread_{2};
};

// The input's samples of a batch, and the thread beside that runs the sink.
struct Feed {
  BigArray<std::int16_t> input;
  Beside beside;
  explicit Feed(const Convolver& conv) : input(big_array<std::int16_t>(conv.batch() * conv.block())) {}
};

// Runs the convolver over the whole input, handing each batch's frames to
// `sink` (on a thread beside the convolution), which answers the result to
// stop with, or kDone to go on. The convolver keeps a batch's frames until
// the call after next, so the sink reads them while the next batch is
// computed.

template <typename Sink>
PassResult convolve_all(const Mix& mix, Convolver& conv, Feed& feed, Sink& sink) {
  conv.restart();
  std::int16_t* input = feed.input.get();
  Beside& beside = feed.beside;
  // Batches of even size: the last is not left with a block or two alone.
  const std::uint64_t blocks_in_all = (mix.frames + conv.block() - 1) / conv.block();
  const std::uint64_t batches = (blocks_in_all + conv.batch() - 1) / conv.batch();
  const std::size_t per_batch = std::size_t((blocks_in_all + batches - 1) / std::max<std::uint64_t>(batches, 1));
  std::uint64_t read = 0, emitted = 0;
  while (emitted < mix.frames) {
    const std::uint64_t left = mix.frames - emitted;
    const std::size_t blocks = std::size_t(std::min<std::uint64_t>(per_batch, (left + conv.block() - 1) / conv.block()));
    const std::size_t want = std::size_t(std::min<std::uint64_t>(blocks * conv.block(), mix.samples - read));
    if (want > 0 && files::get_samples(mix.in, input, want) != want) return PassResult::kReadFailed;
    read += want;
    conv.steps(input, want, blocks);
    // The previous batch's sink ran beside this batch's convolution.
    if (beside.wait() != PassResult::kDone) return beside.wait();
    const std::size_t count = std::size_t(std::min<std::uint64_t>(blocks * conv.block(), left));
    beside.start([&sink, l = conv.left(), r = conv.right(), count] { return sink(l, r, count); });
    emitted += count;
  }
  return beside.wait();
}

// Each channel's task over `count` frames, in pieces that stay in the cache,
// the right channel on the other thread of `two` (a pool of two); false if a
// task answered false.
template <typename Task>
bool per_channel(pool::Pool& two, std::size_t count, Task&& task) {
  bool ok[2] = {true, true};
  two.run(2, [&](int c) {
    for (std::size_t at = 0; at < count && ok[c]; at += kPiece) ok[c] = task(c, at, std::min(kPiece, count - at));
  });
  return ok[0] && ok[1];
}

// A thread writing zeros over the output's `bytes` ahead of its bytes (see
// files::OutFile::write_zeros_ahead), where the render has cores to spare
// and a thread can be had (on one core it would only take turns with the
// render). Started before the planner, so that its own memory is in place
// when the planner checks for memory.
std::optional<std::jthread> zeros_ahead(const Convolver& conv, files::OutFile& out, std::uint64_t bytes) {
  if (conv.seats() < 2) return std::nullopt;
  try {
    return std::jthread([&out, bytes](const std::stop_token& stop) { out.write_zeros_ahead(bytes, stop); });
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

}  // namespace

mixout::Outcome render_mix(const Mix& mix, Convolver& conv, const OpenOutput& open, files::OutFile& out) {
  double gain = mix.gain_db ? num::db_gain(*mix.gain_db) : 1.0;
  Channels ch(mix.clean, mix.rate);
  auto done = [&](PassResult result) {
    return mixout::Outcome{result, gain, ch.c[0]->clipped + ch.c[1]->clipped, mix.gain_db};
  };
  const std::size_t per_batch = conv.batch() * conv.block();
  pool::Pool two(2);
  // Each channel's samples apart (two threads writing into one line of
  // the cache would take it from each other at every sample), then
  // interleaved.
  // Two sets, so that the writing pass writes one run while the threads
  // fill the next.
  BigArray<std::int16_t> sets[2][2] = {{big_array<std::int16_t>(per_batch), big_array<std::int16_t>(per_batch)},
                                       {big_array<std::int16_t>(per_batch), big_array<std::int16_t>(per_batch)}};
  BigArray<std::int16_t>* samples = sets[0];
  std::vector<std::int16_t> frames(2 * kPiece);
  // Writes the first `count` samples of both channels, interleaved.
  auto interleave = [&](std::size_t count, const BigArray<std::int16_t>* from) {
    for (std::size_t at = 0; at < count; at += kPiece) {
      const std::size_t n = std::min(kPiece, count - at);
      for (std::size_t i = 0; i < n; ++i) {
        frames[2 * i] = from[0][at + i];
        frames[2 * i + 1] = from[1][at + i];
      }
      out.put_samples(frames.data(), 2 * n);
    }
    return out.ok() ? PassResult::kDone : PassResult::kSinkFailed;
  };
  // With a fixed gain the first batch is written once it is convolved:
  // until then a thread writes zeros over the output, as far as it gets,
  // so that the system holds those pages when the bytes come.
  std::optional<std::jthread> zeros;
  // Filters, scales and writes a batch of sums.
  auto write_batch = [&](const std::int64_t* l, const std::int64_t* r, std::size_t count) {
    const std::int64_t* const sums[2] = {l, r};
    per_channel(two, count, [&](int c, std::size_t at, std::size_t n) {
      ch.c[c]->take(sums[c] + at, n);
      ch.c[c]->scale(n, gain, samples[c].get() + at);
      return true;
    });
    zeros.reset();
    return interleave(count, samples);
  };
  Feed feed(conv);
  if (mix.gain_db) {
    if (!open()) return done(PassResult::kOpenFailed);
    zeros = zeros_ahead(conv, out, out.position() + 4 * mix.frames);
    conv.prepare();
    return done(convolve_all(mix, conv, feed, write_batch));
  }

  for (int c = 0; c < 2; ++c) {
    ch.c[c]->kept = std::make_unique<KeptSums>(mix.frames, mix.held_limit, conv.largest_sum(c), mix.spill_folder);
  }
  // The output is made at once (beside the output, so an old one stays as
  // it is until the run succeeds), though a failure to make it is only
  // answered once the peak is measured, as any failure of the measuring
  // comes first. Meanwhile a thread writes zeros over its length: the
  // system then holds its pages when the writing pass comes, and that
  // pass, which cannot begin before the peak is known, only copies.
  const bool opened = open();
  if (opened) zeros = zeros_ahead(conv, out, out.position() + 4 * mix.frames);
  conv.prepare();
  constexpr std::size_t kParts = 64;
  conv.run(2 * kParts, [&](std::size_t task, int) { ch.c[task % 2]->kept->touch(task / 2, kParts); });
  auto measure_batch = [&](const std::int64_t* l, const std::int64_t* r, std::size_t n) {
    const std::int64_t* const sums[2] = {l, r};
    const bool kept = per_channel(two, n, [&](int c, std::size_t at, std::size_t k) {
      const bool kept = ch.c[c]->keep(sums[c] + at, k);
      ch.c[c]->measure(k);
      return kept;
    });
    return kept ? PassResult::kDone : PassResult::kSinkFailed;
  };
  const PassResult measured = convolve_all(mix, conv, feed, measure_batch);
  zeros.reset();
  if (measured != PassResult::kDone) return done(measured);
  const double peak = std::max(ch.c[0]->peak, ch.c[1]->peak);
  // A silent result stays silent whatever the gain; 0 dB is the honest answer.
  if (peak > 0) gain = normal_gain(peak);
  if (!opened) return done(PassResult::kOpenFailed);

  for (const auto& c : ch.c) {
    if (!c->kept->finish()) return done(PassResult::kSinkFailed);
  }
  // Every piece is independent now: all the threads take their turns, a
  // piece with both its channels, in runs of pieces of at most a batch's
  // frames, which are then written.
  const std::vector<Checkpoint>* marks[2] = {&ch.c[0]->checkpoints, &ch.c[1]->checkpoints};
  const std::size_t pieces = marks[0]->size();
  std::vector<std::uint64_t> clipped(2 * pieces, 0);
  // A piece's sums and values, on each worker, for all the pieces it takes.
  struct Scratch {
    std::vector<std::int64_t> sums = std::vector<std::int64_t>(kPiece);
    std::vector<double> values = std::vector<double>(kPiece);
    std::vector<std::uint8_t> spilled;
  };
  std::vector<Scratch> scratch(std::size_t(conv.seats()));
  // Two runs of frames: one is written while the threads fill the other.
  BigArray<std::int16_t> runs[2] = {big_array<std::int16_t>(2 * per_batch), big_array<std::int16_t>(2 * per_batch)};
  Beside writing;
  int set = 0;
  for (std::size_t first = 0; first < pieces; set = 1 - set) {
    const std::uint64_t start = (*marks[0])[first].at;
    std::size_t last = first;
    while (last < pieces && (*marks[0])[last].at + (*marks[0])[last].count - start <= per_batch) ++last;
    std::vector<char> ok(last - first, 1);
    std::int16_t* frames_of_run = runs[set].get();
    conv.run(last - first, [&](std::size_t task, int worker) {
      const std::size_t index = first + task;
      Scratch& s = scratch[std::size_t(worker)];
      for (int c = 0; c < 2; ++c) {
        Checkpoint mark = (*marks[c])[index];
        if (!ch.c[c]->kept->get(mark.at, mark.count, s.sums.data(), s.spilled)) {
          ok[task] = 0;
          return;
        }
        values_of(s.sums.data(), mark.count, mix.clean, mark.filter, s.values.data());
        scale_values(s.values.data(), mark.count, gain, frames_of_run + 2 * (mark.at - start) + std::size_t(c), 2,
                     clipped[2 * index + std::size_t(c)]);
      }
    });
    if (std::find(ok.begin(), ok.end(), 0) != ok.end()) return done(PassResult::kSinkFailed);
    const std::size_t n = std::size_t((*marks[0])[last - 1].at + (*marks[0])[last - 1].count - start);
    // The run before has been written from the other set meanwhile.
    if (writing.wait() != PassResult::kDone) return done(PassResult::kSinkFailed);
    writing.start([&out, n, frames_of_run] {
      out.put_samples(frames_of_run, 2 * n);
      return out.ok() ? PassResult::kDone : PassResult::kSinkFailed;
    });
    first = last;
  }
  if (writing.wait() != PassResult::kDone) return done(PassResult::kSinkFailed);
  for (std::size_t t = 0; t < clipped.size(); ++t) ch.c[t % 2]->clipped += clipped[t];
  return done(PassResult::kDone);
}

}  // namespace tapverb
