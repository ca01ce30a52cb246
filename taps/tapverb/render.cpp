/*
 * Pulls the input through the convolver block by block and turns its exact sums into 16-bit
 * frames. run_pass drives every convolution and hands each block to a sink: Writer, which scales
 * and writes, or Measure, which tracks the peak and may keep the sums packed in HeldSums.
 * render_mix picks the path: a fixed gain needs a single pass into Writer, otherwise Measure runs
 * first, the gain follows from its peak, and Writer is then fed from the held sums or from a
 * second pass over the input.
 */
#include "taps/tapverb/render.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "common/samples.h"

namespace tapverb {

double normal_peak() { return 32767.0 * std::pow(10.0, -1.0 / 20.0); }

// A tap gain of 32767 stands for a factor of 1, so a sample of 1000 through such a tap sums to
// 32767000 and comes back here as 1000 at gain 1.
double scaled(std::int64_t sum, double gain) { return double(sum) / 32767.0 * gain; }

// Solves scaled(peak, gain) = normal_peak() for the gain; render_mix calls it only for a peak
// above 0, since 0 would be a divisor.
double normal_gain(std::int64_t peak) { return normal_peak() / (double(peak) / 32767.0); }

PassResult run_pass(std::FILE* in, std::uint64_t samples, std::uint64_t frames, Convolver& conv,
                    const Sink& sink) {
  // The same convolver may come here again after the measuring pass, and the second pass must not
  // carry on from the first one's tail.
  conv.restart();
  std::vector<std::int16_t> block(conv.block());
  std::uint64_t read = 0;
  std::uint64_t emitted = 0;
  while (emitted < frames) {
    // Once the input is used up, want is 0 and the steps only bring out the tail: with blocks of
    // 4, 6 samples and 10 frames, the steps take 4, 2 and 0 samples and emit 4, 4 and 2 frames.
    const std::size_t want = std::size_t(std::min<std::uint64_t>(conv.block(), samples - read));
    if (want > 0 && files::get_samples(in, block.data(), want) != want) {
      return PassResult::kReadFailed;
    }
    read += want;
    conv.step(block.data(), want);
    const std::size_t count = std::size_t(std::min<std::uint64_t>(conv.block(), frames - emitted));
    if (!sink(conv.left(), conv.right(), count)) return PassResult::kSinkFailed;
    emitted += count;
  }
  return PassResult::kDone;
}

HeldSums::HeldSums(std::size_t count, std::int64_t largest) {
  // A sign bit more than the magnitude needs.
  const int bits = int(std::bit_width(std::uint64_t(largest))) + 1;
  // A largest sum of 127 needs 7 + 1 bits and so 1 byte; 128 needs 9 bits and so 2 bytes.
  width_ = std::clamp((bits + 7) / 8, 1, 8);
  // Whole 8-byte words are written and read at every offset: the last one
  // runs 7 bytes past the last sum.
  bytes_.reset(new std::uint8_t[count * std::size_t(width_) + 7]);
}

void HeldSums::push(const std::int64_t* v, std::size_t count) {
  const std::size_t w = std::size_t(width_);
  std::uint8_t* at = bytes_.get() + size_ * w;
  for (std::size_t i = 0; i < count; ++i, at += w) {
    const std::uint64_t u = std::uint64_t(v[i]);
    if constexpr (std::endian::native == std::endian::little) {
      // Writes 8 bytes though only the low w belong to this sum; the next store overwrites the
      // surplus, so sums must be stored in ascending order.
      std::memcpy(at, &u, sizeof u);
    } else {
      for (std::size_t b = 0; b < w; ++b) at[b] = std::uint8_t(u >> (8 * b));
    }
  }
  size_ += count;
}

void HeldSums::get(std::size_t from, std::size_t count, std::int64_t* out) const {
  const std::size_t w = std::size_t(width_);
  // The top byte held carries the sign into the bytes not held.
  const int unused = 64 - 8 * width_;
  const std::uint8_t* at = bytes_.get() + from * w;
  for (std::size_t i = 0; i < count; ++i, at += w) {
    std::uint64_t u = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&u, at, sizeof u);
    } else {
      for (std::size_t b = 0; b < w; ++b) u |= std::uint64_t(at[b]) << (8 * b);
    }
    // The left shift drops the bytes of the following sums, and the arithmetic right shift copies
    // the sign down: at width 1, a byte of 0xFF becomes -1.
    out[i] = std::int64_t(u << unused) >> unused;
  }
}

