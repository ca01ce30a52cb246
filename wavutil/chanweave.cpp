#include "wavutil/chanweave.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "common/numbers.h"
#include "common/report.h"
#include "common/samples.h"
#include "wavutil/wav_input.h"

namespace chanweave {

double gain(double db) { return std::pow(10.0, db / 20); }

std::int16_t scale(std::int16_t sample, double gain) { return samples::wrap(sample * gain); }

std::optional<Layout> layout(std::uint32_t left_size, std::uint32_t right_size) {
  const std::int32_t larger = std::max(std::int32_t(left_size), std::int32_t(right_size));
  if (larger < 0) return std::nullopt;
  if (2 * std::uint64_t(larger) + 36 > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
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

void fill_block(std::FILE* f, std::int16_t* block, std::size_t count) {
  const std::size_t got = files::get_samples(f, block, count);
  std::fill(block + got, block + count, std::int16_t{0});
}

}  // namespace

void weave(std::FILE* left, std::FILE* right, Gains gains, std::uint32_t frames,
           Buffers& buffers, files::OutFile& out) {
  std::uint32_t remaining = frames;
  while (remaining > 0 && out.ok()) {
    const std::size_t count = std::min<std::size_t>(remaining, kBlockFrames);
    fill_block(left, buffers.left.data(), count);
    fill_block(right, buffers.right.data(), count);
    for (std::size_t i = 0; i < count; ++i) {
      buffers.frames[2 * i] = scale(buffers.left[i], gains.left);
      buffers.frames[2 * i + 1] = scale(buffers.right[i], gains.right);
    }
    out.put_samples(buffers.frames.data(), 2 * count);
    remaining -= std::uint32_t(count);
  }
}

namespace {

// The products samples::wrap truncates; outside them it gives 0.
bool fits_int32(double s) { return s > -2147483649.0 && s < 2147483648.0; }

// Rounding keeps a product monotonic in the sample, so the products of the
// two extreme samples bound all others: if both fit, every product does, and
// the plain truncation (which the compiler vectorises) is `scale` exactly.
bool fits_every_sample(double gain) { return fits_int32(-32768 * gain) && fits_int32(32767 * gain); }

void to_little_endian(std::int16_t* values, std::size_t count) {
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint16_t v = std::uint16_t(values[i]);
      values[i] = std::int16_t(std::uint16_t(v << 8 | v >> 8));
    }
  }
}

}  // namespace

void weave_block(const std::int16_t* left, const std::int16_t* right, std::size_t count, Gains gains,
                 std::int16_t* frames) {
  if (fits_every_sample(gains.left) && fits_every_sample(gains.right)) {
    for (std::size_t i = 0; i < count; ++i) {
      frames[2 * i] = std::int16_t(std::uint16_t(std::uint32_t(std::int32_t(left[i] * gains.left))));
      frames[2 * i + 1] = std::int16_t(std::uint16_t(std::uint32_t(std::int32_t(right[i] * gains.right))));
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      frames[2 * i] = scale(left[i], gains.left);
      frames[2 * i + 1] = scale(right[i], gains.right);
    }
  }
  to_little_endian(frames, 2 * count);
}

Block::Block(std::size_t frames)
    : size(frames),
      left(std::make_unique_for_overwrite<std::int16_t[]>(frames)),
      right(std::make_unique_for_overwrite<std::int16_t[]>(frames)),
      frames(std::make_unique_for_overwrite<std::int16_t[]>(2 * frames)) {}

Ring::Ring(std::size_t count, std::size_t frames) {
  blocks.reserve(count);
  for (std::size_t i = 0; i < count; ++i) blocks.emplace_back(frames);
}

namespace {

// How far each stage of `weave_ahead` has come, in blocks finished. Block k
// lives in ring slot k % n: a reader takes it once the writer has finished
// block k - n, the weaver once both readers have finished k, the writer once
// the weaver has. Nothing starts before `start` and everything ends at `stop`.
class Progress {
 public:
  std::uint64_t left = 0, right = 0, woven = 0, written = 0;

  // Answers false if the run was stopped instead.
  template <typename Ready>
  bool wait(Ready ready) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || (started_ && ready()); });
    return !stopped_;
  }

  void advance(std::uint64_t& stage) { change([&] { ++stage; }); }
  void start() { change([&] { started_ = true; }); }
  void stop() { change([&] { stopped_ = true; }); }

 private:
  template <typename Change>
  void change(Change c) {
    {
      std::lock_guard lock(mutex_);
      c();
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false, stopped_ = false;
};

// The blocks of one run: how many, and how many frames each holds.
struct Schedule {
  std::uint32_t frames;
  std::size_t block;
  std::uint64_t count() const { return (std::uint64_t(frames) + block - 1) / block; }
  std::size_t frames_of(std::uint64_t k) const {
    return std::size_t(std::min<std::uint64_t>(block, frames - k * block));
  }
};

void write_block(const Block& b, std::size_t count, files::DirectOut& out) {
  out.write(b.frames.get(), 4 * count);
}

void read_stage(std::FILE* f, std::unique_ptr<std::int16_t[]> Block::*channel, std::uint64_t Progress::*done,
                Schedule s, Ring& ring, Progress& p) {
  const std::size_t n = ring.blocks.size();
  for (std::uint64_t k = 0; k < s.count(); ++k) {
    if (!p.wait([&] { return p.written + n > k; })) return;
    fill_block(f, (ring.blocks[k % n].*channel).get(), s.frames_of(k));
    p.advance(p.*done);
  }
}

void weave_stage(Gains gains, Schedule s, Ring& ring, Progress& p) {
  const std::size_t n = ring.blocks.size();
  for (std::uint64_t k = 0; k < s.count(); ++k) {
    if (!p.wait([&] { return p.left > k && p.right > k; })) return;
    Block& b = ring.blocks[k % n];
    weave_block(b.left.get(), b.right.get(), s.frames_of(k), gains, b.frames.get());
    p.advance(p.woven);
  }
}

void write_stage(Schedule s, Ring& ring, files::DirectOut& out, Progress& p) {
  const std::size_t n = ring.blocks.size();
  for (std::uint64_t k = 0; k < s.count(); ++k) {
    if (!p.wait([&] { return p.woven > k; })) return;
    write_block(ring.blocks[k % n], s.frames_of(k), out);
    if (!out.ok()) {
      p.stop();
      return;
    }
    p.advance(p.written);
  }
}

void weave_in_turn(std::FILE* left, std::FILE* right, Gains gains, Schedule s, Block& b, files::DirectOut& out) {
  for (std::uint64_t k = 0; k < s.count() && out.ok(); ++k) {
    const std::size_t count = s.frames_of(k);
    fill_block(left, b.left.get(), count);
    fill_block(right, b.right.get(), count);
    weave_block(b.left.get(), b.right.get(), count, gains, b.frames.get());
    write_block(b, count, out);
  }
}

}  // namespace

