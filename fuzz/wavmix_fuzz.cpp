// wavmix's inputs: the WAV reader over two or three files of any bytes,
// then, for files it accepts, a pass of their exact sums against the sum
// taken sample by sample, and the scaled output of every sum.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/samples.h"
#include "common/wav_reader.h"
#include "fuzz/input.h"
#include "wavutil/wavmix.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::size_t count = 2 + in.take<std::uint8_t>() % 2;
  std::vector<std::string> bytes;
  // Each file but the last is preceded by its length: WAV bytes hold zeros.
  for (std::size_t i = 0; i + 1 < count; ++i) bytes.push_back(in.take_bytes(in.take<std::uint16_t>()));
  bytes.push_back(in.rest());

  // The reader leaves each file at its first sample.
  std::vector<std::unique_ptr<fuzz::MemFile>> files;
  std::vector<wav::Pcm16Input> checks;
  const wav::Statuses statuses{3, 4, 12};
  for (const std::string& b : bytes) {
    files.push_back(std::make_unique<fuzz::MemFile>(b, "rb"));
    const auto read = wav::read_pcm16(files.back()->get(), "in.wav", {wav::Channels::kMonoOrStereo}, statuses);
    if (!read) {
      fuzz::require(read.refusal().line.rfind("Input file 'in.wav' ", 0) == 0, "a refusal names the file");
      return 0;
    }
    fuzz::require(read->data_offset + read->frames * read->channels * 2 <= b.size(),
                  "no more frames than the file holds");
    checks.push_back(*read);
  }
  const std::uint16_t channels = checks[0].channels;
  for (const auto& c : checks)
    if (c.channels != channels) return 0;

  std::uint64_t frames = 0;
  std::vector<wavmix::Source> sources;
  for (std::size_t i = 0; i < count; ++i) {
    frames = std::max(frames, checks[i].frames);
    sources.push_back({files[i]->get(), checks[i].frames, "input"});
  }

  std::uint64_t at = 0;
  const auto sample = [&](std::size_t i, std::uint64_t k) -> std::int64_t {
    if (k >= checks[i].frames * channels) return 0;
    const std::size_t p = std::size_t(checks[i].data_offset + 2 * k);
    return std::int16_t(std::uint16_t(std::uint8_t(bytes[i][p]) | std::uint8_t(bytes[i][p + 1]) << 8));
  };
  std::uint64_t clipped = 0;
  const wavmix::Sink<std::int32_t> sink = [&](const std::int32_t* sums, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j, ++at) {
      std::int64_t expected = 0;
      for (std::size_t i = 0; i < count; ++i) expected += sample(i, at);
      fuzz::require(sums[j] == expected, "a sum is the sum of the inputs' samples");
      if (expected != 0) samples::round_clip(double(expected) * wavmix::normal_gain(expected < 0 ? -expected : expected), clipped);
    }
  };
  // A pass over files in memory completes: a read refusal would be thrown.
  wavmix::run_pass(sources, channels, frames, sink);
  fuzz::require(at == frames * channels, "every frame is handed on");
  fuzz::require(clipped == 0, "a sum scaled to its own peak never clips");
  return 0;
}
