#include "common/wav_reader.h"

#include <algorithm>
#include <cstring>

#include "common/files.h"
#include "common/report.h"

namespace wav {

namespace {

constexpr std::uint32_t kToTheEnd = 0xFFFFFFFFu;

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatALaw = 6;
constexpr std::uint16_t kFormatMuLaw = 7;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// An extensible fmt chunk holds the subformat at byte 24: a GUID whose first
// two bytes are the plain format tag and whose other 14 are these.
constexpr std::size_t kExtensibleSize = 40;
constexpr std::size_t kSubformat = 24;
constexpr std::uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Reads `n` bytes at `at`; false on a seek or read failure or a short read.
bool read_at(std::FILE* f, std::uint64_t at, void* into, std::size_t n) {
  // Seeking before each read means no step depends on where the last one left the stream.
  return std::fseek(f, long(at), SEEK_SET) == 0 && std::fread(into, 1, n, f) == n;
}

Walked not_chain(std::string problem) {
  Walked w;
  w.shape = Shape::kNotChain;
  w.problem = std::move(problem);
  return w;
}

Walked read_failed() {
  Walked w;
  w.shape = Shape::kReadFailed;
  return w;
}

}  // namespace

Walked walk_chunks(std::FILE* f) {
  const std::optional<std::uint64_t> told = files::length_of(f);
  if (!told) return read_failed();
  const std::uint64_t length = *told;
  // Tested before the tags, so a tiny file of any kind is reported as short and not as something
  // other than RIFF/WAVE.
  if (length < kHeaderSize) {
    Walked w;
    w.shape = Shape::kShort;
    w.problem = "is shorter than a WAV header (44 bytes)";
    return w;
  }

  std::uint8_t head[12];
  if (!read_at(f, 0, head, sizeof head)) return read_failed();
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
    return not_chain("is not a RIFF/WAVE file");

  Walked w;
  bool fmt = false, data = false;
  std::uint64_t at = 12;
  // Stops as soon as both chunks are found, so later ones are never read. The length test
  // guarantees a whole 8-byte chunk header and keeps `held` from going below zero; a tail of fewer
  // than 8 bytes is ignored.
  while (!(fmt && data) && at + 8 <= length) {
    std::uint8_t chunk[8];
    if (!read_at(f, at, chunk, sizeof chunk)) return read_failed();
    const std::uint32_t size = get_le32(chunk + 4);
    const std::uint64_t body = at + 8;
    const std::uint64_t held = length - body;
    // Only the first fmt chunk counts. A second one matches neither branch and is stepped over
    // like an unknown chunk.
    if (!fmt && std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) return not_chain(report::format("has a fmt chunk of %u bytes, too short for one", unsigned(size)));
      if (size > held) return not_chain("has a fmt chunk that runs past the end of the file");
      // At most 40 bytes are kept, while fmt_size records the announced size. An 18-byte chunk
      // leaves bytes 18 to 39 zero, so fmt_size is what tells absent fields from zero ones.
      const std::size_t take = std::min<std::size_t>(size, w.chunks.fmt.size());
      if (!read_at(f, body, w.chunks.fmt.data(), take)) return read_failed();
      w.chunks.fmt_size = size;
      fmt = true;
    } else if (!data && std::memcmp(chunk, "data", 4) == 0) {
      w.chunks.data_offset = body;
      const bool to_the_end = size == 0 || size == kToTheEnd;
      // With 56 bytes left in the file, a size of 20 gives 20, a size of 80 gives 56, and a size
      // of 0 gives 56.
      w.chunks.data_bytes = to_the_end ? held : std::min<std::uint64_t>(size, held);
      data = true;
      // Nothing can follow a chunk that takes the rest of the file.
      if (to_the_end || size >= held) break;
    }
    // The sum is 64-bit, so a huge size cannot wrap back into the file; it lands past the end and
    // stops the loop. A 5-byte chunk at 12 has its body at 20 and its successor at 26, after one
    // pad byte.
    at = body + size + (size & 1u);
  }
  // Also reached when a data chunk that takes the rest of the file comes before any fmt chunk.
  if (!fmt) return not_chain("has no fmt chunk");
  if (!data) return not_chain("has no data chunk");
  w.shape = Shape::kChain;
  return w;
}