void weave_ahead(std::FILE* left, std::FILE* right, Gains gains, std::uint32_t frames, Ring& ring,
                 files::DirectOut& out) {
  const Schedule s{frames, ring.blocks.front().size};
  Progress p;
  std::vector<std::thread> stages;
  try {
    stages.emplace_back(read_stage, left, &Block::left, &Progress::left, s, std::ref(ring), std::ref(p));
    stages.emplace_back(read_stage, right, &Block::right, &Progress::right, s, std::ref(ring), std::ref(p));
    stages.emplace_back(write_stage, s, std::ref(ring), std::ref(out), std::ref(p));
  } catch (const std::system_error&) {
    // The stages wait for `start`, so none has touched a file yet.
    p.stop();
    for (std::thread& t : stages) t.join();
    weave_in_turn(left, right, gains, s, ring.blocks.front(), out);
    return;
  }
  p.start();
  weave_stage(gains, s, ring, p);
  for (std::thread& t : stages) t.join();
}

namespace {

struct Input {
  const char* path;
  const char* name;  // as the messages call it
  Status cannot_open;
  files::InFile file;
  wav::Header header{};
};

std::optional<int> open_input(Input& in) {
  in.file = files::open_input(in.path);
  if (!in.file)
    return report::fail(in.cannot_open, report::format("Cannot open %s input file '%s'", in.name, in.path));
  return std::nullopt;
}

std::optional<int> take_header(Input& in) {
  switch (wavutil::read_header(in.file.get(), in.header)) {
    case wavutil::HeaderRead::ok:
      return std::nullopt;
    case wavutil::HeaderRead::read_error:
      return report::fail(in.cannot_open, report::format("Cannot open %s input file '%s'", in.name, in.path));
    case wavutil::HeaderRead::too_short:
      break;
  }
  return report::fail(kShortHeader, report::format("The %s input file '%s' is shorter than a 44-byte WAV header",
                                                   in.name, in.path));
}

std::optional<double> take_gain(const char* name, const char* text) {
  const std::optional<double> db = num::scan_double(text);
  if (!db) {
    report::fail(kNoGain, report::format("The %s argument '%s' holds no number", name, text));
    return std::nullopt;
  }
  return gain(*db);
}

int run_checked(const char* const* argv) {
  Input left{argv[1], "left channel", kCannotOpenLeft, {}};
  Input right{argv[2], "right channel", kCannotOpenRight, {}};
  const char* out_path = argv[5];

  if (auto status = open_input(left)) return *status;
  if (auto status = open_input(right)) return *status;

  const std::optional<double> left_gain = take_gain("left_dB", argv[3]);
  if (!left_gain) return kNoGain;
  const std::optional<double> right_gain = take_gain("right_dB", argv[4]);
  if (!right_gain) return kNoGain;

  // Both headers are checked before the output exists, so a refused input
  // never costs the user an existing output file.
  if (auto status = take_header(left)) return *status;
  if (auto status = take_header(right)) return *status;

  const std::optional<Layout> sizes = layout(wav::data_size(left.header), wav::data_size(right.header));
  if (!sizes)
    return report::fail(kTooLong, report::format("The data sizes of '%s' and '%s' are too large for a stereo WAV file",
                                                 left.path, right.path));

  // Writing over an input would truncate it before its samples are read.
  if (files::same_file(out_path, left.path) || files::same_file(out_path, right.path))
    return report::fail(kOutputIsInput, report::format("The output file '%s' is one of the input files", out_path));

  Ring ring;
  files::DirectOut out;
  if (!out.open(out_path))
    return report::fail(kCannotOpenOutput, report::format("Cannot open output file '%s'", out_path));

  const wav::Header header = output_header(right.header, sizes->data_size);
  out.write(header.data(), header.size());
  weave_ahead(left.file.get(), right.file.get(), Gains{*left_gain, *right_gain}, sizes->frames, ring, out);
  if (!out.close())
    return report::fail(kWriteFailed, report::format("Cannot write output file '%s'", out_path));
  return kOk;
}

}  // namespace

int run(int argc, const char* const* argv) {
  if (argc < 6)
    return report::fail(kUsage, "Use: chanweave <leftinfile> <rightinfile> <left_dB> <right_dB> <outfile>");
  try {
    return run_checked(argv);
  } catch (const std::bad_alloc&) {
    return report::fail(kNoMemory, "Not enough memory for the sample buffers");
  }
}

}  // namespace chanweave
