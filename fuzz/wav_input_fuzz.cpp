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
#include "wavutil/mono_input.h"

namespace {

// Enough to cross a stream block while keeping each run short.
constexpr std::size_t kStreamBlock = 65536;
constexpr std::uint32_t kMaxFrames = kStreamBlock + 17;
constexpr std::int64_t kMaxMixWork = 1 << 16;

wavutil::MonoRefusals refusals() { return {{6, "short"}, 11, 12}; }

void check_weave(std::FILE* left, std::FILE* right, chanweave::Gains gains) {
  auto lh = wavutil::read_mono(left, "l.wav", refusals());
  auto rh = wavutil::read_mono(right, "r.wav", refusals());
  if (!lh || !rh) return;
  const auto layout = chanweave::layout(wav::data_size(lh->header), wav::data_size(rh->header));
  if (!layout) return;
  const wav::Header out_header = chanweave::output_header(rh->header, layout->data_size);
  fuzz::require(wav::data_size(out_header) == layout->frames * 4, "stereo data size is 4 bytes a frame");
  fuzz::require(wav::get_le32(&out_header[wav::kRiffSize]) == layout->data_size + 36,
                "RIFF size is the data size + 36");

  // One sink and one set of buffers for the whole fuzzing run: setting up
  // their megabytes anew would cost more than the weaving itself.
  static chanweave::Ring ring(1, kStreamBlock);
  static files::DirectOut out;
  static const bool opened = out.open("/dev/null");
  fuzz::require(opened, "/dev/null opens");
  const std::uint64_t before = out.position();
  const std::uint32_t frames = std::min(layout->frames, kMaxFrames);
  chanweave::Channel l{left, *lh}, r{right, *rh};
  fuzz::require(chanweave::weave_ahead(l, r, gains, frames, ring, out) == chanweave::Woven::kDone,
                "files in memory are read and /dev/null takes every byte");
  fuzz::require(out.position() - before == std::uint64_t(frames) * 4, "every frame is written");
}

// The mix against a copy-by-copy sum, for mixes small enough to sum directly.
void check_stack(std::FILE* in, const stackmix::Numbers& numbers) {
  auto h = wavutil::read_mono(in, "in.wav", refusals());
  if (!h) return;
  const std::uint32_t n = stackmix::sample_count(h->header);
  const auto length = stackmix::mix_length(n, numbers);
  if (!length) return;
  fuzz::require(2 * (std::uint64_t(numbers.silence) + *length) + 36 <= 0xFFFFFFFFu,
                "the output sizes fit 32 bits");
  if (numbers.repeat > kMaxMixWork || std::int64_t(n) * numbers.repeat > kMaxMixWork || *length > kMaxMixWork)
    return;

  std::vector<std::int16_t> source(n);
  fuzz::require(wavutil::fill_block(in, *h, source.data(), n), "a file in memory is read");
  for (std::int16_t& s : source) s = stackmix::four_fifths(s);

  std::vector<std::uint16_t> direct(*length);
  for (std::int64_t k = 0; k < numbers.repeat; ++k)
    for (std::size_t i = 0; i < source.size(); ++i)
      direct[std::size_t(k * numbers.offset) + i] += std::uint16_t(source[i]);

  const stackmix::Stack stack(std::move(source), numbers);
  std::vector<std::int16_t> mix(*length);
  // Blocks of an odd size cross every boundary of the copies somewhere.
  constexpr std::size_t kBlock = 37;
  for (std::size_t at = 0; at < mix.size(); at += kBlock)
    stack.fill(at, std::min(kBlock, mix.size() - at), mix.data() + at);
  for (std::size_t i = 0; i < mix.size(); ++i)
    fuzz::require(std::uint16_t(mix[i]) == direct[i], "the mix is the wrapped sum of every copy");

  const wav::Header out_header = stackmix::output_header(h->header, std::uint32_t(numbers.silence), *length);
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
  check_weave(left.get(), right.get(), gains);
  std::rewind(left.get());
  check_stack(left.get(), numbers);
  return 0;
}