namespace {

std::string not_16_bit(const std::string& what) { return "holds " + what + "; this program reads 16-bit PCM"; }

}  // namespace

std::optional<std::string> pcm16_problem(const Chunks& chunks, Accept accept) {
  const std::uint8_t* fmt = chunks.fmt.data();
  std::uint16_t tag = get_le16(fmt);
  const unsigned channels = get_le16(fmt + 2);
  const std::uint32_t rate = get_le32(fmt + 4);
  const unsigned bits = get_le16(fmt + 14);
  if (tag == kFormatExtensible) {
    if (chunks.fmt_size < kExtensibleSize)
      return report::format("has an extensible fmt chunk of %u bytes, too short for one", unsigned(chunks.fmt_size));
    if (std::memcmp(fmt + kSubformat + 2, kGuidTail, sizeof kGuidTail) != 0)
      return not_16_bit("samples of an unknown extensible subformat");
    tag = get_le16(fmt + kSubformat);
  }
  switch (tag) {
    case kFormatPcm:
      break;
    case kFormatFloat:
      return not_16_bit(report::format("%u-bit float samples", bits));
    case kFormatALaw:
      return not_16_bit("A-law samples");
    case kFormatMuLaw:
      return not_16_bit("mu-law samples");
    default:
      return not_16_bit(report::format("compressed samples (format 0x%04X)", unsigned(tag)));
  }
  if (bits != 16) return not_16_bit(report::format("%u-bit samples", bits));
  const bool stereo = accept.channels == Channels::kMonoOrStereo;
  if (channels != 1 && !(stereo && channels == 2))
    return report::format("has %u channels; this program reads %s", channels, stereo ? "mono or stereo" : "mono");
  const std::uint32_t out_frame_bytes = 2u * (accept.output_channels == 0 ? channels : accept.output_channels);
  if (rate == 0 && accept.refuse_no_rate) return std::string("has a sample rate of 0 Hz; a WAV file needs one above 0");
  if (rate > 0xFFFFFFFFu / out_frame_bytes)
    return report::format("has a sample rate of %u Hz, too high", unsigned(rate));
  return std::nullopt;
}

Pcm16Input pcm16_input(const Chunks& chunks) {
  Pcm16Input in{};
  in.channels = get_le16(&chunks.fmt[2]);
  in.rate = get_le32(&chunks.fmt[4]);
  // Needs a channel count above 0, which pcm16_problem ensures. The division drops an incomplete
  // last frame: 10 bytes of stereo make 2 frames.
  in.frames = chunks.data_bytes / (2u * in.channels);
  in.data_offset = chunks.data_offset;
  std::copy_n(chunks.fmt.begin(), in.fmt.size(), in.fmt.begin());
  return in;
}

std::string refused_line(const std::string& path, const std::string& problem) {
  return "Input file " + report::quoted(path) + " " + problem;
}

program::Checked<Pcm16Input> read_pcm16(std::FILE* f, const std::string& path, Accept accept,
                                        const Statuses& statuses) {
  // Made at the failure, so that it keeps the system's reason.
  const auto cannot_read = [&] {
    return program::failed_call(statuses.read_failed, "Cannot read input file " + report::quoted(path));
  };
  const Walked w = walk_chunks(f);
  switch (w.shape) {
    case Shape::kReadFailed:
      return cannot_read();
    case Shape::kShort:
      return program::Refusal{statuses.short_file, refused_line(path, w.problem)};
    case Shape::kNotChain:
      return program::Refusal{statuses.not_pcm16, refused_line(path, w.problem)};
    case Shape::kChain:
      break;
  }
  if (const std::optional<std::string> problem = pcm16_problem(w.chunks, accept))
    return program::Refusal{statuses.not_pcm16, refused_line(path, *problem)};
  const Pcm16Input in = pcm16_input(w.chunks);
  if (std::fseek(f, long(in.data_offset), SEEK_SET) != 0) return cannot_read();
  return in;
}

}  // namespace wav
