#include "wavutil/chanweave.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/cores.h"
#include "common/files.h"
#include "common/numbers.h"
#include "common/parallel.h"
#include "common/program.h"
#include "common/report.h"
#include "common/samples.h"

namespace chanweave {

std::int16_t scale(std::int16_t sample, double gain) { return samples::wrap(sample * gain); }

std::optional<Layout> layout(std::uint32_t left_size, std::uint32_t right_size) {
  const std::int32_t larger = std::max(std::int32_t(left_size), std::int32_t(right_size));
  if (larger < 0 || !wav::fits_riff(2 * std::uint64_t(larger))) return std::nullopt;
  const std::uint32_t frames = std::uint32_t(larger) / 2;
  return Layout{frames, frames * 4};
}

wav::Header output_header(wav::Header h, std::uint32_t data_size) {
  wav::set_sizes(h, data_size);
  wav::put_le16(&h[wav::kChannels], 2);
  wav::put_le32(&h[wav::kAvgBytesPerSec], wav::get_le32(&h[wav::kAvgBytesPerSec]) * 2u);
  wav::put_le16(&h[wav::kBlockAlign], 4);
  return h;
}

namespace {

// Rounding keeps a product monotonic in the sample, so the products of the
// two extreme samples bound all others: if both fit, every product does, and
// the plain truncation (which the compiler vectorises) is `scale` exactly.
bool fits_every_sample(double gain) {
  return samples::fits_int32(-32768 * gain) && samples::fits_int32(32767 * gain);
}

}  // namespace

void weave_block(const std::int16_t* left, const std::int16_t* right, std::size_t count, Gains gains,
                 std::int16_t* frames) {
  if (fits_every_sample(gains.left) && fits_every_sample(gains.right)) {
    for (std::size_t i = 0; i < count; ++i) {
      frames[2 * i] = samples::wrap_fitting(left[i] * gains.left);
      frames[2 * i + 1] = samples::wrap_fitting(right[i] * gains.right);
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      frames[2 * i] = scale(left[i], gains.left);
      frames[2 * i + 1] = scale(right[i], gains.right);
    }
  }
  files::swap_if_big_endian(frames, 2 * count);
}

std::size_t default_workers() {
  return std::clamp<std::size_t>(std::size_t(cores::usable()), 1, kMaxWorkers);
}

Ring::Ring(std::size_t workers, std::size_t frames_per_block) : block(std::max<std::size_t>(frames_per_block, 1)) {
  workers = std::max<std::size_t>(workers, 1);
  // The writer's seat weaves too, when it finds a block left once it has
  // written. Two input blocks per seat, and two rounds of a
  // block of frames per worker.
  const std::size_t seats = workers + 1;
  storage_ = std::make_unique_for_overwrite<std::int16_t[]>((seats * 2 + workers * 4) * block);
  std::int16_t* next = storage_.get();
  const auto carve = [&](std::size_t count) { return std::exchange(next, next + count); };
  for (std::size_t w = 0; w < seats; ++w) inputs.push_back(Inputs{carve(block), carve(block)});
  for (std::size_t s = 0; s < 2 * workers; ++s) frames.push_back(carve(2 * block));
}

namespace {

// The blocks of one run: how many, and how many frames each holds.
struct Schedule {
  std::uint32_t frames;
  std::size_t block;
  std::uint64_t count() const { return (std::uint64_t(frames) + block - 1) / block; }
  std::size_t frames_of(std::uint64_t k) const {
    return std::size_t(std::min<std::uint64_t>(block, frames - k * block));
  }
};

// An input whose samples can be read from any point on: a regular file, its
// samples from byte `start` on, no more than `samples` of them.
struct Source {
  int fd;
  off_t start;
  std::uint64_t samples;
};

std::optional<Source> source_of(const Channel& c) {
  const int fd = fileno(c.file);
  struct stat st{};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const long at = std::ftell(c.file);
  if (at < 0) return std::nullopt;
  return Source{fd, off_t(at), c.input.samples};
}

// Samples [first, first + count) of the input, whole ones only, zeros after
// its end: what reading the stream up to there would give. False if the
// file could not be read.
bool read_at(Source in, std::uint64_t first, std::int16_t* samples, std::size_t count) {
  const std::size_t held = std::size_t(std::min<std::uint64_t>(count, in.samples > first ? in.samples - first : 0));
  char* bytes = reinterpret_cast<char*>(samples);
  const std::size_t want = 2 * held;
  const off_t at = in.start + off_t(2 * first);
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = pread(in.fd, bytes + got, want - got, at + off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += std::size_t(n);
  }
  const std::size_t whole = got / 2;
  files::swap_if_big_endian(samples, whole);
  std::fill(samples + whole, samples + count, std::int16_t{0});
  return true;
}

// A round of blocks, one per worker, woven into one half of the frame
// slots while the round before is written from the other.
struct Run {
  Source left, right;
  Gains gains;
  Schedule schedule;
  Ring& ring;
};

std::size_t seats(const Ring& ring) { return ring.inputs.size(); }
std::size_t per_round(const Ring& ring) { return ring.frames.size() / 2; }

std::int16_t* frames_of_block(const Ring& ring, std::uint64_t k) {
  return ring.frames[std::size_t(k % ring.frames.size())];
}

// Weaves block k with the input blocks of `seat`; what failed, if anything.
Woven weave_one(const Run& r, std::uint64_t k, int seat) {
  Inputs& in = r.ring.inputs[std::size_t(seat)];
  const std::size_t count = r.schedule.frames_of(k);
  const std::uint64_t first = k * r.schedule.block;
  if (!read_at(r.left, first, in.left, count)) return Woven::kLeftReadFailed;
  if (!read_at(r.right, first, in.right, count)) return Woven::kRightReadFailed;
  weave_block(in.left, in.right, count, r.gains, frames_of_block(r.ring, k));
  return Woven::kDone;
}

// The blocks of round `round` that exist.
struct Round {
  std::uint64_t first, end;
};

Round round_of(const Run& r, std::uint64_t round) {
  const std::uint64_t first = round * per_round(r.ring);
  return Round{first, std::min<std::uint64_t>(first + per_round(r.ring), r.schedule.count())};
}

Woven write_round(const Run& r, Round round, files::DirectOut& out) {
  for (std::uint64_t k = round.first; k < round.end; ++k) {
    out.write(frames_of_block(r.ring, k), 4 * r.schedule.frames_of(k));
    if (!out.ok()) return Woven::kWriteFailed;
  }
  return Woven::kDone;
}

// The first failure of a round, in the order of its blocks.
Woven failure_of(const std::vector<Woven>& woven) {
  for (const Woven w : woven) {
    if (w != Woven::kDone) return w;
  }
  return Woven::kDone;
}

Woven weave_rounds(const Run& r, files::DirectOut& out) {
  parallel::Workers workers(int(seats(r.ring)));
  const std::uint64_t rounds = (r.schedule.count() + per_round(r.ring) - 1) / per_round(r.ring);
  std::vector<Woven> woven(per_round(r.ring));
  for (std::uint64_t n = 0; n <= rounds; ++n) {
    // Piece 0 writes round n - 1 (from the first round on); the others
    // weave round n (up to the last).
    const int writes = n > 0 ? 1 : 0;
    const Round weaving = n < rounds ? round_of(r, n) : Round{0, 0};
    Woven written = Woven::kDone;
    workers.parallel_for(writes + int(weaving.end - weaving.first), [&](int piece, int seat) {
      if (piece < writes) {
        written = write_round(r, round_of(r, n - 1), out);
        return;
      }
      const std::size_t block = std::size_t(piece - writes);
      woven[block] = weave_one(r, weaving.first + block, seat);
    });
    if (written != Woven::kDone) return written;
    if (n < rounds) {
      if (const Woven failed = failure_of(woven); failed != Woven::kDone) return failed;
    }
  }
  return Woven::kDone;
}

Woven weave_in_turn(Channel& left, Channel& right, Gains gains, Schedule s, Ring& ring, files::DirectOut& out) {
  Inputs& in = ring.inputs.front();
  std::int16_t* frames = ring.frames.front();
  for (std::uint64_t k = 0; k < s.count(); ++k) {
    const std::size_t count = s.frames_of(k);
    if (!wavutil::fill_block(left.file, left.input, in.left, count)) return Woven::kLeftReadFailed;
    if (!wavutil::fill_block(right.file, right.input, in.right, count)) return Woven::kRightReadFailed;
    weave_block(in.left, in.right, count, gains, frames);
    out.write(frames, 4 * count);
    if (!out.ok()) return Woven::kWriteFailed;
  }
  return Woven::kDone;
}

}  // namespace

Woven weave_ahead(Channel& left, Channel& right, Gains gains, std::uint32_t frames, Ring& ring,
                  files::DirectOut& out) {
  const Schedule s{frames, ring.block};
  const std::optional<Source> left_source = source_of(left), right_source = source_of(right);
  if (!left_source || !right_source) return weave_in_turn(left, right, gains, s, ring, out);

  return weave_rounds(Run{*left_source, *right_source, gains, s, ring}, out);
}

namespace {

struct Input {
  const char* path;
  const char* name;  // as the messages call it
  Status cannot_open;
  files::InFile file;
  wavutil::MonoInput read;
};

std::optional<program::Refusal> open_input(Input& in) {
  in.file = files::open_input(in.path);
  if (!in.file)
    return program::Refusal{in.cannot_open, report::format("Cannot open %s input file '%s'", in.name, in.path)};
  return std::nullopt;
}

std::optional<program::Refusal> take_header(Input& in) {
  const wavutil::MonoRefusals refusals{
      {Status::kShortHeader,
       report::format("The %s input file '%s' is shorter than a 44-byte WAV header", in.name, in.path)},
      int(Status::kReadFailed), int(Status::kNotPcm16Mono)};
  auto read = wavutil::read_mono(in.file.get(), in.path, refusals);
  if (!read) return read.refusal();
  in.read = *read;
  return std::nullopt;
}

program::Checked<double> take_gain(const char* name, const char* text) {
  const std::optional<double> db = num::lenient_double(text);
  if (!db) return program::Refusal{Status::kNoGain, report::format("The %s argument '%s' holds no number", name, text)};
  return num::db_gain(*db);
}

// The data size an input contributes. A canonical header's is compared as a
// signed value, as it always was; a chain's is what its data chunk holds,
// and one beyond the signed range is more than a stereo file can take.
std::optional<std::uint32_t> data_size(const Input& in) {
  const std::uint32_t size = wav::data_size(in.read.header);
  if (in.read.chained && size > std::uint32_t(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
  return size;
}

int run_checked(const char* const* argv) {
  Input left{argv[1], "left channel", Status::kCannotOpenLeft, {}, {}};
  Input right{argv[2], "right channel", Status::kCannotOpenRight, {}, {}};
  const char* out_path = argv[5];

  if (auto refusal = open_input(left)) return program::refuse(*refusal);
  if (auto refusal = open_input(right)) return program::refuse(*refusal);

  const program::Checked<double> left_gain = take_gain("left_dB", argv[3]);
  if (!left_gain) return program::refuse(left_gain.refusal());
  const program::Checked<double> right_gain = take_gain("right_dB", argv[4]);
  if (!right_gain) return program::refuse(right_gain.refusal());

  // Both headers are checked before the output exists, so a refused input
  // never costs the user an existing output file.
  if (auto refusal = take_header(left)) return program::refuse(*refusal);
  if (auto refusal = take_header(right)) return program::refuse(*refusal);

  const std::optional<std::uint32_t> left_size = data_size(left), right_size = data_size(right);
  const std::optional<Layout> sizes =
      left_size && right_size ? layout(*left_size, *right_size) : std::optional<Layout>();
  if (!sizes)
    return program::refuse({Status::kTooLong, report::format("The data sizes of '%s' and '%s' are too large for a "
                                                             "stereo WAV file",
                                                             left.path, right.path)});

  // The output replaces a file only once it is whole, but an input it
  // replaced would be gone.
  if (files::same_file(out_path, left.path) || files::same_file(out_path, right.path))
    return program::refuse(
        {Status::kOutputIsInput, report::format("The output file '%s' is one of the input files", out_path)});

  Ring ring;
  files::DirectOut out;
  if (!out.open(out_path))
    return program::refuse({Status::kCannotOpenOutput, report::format("Cannot open output file '%s'", out_path)});

  const wav::Header header = output_header(right.read.header, sizes->data_size);
  out.reserve(header.size() + sizes->data_size);
  out.write(header.data(), header.size());
  Channel l{left.file.get(), left.read}, r{right.file.get(), right.read};
  const Woven woven = weave_ahead(l, r, Gains{*left_gain, *right_gain}, sizes->frames, ring, out);
  if (woven == Woven::kLeftReadFailed || woven == Woven::kRightReadFailed) {
    const char* path = woven == Woven::kLeftReadFailed ? left.path : right.path;
    return program::refuse({Status::kReadFailed, report::format("Cannot read input file '%s'", path)});
  }
  if (woven == Woven::kWriteFailed || !out.close())
    return program::refuse({Status::kWriteFailed, report::format("Cannot write output file '%s'", out_path)});
  return int(Status::kOk);
}

}  // namespace

int run(int argc, const char* const* argv) {
  if (argc < 6)
    return program::refuse(
        {Status::kUsage, "Use: chanweave <leftinfile> <rightinfile> <left_dB> <right_dB> <outfile>"});
  return run_checked(argv);
}

}  // namespace chanweave
