// The WAV inputs of chanweave and stackmix: the header read, the sizes that
// follow from it, and the samples streamed or mixed behind it; and the
// common WAV reader's chunk walk over the same bytes.
//
// Input layout: a 16-bit split point, two 64-bit gains and three 32-bit
// numbers, then the bytes of the two input files.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/wav_header.h"
#include "common/wav_reader.h"
#include "fuzz/input.h"
#include "wavutil/chanweave.h"
#include "wavutil/stackmix.h"
#include "wavutil/wav_input.h"

namespace {

// Enough to cross a stream block while keeping each run short.
constexpr std::uint32_t kMaxFrames = chanweave::kBlockFrames + 17;
constexpr std::int64_t kMaxMixWork = 1 << 16;

void check_weave(std::FILE* left, std::FILE* right, const wav::Header& lh, const wav::Header& rh,
                 chanweave::Gains gains) {
  const auto layout = chanweave::layout(wav::data_size(lh), wav::data_size(rh));
  if (!layout) return;
  const wav::Header out_header = chanweave::output_header(rh, layout->data_size);
  fuzz::require(wav::data_size(out_header) == layout->frames * 4, "stereo data size is 4 bytes a frame");
  fuzz::require(wav::get_le32(&out_header[wav::kRiffSize]) == layout->data_size + 36,
                "RIFF size is the data size + 36");

  // One sink and one set of buffers for the whole fuzzing run: setting up
  // their megabytes anew would cost more than the weaving itself.
  static chanweave::Buffers buffers;
  static files::OutFile out;
  if (!out.is_open()) fuzz::require(out.open("/dev/null", "wb"), "/dev/null opens");
  const std::uint64_t before = out.position();
  const std::uint32_t frames = std::min(layout->frames, kMaxFrames);
  chanweave::weave(left, right, gains, frames, buffers, out);
  fuzz::require(out.position() - before == std::uint64_t(frames) * 4, "every frame is written");
  fuzz::require(out.ok(), "/dev/null takes every byte");
}

// The mix against a copy-by-copy sum, for mixes small enough to sum directly.
void check_stack(std::FILE* in, const wav::Header& h, const stackmix::Numbers& numbers) {
  const std::uint32_t n = stackmix::sample_count(h);
  const auto length = stackmix::mix_length(n, numbers);
  if (!length) return;
  fuzz::require(2 * (std::uint64_t(numbers.silence) + *length) + 36 <= 0xFFFFFFFFu,
                "the output sizes fit 32 bits");
  if (numbers.repeat > kMaxMixWork || std::int64_t(n) * numbers.repeat > kMaxMixWork || *length > kMaxMixWork)
    return;

  std::vector<std::int16_t> source(n);
  const std::size_t got = files::get_samples(in, source.data(), n);
  std::fill(source.begin() + std::ptrdiff_t(got), source.end(), std::int16_t{0});
  for (std::int16_t& s : source) s = stackmix::four_fifths(s);

  std::vector<std::int16_t> mix(*length);
  stackmix::stack(source, numbers, mix);

  std::vector<std::uint16_t> direct(*length);
  for (std::int64_t k = 0; k < numbers.repeat; ++k)
    for (std::size_t i = 0; i < source.size(); ++i)
      direct[std::size_t(k * numbers.offset) + i] += std::uint16_t(source[i]);
  for (std::size_t i = 0; i < mix.size(); ++i)
    fuzz::require(std::uint16_t(mix[i]) == direct[i], "the mix is the wrapped sum of every copy");

  const wav::Header out_header = stackmix::output_header(h, std::uint32_t(numbers.silence), *length);
  fuzz::require(wav::data_size(out_header) == 2 * (std::uint32_t(numbers.silence) + *length),
                "the header announces silence and mix");
}

// The common reader over any bytes: a refusal names the file, and what it
// accepts lies inside the file, its samples where the data chunk begins.
void check_reader(std::FILE* f, const std::string& bytes) {
  const auto in = wav::read_pcm16(f, "x.wav", {wav::Channels::kMono, 2}, wav::Statuses{1, 2, 3});
  if (!in) {
    fuzz::require(in.refusal().status != 3, "a file in memory can be read");
    fuzz::require(in.refusal().line.rfind("Input file 'x.wav' ", 0) == 0, "a refusal names the file");
    return;
  }
  fuzz::require(in->channels == 1, "only mono is accepted");
  fuzz::require(in->data_offset >= 20 && in->data_offset + 2 * in->frames <= bytes.size(),
                "the samples lie inside the file");
  fuzz::require(std::ftell(f) == long(in->data_offset), "the stream stands at the first sample");
  fuzz::require(bytes.compare(std::size_t(in->data_offset) - 8, 4, "data") == 0, "the samples follow a data chunk head");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const auto split = input.take<std::uint16_t>();
  const chanweave::Gains gains{input.take<double>(), input.take<double>()};
  // Small numbers reach the interesting overlaps; the top bit lets the size
  // checks see the large ones too.
  const auto number = [&](std::int64_t low) {
    const auto raw = input.take<std::uint32_t>();
    const std::int64_t v = (raw & 0x80000000u) ? std::int64_t(raw & 0x7FFFFFFFu) : std::int64_t(raw % 4096);
    return std::max(v, low);
  };
  const stackmix::Numbers numbers{number(0), number(0), number(1)};
  const std::string left_bytes = input.take_bytes(split);
  const std::string right_bytes = input.rest();

  fuzz::MemFile left(left_bytes), right(right_bytes);
  check_reader(left.get(), left_bytes);
  std::rewind(left.get());
  wav::Header lh{}, rh{};
  const auto lr = wavutil::read_header(left.get(), lh);
  const auto rr = wavutil::read_header(right.get(), rh);
  fuzz::require((lr == wavutil::HeaderRead::ok) == (left_bytes.size() >= wav::kHeaderSize),
                "a header is read exactly when 44 bytes are there");
  if (lr != wavutil::HeaderRead::ok) return 0;
  if (rr == wavutil::HeaderRead::ok) {
    check_weave(left.get(), right.get(), lh, rh, gains);
    std::rewind(left.get());
    wavutil::read_header(left.get(), lh);
  }
  check_stack(left.get(), lh, numbers);
  return 0;
}
