#include "taps/tapverb/pass.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "common/numbers.h"
#include "common/samples.h"

namespace tapverb {

double normal_peak() { return 32767.0 * std::pow(10.0, -1.0 / 20.0); }

double scaled(double v, double gain) { return v / 32767.0 * gain; }

double normal_gain(double peak) { return normal_peak() / (peak / 32767.0); }

double normal_gain(double peak, audio::Depth depth) {
  return audio::full_scale(depth) * std::pow(10.0, -1.0 / 20.0) / (peak / 32767.0);
}

double series_tan(double x) {
  const double x2 = x * x;
  double t = 929569.0 / 638512875.0;
  for (const double c : {21844.0 / 6081075.0, 1382.0 / 155925.0, 62.0 / 2835.0, 17.0 / 315.0,
                         2.0 / 15.0, 1.0 / 3.0, 1.0}) {
    t = t * x2 + c;
  }
  return t * x;
}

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

// The refusal with the system's reason for the call that just failed.
program::Refusal with_reason(const program::Refusal& r) { return program::failed_call(r.status, r.line); }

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

constexpr std::size_t kFileBuffer = std::size_t(1) << 16;

}  // namespace

KeptSums::KeptSums(std::uint64_t count, std::uint64_t held, std::int64_t largest, const std::string& folder,
                   std::size_t most_pushed)
    : width_(sum_width(largest)), count_(count), held_(std::min(count, held)) {
  // Not cleared: a page costs its first touch only once sums are kept in it.
  memory_.reset(new std::uint8_t[std::size_t(held_) * std::size_t(width_)]);
  if (held_ == count_) return;
  chunk_.resize(most_pushed * std::size_t(width_));
  file_buffer_.resize(kFileBuffer);
  // Where the file cannot be made, the first push beyond the memory fails.
  spill_ = unnamed_file(folder);
  if (spill_ != nullptr) std::setvbuf(spill_, file_buffer_.data(), _IOFBF, file_buffer_.size());
}

KeptSums::~KeptSums() {
  if (spill_ != nullptr) std::fclose(spill_);
}

