#include "wavutil/chanweave.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>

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

  Buffers buffers;
  files::OutFile out;
  if (!out.open(out_path, "wb"))
    return report::fail(kCannotOpenOutput, report::format("Cannot open output file '%s'", out_path));

  const wav::Header header = output_header(right.header, sizes->data_size);
  out.write(header.data(), header.size());
  weave(left.file.get(), right.file.get(), Gains{*left_gain, *right_gain}, sizes->frames, buffers, out);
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
