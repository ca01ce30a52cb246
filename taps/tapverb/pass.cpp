#include "taps/tapverb/pass.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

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
    if (fd < 0) return nullptr;
    ::unlink(name.c_str());
  }
  std::FILE* f = ::fdopen(fd, "w+b");
  if (f == nullptr) ::close(fd);
  return f;
}

}  // namespace

KeptSums::KeptSums(std::uint64_t frames, std::uint64_t held, std::int64_t largest_left,
                   std::int64_t largest_right, std::string folder)
    : width_{sum_width(largest_left), sum_width(largest_right)},
      held_(std::min(frames, held)),
      folder_(std::move(folder)) {
  // Left untouched until written: a short mix never pays for the pages.
  for (int c = 0; c < 2; ++c) memory_[c].reset(new std::uint8_t[std::size_t(held_) * std::size_t(width_[c])]);
}

KeptSums::~KeptSums() {
  if (spill_ != nullptr) std::fclose(spill_);
}

bool KeptSums::push(const std::int64_t* left, const std::int64_t* right, std::size_t count) {
  const std::int64_t* const sums[2] = {left, right};
  const std::size_t in_memory = std::size_t(std::min<std::uint64_t>(count, held_ - std::min(held_, pushed_)));
  for (int c = 0; c < 2; ++c) {
    pack_sums(sums[c], in_memory, width_[c], memory_[c].get() + std::size_t(pushed_) * std::size_t(width_[c]));
  }
  const std::size_t rest = count - in_memory;
  if (rest > 0) {
    if (spill_ == nullptr && (spill_ = unnamed_file(folder_)) == nullptr) return false;
    // Frame by frame, so that any count can be read back.
    const std::size_t record = std::size_t(width_[0] + width_[1]);
    chunk_.resize(rest * record);
    for (std::size_t i = 0; i < rest; ++i) {
      pack_sums(left + in_memory + i, 1, width_[0], chunk_.data() + i * record);
      pack_sums(right + in_memory + i, 1, width_[1], chunk_.data() + i * record + std::size_t(width_[0]));
    }
    if (std::fwrite(chunk_.data(), 1, chunk_.size(), spill_) != chunk_.size()) return false;
  }
  pushed_ += count;
  return true;
}

bool KeptSums::next(std::int64_t* left, std::int64_t* right, std::size_t count) {
  std::int64_t* sums[2] = {left, right};
  const std::size_t in_memory = std::size_t(std::min<std::uint64_t>(count, held_ - std::min(held_, read_)));
  for (int c = 0; c < 2; ++c) {
    unpack_sums(memory_[c].get() + std::size_t(read_) * std::size_t(width_[c]), in_memory, width_[c], sums[c]);
  }
  const std::size_t rest = count - in_memory;
  if (rest > 0) {
    if (spill_ == nullptr) return false;
    if (read_ <= held_ && (std::fflush(spill_) != 0 || std::fseek(spill_, 0, SEEK_SET) != 0)) return false;
    const std::size_t record = std::size_t(width_[0] + width_[1]);
    chunk_.resize(rest * record);
    if (std::fread(chunk_.data(), 1, chunk_.size(), spill_) != chunk_.size()) return false;
    for (std::size_t i = 0; i < rest; ++i) {
      unpack_sums(chunk_.data() + i * record, 1, width_[0], left + in_memory + i);
      unpack_sums(chunk_.data() + i * record + std::size_t(width_[0]), 1, width_[1], right + in_memory + i);
    }
  }
  read_ += count;
  return true;
}

namespace {

// Everything a pass does to the blocks of sums: the filter, then either the
// peak or the scaling and writing.
struct Stage {
  bool clean;
  HighPass filter[2];
  std::vector<double> values[2];

  Stage(bool c, std::uint32_t rate) : clean(c) { filter[0] = filter[1] = high_pass(rate); }

  // The values of `count` frames of both channels.
  void take(const std::int64_t* left, const std::int64_t* right, std::size_t count) {
    const std::int64_t* sums[2] = {left, right};
    for (int c = 0; c < 2; ++c) values[c].resize(count);
    if (!clean) {
      for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < count; ++i) values[c][i] = double(sums[c][i]);
      return;
    }
    // Both channels in one loop: two independent recurrences overlap.
    HighPass l = filter[0], r = filter[1];
    double* vl = values[0].data();
    double* vr = values[1].data();
    for (std::size_t i = 0; i < count; ++i) {
      vl[i] = l.step(double(left[i]));
      vr[i] = r.step(double(right[i]));
    }
    filter[0] = l;
    filter[1] = r;
  }