bool Measure::operator()(const std::int64_t* l, const std::int64_t* r, std::size_t count) {
  // The sums stay below 2^62 in magnitude, so negating them is safe.
  std::int64_t largest = peak;
  for (std::size_t i = 0; i < count; ++i) {
    largest = std::max({largest, l[i] < 0 ? -l[i] : l[i], r[i] < 0 ? -r[i] : r[i]});
  }
  peak = largest;
  if (hold) {
    left.push(l, count);
    right.push(r, count);
  }
  return true;
}

bool Writer::operator()(const std::int64_t* left, const std::int64_t* right, std::size_t count) {
  frames.resize(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    frames[2 * i] = samples::round_clip(scaled(left[i], gain), clipped);
    frames[2 * i + 1] = samples::round_clip(scaled(right[i], gain), clipped);
  }
  out.put_samples(frames.data(), frames.size());
  return out.ok();
}

Rendered render_mix(std::FILE* in, std::uint64_t samples, std::uint64_t frames, Convolver& conv,
                    std::optional<double> gain_db, const OpenOutput& open, files::OutFile& out,
                    std::uint64_t held_limit) {
  Writer writer{out, gain_db ? std::pow(10.0, *gain_db / 20.0) : 1.0, 0, {}};
  const Sink write = [&writer](const std::int64_t* l, const std::int64_t* r, std::size_t n) {
    return writer(l, r, n);
  };
  auto done = [&writer](PassResult result) { return Rendered{result, writer.gain, writer.clipped}; };
  if (gain_db) {
    if (!open()) return done(PassResult::kOpenFailed);
    return done(run_pass(in, samples, frames, conv, write));
  }

  // Taken before the measuring pass moves the file, and required even when the mix will be held
  // and no rewind follows.
  const long start = std::ftell(in);
  if (start < 0) return done(PassResult::kReadFailed);
  Measure measure;
  measure.hold = frames <= held_limit;
  if (measure.hold) {
    measure.left = HeldSums(std::size_t(frames), conv.largest_sum(0));
    measure.right = HeldSums(std::size_t(frames), conv.largest_sum(1));
  }
  const Sink sink = [&measure](const std::int64_t* l, const std::int64_t* r, std::size_t n) {
    return measure(l, r, n);
  };
  const PassResult measured = run_pass(in, samples, frames, conv, sink);
  if (measured != PassResult::kDone) return done(measured);
  // A silent result stays silent whatever the gain; 0 dB is the honest answer.
  if (measure.peak > 0) writer.gain = normal_gain(measure.peak);
  if (!open()) return done(PassResult::kOpenFailed);
  if (!measure.hold) {
    if (std::fseek(in, start, SEEK_SET) != 0) return done(PassResult::kReadFailed);
    return done(run_pass(in, samples, frames, conv, write));
  }
  constexpr std::size_t kChunk = std::size_t(1) << 16;
  std::vector<std::int64_t> left(kChunk), right(kChunk);
  // The last chunk may be short: 100000 frames go out as 65536 and then 34464.
  for (std::size_t at = 0; at < measure.left.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, measure.left.size() - at);
    measure.left.get(at, n, left.data());
    measure.right.get(at, n, right.data());
    if (!writer(left.data(), right.data(), n)) return done(PassResult::kSinkFailed);
  }
  return done(PassResult::kDone);
}

}  // namespace tapverb