bool KeptSums::push(const std::int64_t* v, std::size_t count) {
  const std::size_t w = std::size_t(width_);
  const std::size_t in_memory = std::size_t(std::min<std::uint64_t>(count, held_ - std::min(held_, pushed_)));
  pack_sums(v, in_memory, width_, memory_.get() + std::size_t(pushed_) * w);
  const std::size_t rest = count - in_memory;
  if (rest > 0) {
    if (spill_ == nullptr) return false;
    pack_sums(v + in_memory, rest, width_, chunk_.data());
    if (std::fwrite(chunk_.data(), 1, rest * w, spill_) != rest * w) return false;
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

// Writes every `stride`-th sample of `out` from `at` on: 2 puts one
// channel's values into interleaved frames.
void scale_values(const double* values, std::size_t count, double gain, OutSamples& out, std::size_t at,
                  std::size_t stride, std::uint64_t& clipped, double& peak) {
  for (std::size_t i = 0; i < count; ++i) out.put(at + i * stride, scaled(values[i], gain), clipped, peak);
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

}  // namespace

OutSamples::OutSamples(audio::Depth depth, std::size_t count) : depth_(depth) {
  switch (depth) {
    case audio::Depth::kPcm16:
      pcm16_.resize(count);
      return;
    case audio::Depth::kPcm24:
      pcm24_.resize(count);
      return;
    case audio::Depth::kFloat:
      floats_.resize(count);
      return;
  }
}

void OutSamples::copy(std::size_t to, const OutSamples& from, std::size_t at) {
  switch (depth_) {
    case audio::Depth::kPcm16:
      pcm16_[to] = from.pcm16_[at];
      return;
    case audio::Depth::kPcm24:
      pcm24_[to] = from.pcm24_[at];
      return;
    case audio::Depth::kFloat:
      floats_[to] = from.floats_[at];
      return;
  }
}

bool OutSamples::write(files::OutFile& pcm16, audio::Output* studio, std::size_t count, unsigned channels) const {
  switch (depth_) {
    case audio::Depth::kPcm16:
      pcm16.put_samples(pcm16_.data(), count);
      return pcm16.ok();
    case audio::Depth::kPcm24:
      studio->put(pcm24_.data(), count / channels);
      break;
    case audio::Depth::kFloat:
      studio->put(floats_.data(), count / channels);
      break;
  }
  return studio->ok();
}

// One channel's part of the passes that run its frames in order: its filter,
// its peak and clip count, and for the writing pass its kept sums and the
// filter's state at the start of every piece, from which that pass filters
// the piece again to the same bits.
struct Render::Channel {
  HighPass filter;
  double peak = 0;
  std::uint64_t clipped = 0;
  double written_peak = 0;  // of a float output
  std::uint64_t position = 0;
  std::unique_ptr<KeptSums> kept;
  std::vector<HighPass> checkpoints;
  std::vector<double> values = std::vector<double>(kPiece);
  OutSamples samples;  // a batch's, with a fixed gain
};

// What a piece of the writing pass works in, one per seat.
struct Render::Scratch {
  std::vector<std::int64_t> sums = std::vector<std::int64_t>(kPiece);
  std::vector<double> values = std::vector<double>(kPiece);
  std::vector<std::uint8_t> spilled;
};

Render::Render(const Mix& mix, Convolver& conv, parallel::Workers& workers)
    : mix_(mix), conv_(conv), workers_(workers), pieces_((mix.frames + kPiece - 1) / kPiece) {
  const std::size_t per_batch = conv.batch() * conv.block();
  // A run of the writing pass: at most a batch's frames, at least a piece.
  run_pieces_ = std::max<std::size_t>(1, per_batch / kPiece);
  input_.resize(per_batch);
  for (int c = 0; c < 2; ++c) {
    auto ch = std::make_unique<Channel>();
    ch->filter = high_pass(mix.rate);
    if (mix.gain_db) {
      ch->samples = OutSamples(mix.depth, per_batch);
    } else {
      ch->kept = std::make_unique<KeptSums>(mix.frames, mix.held_limit, conv.largest_sum(c), mix.spill_folder,
                                            per_batch);
      ch->checkpoints.resize(std::size_t(pieces_));
    }
    channels_.push_back(std::move(ch));
  }
  if (mix.gain_db) {
    frames_ = OutSamples(mix.depth, 2 * kPiece);
    return;
  }
  frames_ = OutSamples(mix.depth, 2 * run_pieces_ * kPiece);
  scratch_.resize(std::size_t(workers.threads()));
  const int width = std::max(channels_[0]->kept->width(), channels_[1]->kept->width());
  for (Scratch& s : scratch_) s.spilled.resize(kPiece * std::size_t(width));
  clipped_.resize(2 * std::size_t(pieces_));
  peaks_.resize(2 * std::size_t(pieces_));
  written_.resize(run_pieces_);
}

Render::~Render() = default;

void Render::convolve_all(const ChannelSink& sink, const Written& written, const program::Refusal& read_failed) {
  conv_.restart();
  // Batches of even size: the last is not left with a block or two alone.
  const std::uint64_t blocks_in_all = (mix_.frames + conv_.block() - 1) / conv_.block();
  const std::uint64_t batches = (blocks_in_all + conv_.batch() - 1) / conv_.batch();
  const std::size_t per_batch = std::size_t((blocks_in_all + batches - 1) / std::max<std::uint64_t>(batches, 1));
  std::uint64_t read = 0, emitted = 0;
  while (emitted < mix_.frames) {
    const std::uint64_t left = mix_.frames - emitted;
    const std::size_t blocks = std::size_t(std::min<std::uint64_t>(per_batch, (left + conv_.block() - 1) / conv_.block()));
    const std::size_t want = std::size_t(std::min<std::uint64_t>(blocks * conv_.block(), mix_.samples - read));
    const std::size_t got = want == 0 ? 0
                            : mix_.read ? mix_.read(input_.data(), want)
                                        : files::get_samples(mix_.in, input_.data(), want);
    if (got != want) {
      // An input cut short has no system reason; a failed read has.
      throw !mix_.read && std::ferror(mix_.in) ? with_reason(read_failed) : read_failed;
    }
    read += want;
    conv_.steps(input_.data(), want, blocks);
    const std::size_t count = std::size_t(std::min<std::uint64_t>(blocks * conv_.block(), left));
    const std::int64_t* const sums[2] = {conv_.left(), conv_.right()};
    workers_.parallel_for(2, [&](int c) { sink(c, sums[c], count); });
    written(count);
    emitted += count;
  }
}

void Render::take(Channel& ch, const std::int64_t* sums, std::size_t count, double gain) {
  for (std::size_t at = 0; at < count; at += kPiece) {
    const std::size_t n = std::min(kPiece, count - at);
    values_of(sums + at, n, mix_.clean, ch.filter, ch.values.data());
    scale_values(ch.values.data(), n, gain, ch.samples, at, 1, ch.clipped, ch.written_peak);
  }
}

bool Render::keep(Channel& ch, const std::int64_t* sums, std::size_t count) {
  for (std::size_t at = 0; at < count;) {
    // Up to the end of the piece the position is in.
    const std::size_t n = std::min(count - at, std::size_t(kPiece - ch.position % kPiece));
    if (ch.position % kPiece == 0) ch.checkpoints[std::size_t(ch.position / kPiece)] = ch.filter;
    values_of(sums + at, n, mix_.clean, ch.filter, ch.values.data());
    double largest = ch.peak;
    for (std::size_t i = 0; i < n; ++i) largest = std::max(largest, std::fabs(ch.values[i]));
    ch.peak = largest;
    if (!ch.kept->push(sums + at, n)) return false;
    ch.position += n;
    at += n;
  }
  return true;
}

// Writes the first `count` frames of both channels' samples, interleaved.
bool Render::write_frames(files::OutFile& out, audio::Output* studio, std::size_t count) {
  for (std::size_t at = 0; at < count; at += kPiece) {
    const std::size_t n = std::min(kPiece, count - at);
    for (std::size_t i = 0; i < n; ++i) {
      frames_.copy(2 * i, channels_[0]->samples, at + i);
      frames_.copy(2 * i + 1, channels_[1]->samples, at + i);
    }
    if (!frames_.write(out, studio, 2 * n, 2)) return false;
  }
  return true;
}

// Filters piece `piece` again from its kept state, both channels, and puts
// it scaled into the frames of the run that begins at frame `run_start`.
void Render::write_piece(std::size_t piece, std::uint64_t run_start, double gain, Scratch& s) {
  const std::uint64_t at = std::uint64_t(piece) * kPiece;
  const std::size_t count = std::size_t(std::min<std::uint64_t>(kPiece, mix_.frames - at));
  const std::size_t first = std::size_t(2 * (at - run_start));
  for (int c = 0; c < 2; ++c) {
    Channel& ch = *channels_[std::size_t(c)];
    if (!ch.kept->get(at, count, s.sums.data(), s.spilled)) return;
    HighPass filter = ch.checkpoints[piece];
    values_of(s.sums.data(), count, mix_.clean, filter, s.values.data());
    const std::size_t seat = 2 * piece + std::size_t(c);
    scale_values(s.values.data(), count, gain, frames_, first + std::size_t(c), 2, clipped_[seat], peaks_[seat]);
  }
  written_[piece % run_pieces_] = 1;
}

bool Render::write_kept(files::OutFile& out, audio::Output* studio, double gain) {
  for (const auto& ch : channels_) {
    if (!ch->kept->finish()) return false;
  }
  for (std::size_t first = 0; first < pieces_; first += run_pieces_) {
    const std::size_t n = std::min<std::size_t>(run_pieces_, std::size_t(pieces_) - first);
    const std::uint64_t start = std::uint64_t(first) * kPiece;
    std::fill(written_.begin(), written_.end(), 0);
    workers_.parallel_for(int(n), [&](int i, int seat) {
      write_piece(first + std::size_t(i), start, gain, scratch_[std::size_t(seat)]);
    });
    if (std::find(written_.begin(), written_.begin() + std::ptrdiff_t(n), 0) != written_.begin() + std::ptrdiff_t(n)) {
      return false;
    }
    const std::size_t frames = std::size_t(std::min<std::uint64_t>(std::uint64_t(n) * kPiece, mix_.frames - start));
    if (!frames_.write(out, studio, 2 * frames, 2)) return false;
  }
  for (std::size_t t = 0; t < clipped_.size(); ++t) {
    channels_[t % 2]->clipped += clipped_[t];
    channels_[t % 2]->written_peak = std::max(channels_[t % 2]->written_peak, peaks_[t]);
  }
  return true;
}

double Render::written_peak() const { return std::max(channels_[0]->written_peak, channels_[1]->written_peak); }

mixout::Applied Render::run(const OpenOutput& open, files::OutFile& out, const Faults& faults) {
  return run_to(open, out, nullptr, faults);
}

mixout::Applied Render::run(const OpenOutput& open, audio::Output& studio, const Faults& faults) {
  files::OutFile unused;
  return run_to(open, unused, &studio, faults);
}

mixout::Applied Render::run_to(const OpenOutput& open, files::OutFile& out, audio::Output* studio,
                               const Faults& faults) {
  double gain = mix_.gain_db ? num::db_gain(*mix_.gain_db) : 1.0;
  auto applied = [&] {
    return mixout::Applied{gain, channels_[0]->clipped + channels_[1]->clipped, mix_.gain_db};
  };
  if (mix_.gain_db) {
    if (!open()) throw with_reason(faults.cannot_open);
    convolve_all(
        [&](int c, const std::int64_t* sums, std::size_t count) { take(*channels_[std::size_t(c)], sums, count, gain); },
        [&](std::size_t count) {
          if (!std::isfinite(written_peak())) throw faults.beyond_float;
          if (!write_frames(out, studio, count)) throw with_reason(faults.cannot_write);
        },
        faults.read_failed);
    return applied();
  }
  // The output is made at once (beside the output, so an old one stays as
  // it is until the run succeeds), though a failure to make it is only
  // answered once the peak is measured, as any failure of the measuring
  // comes first.
  const bool opened = open();
  const int open_error = errno;  // the reason, should it come to be told
  convolve_all(
      [&](int c, const std::int64_t* sums, std::size_t count) {
        if (!keep(*channels_[std::size_t(c)], sums, count)) throw with_reason(faults.cannot_write);
      },
      [](std::size_t) {}, faults.read_failed);
  const double peak = std::max(channels_[0]->peak, channels_[1]->peak);
  // A silent result stays silent whatever the gain; 0 dB is the honest answer.
  if (peak > 0) gain = normal_gain(peak, mix_.depth);
  if (!opened) {
    errno = open_error;
    throw with_reason(faults.cannot_open);
  }
  if (!write_kept(out, studio, gain)) throw with_reason(faults.cannot_write);
  return applied();
}

}  // namespace tapverb