  double peak(std::size_t count) const {
    double largest = 0;
    for (int c = 0; c < 2; ++c)
      for (std::size_t i = 0; i < count; ++i) largest = std::max(largest, std::fabs(values[c][i]));
    return largest;
  }
};

// Scales, rounds and writes interleaved 16-bit frames.
struct Writer {
  files::OutFile& out;
  double gain;
  std::uint64_t clipped = 0;
  std::vector<std::int16_t> frames;

  bool operator()(const Stage& s, std::size_t count) {
    frames.resize(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
      frames[2 * i] = samples::round_clip(scaled(s.values[0][i], gain), clipped);
      frames[2 * i + 1] = samples::round_clip(scaled(s.values[1][i], gain), clipped);
    }
    out.put_samples(frames.data(), frames.size());
    return out.ok();
  }
};

// Runs the convolver over the whole input, handing each batch's frames to
// `sink`, which answers the result to stop with, or kDone to go on.
template <typename Sink>
PassResult convolve_all(const Mix& mix, Convolver& conv, Sink&& sink) {
  conv.restart();
  const std::size_t per_batch = conv.batch() * conv.block();
  std::vector<std::int16_t> input(per_batch);
  std::uint64_t read = 0, emitted = 0;
  while (emitted < mix.frames) {
    const std::uint64_t left = mix.frames - emitted;
    const std::size_t blocks = std::size_t(std::min<std::uint64_t>(conv.batch(), (left + conv.block() - 1) / conv.block()));
    const std::size_t want = std::size_t(std::min<std::uint64_t>(blocks * conv.block(), mix.samples - read));
    if (want > 0 && files::get_samples(mix.in, input.data(), want) != want) return PassResult::kReadFailed;
    read += want;
    conv.steps(input.data(), want, blocks);
    const std::size_t count = std::size_t(std::min<std::uint64_t>(blocks * conv.block(), left));
    const PassResult r = sink(conv.left(), conv.right(), count);
    if (r != PassResult::kDone) return r;
    emitted += count;
  }
  return PassResult::kDone;
}

}  // namespace

Rendered render_mix(const Mix& mix, Convolver& conv, const OpenOutput& open, files::OutFile& out) {
  Writer writer{out, mix.gain_db ? std::pow(10.0, *mix.gain_db / 20.0) : 1.0, 0, {}};
  auto done = [&writer](PassResult result) { return Rendered{result, writer.gain, writer.clipped}; };
  Stage stage(mix.clean, mix.rate);
  auto write = [&](const std::int64_t* l, const std::int64_t* r, std::size_t n) {
    stage.take(l, r, n);
    return writer(stage, n) ? PassResult::kDone : PassResult::kWriteFailed;
  };
  if (mix.gain_db) {
    if (!open()) return done(PassResult::kOpenFailed);
    return done(convolve_all(mix, conv, write));
  }

  KeptSums kept(mix.frames, mix.held_limit, conv.largest_sum(0), conv.largest_sum(1), mix.spill_folder);
  double peak = 0;
  const PassResult measured = convolve_all(mix, conv, [&](const std::int64_t* l, const std::int64_t* r, std::size_t n) {
    stage.take(l, r, n);
    peak = std::max(peak, stage.peak(n));
    return kept.push(l, r, n) ? PassResult::kDone : PassResult::kWriteFailed;
  });
  if (measured != PassResult::kDone) return done(measured);
  // A silent result stays silent whatever the gain; 0 dB is the honest answer.
  if (peak > 0) writer.gain = normal_gain(peak);
  if (!open()) return done(PassResult::kOpenFailed);

  stage = Stage(mix.clean, mix.rate);
  constexpr std::size_t kChunk = std::size_t(1) << 16;
  std::vector<std::int64_t> left(kChunk), right(kChunk);
  for (std::uint64_t at = 0; at < mix.frames; at += kChunk) {
    const std::size_t n = std::size_t(std::min<std::uint64_t>(kChunk, mix.frames - at));
    if (!kept.next(left.data(), right.data(), n)) return done(PassResult::kWriteFailed);
    if (write(left.data(), right.data(), n) != PassResult::kDone) return done(PassResult::kWriteFailed);
  }
  return done(PassResult::kDone);
}

}  // namespace tapverb
