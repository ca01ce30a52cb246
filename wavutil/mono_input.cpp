#include "wavutil/mono_input.h"

#include <algorithm>
#include <cstring>

#include "common/files.h"
#include "common/report.h"
#include "common/wav_reader.h"

namespace wavutil {

namespace {

bool seekable(std::FILE* f) { return std::fseek(f, 0, SEEK_CUR) == 0; }

// A chain's data size as the programs take it: the whole samples of its
// data chunk, within the header's 32 bits.
std::uint32_t chain_data_size(const wav::Pcm16Input& in) {
  // The cap is the largest even 32-bit value: 3 frames give 6, and 2^31 frames give 0xFFFFFFFE
  // where a plain cast would wrap to 0.
  return std::uint32_t(std::min<std::uint64_t>(2 * in.frames, 0xFFFFFFFEu));
}

}  // namespace

program::Checked<MonoInput> read_mono(std::FILE* f, const std::string& path, const MonoRefusals& refusals) {
  // Made at the failure, so that it keeps the system's reason.
  const auto cannot_read = [&] {
    return program::failed_call(refusals.read_failed, "Cannot read input file " + report::quoted(path));
  };
  MonoInput in;
  if (std::fread(in.header.data(), 1, in.header.size(), f) != in.header.size())
    return std::ferror(f) ? cannot_read() : refusals.short_header;
  if (std::memcmp(&in.header[36], "data", 4) == 0 || !seekable(f)) return in;

  const wav::Walked walked = wav::walk_chunks(f);
  if (walked.shape == wav::Shape::kReadFailed) return cannot_read();
  if (walked.shape != wav::Shape::kChain) {
    if (std::fseek(f, long(wav::kHeaderSize), SEEK_SET) != 0) return cannot_read();
    return in;
  }
  if (const auto problem = wav::pcm16_problem(walked.chunks, {wav::Channels::kMono, 0, false}))
    return program::Refusal{refusals.not_mono16, wav::refused_line(path, *problem)};
  const wav::Pcm16Input chain = wav::pcm16_input(walked.chunks);
  in.header = wav::canonical_header(chain.fmt, chain_data_size(chain));
  in.chained = true;
  in.samples = chain.frames;
  if (std::fseek(f, long(chain.data_offset), SEEK_SET) != 0) return cannot_read();
  return in;
}

bool fill_block(std::FILE* f, MonoInput& in, std::int16_t* block, std::size_t count) {
  const std::size_t want = std::size_t(std::min<std::uint64_t>(count, in.samples));
  const std::size_t got = files::get_samples(f, block, want);
  in.samples -= got;
  std::fill(block + got, block + count, std::int16_t{0});
  // A short read at the end of the file is no failure, the zeros stand in; the stream's error flag
  // decides.
  return !(got < want && std::ferror(f));
}

}  // namespace wavutil
