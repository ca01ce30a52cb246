// The library-backed reader of our own programs over any bytes: a file is
// refused with a line that names it, or reads to its end as twice alike,
// never more frames than it announced, each sample a number within the
// bound, or its read or its seek back is refused with a line that names it.

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/audio_in.h"
#include "fuzz/input.h"

namespace {

// One file for the whole run, rewritten for every input (libsndfile opens
// paths), and removed at its end.
struct Scratch {
  std::string path = "/tmp/audio_in_fuzz.XXXXXX";
  Scratch() {
    const int fd = mkstemp(path.data());
    if (fd < 0) std::abort();
    close(fd);
  }
  ~Scratch() { unlink(path.c_str()); }
};

const std::string& scratch() {
  static const Scratch file;
  return file.path;
}

// Every sample of `in`, or nothing where a read was refused.
std::optional<std::vector<double>> read_all(audio::Input& in) {
  std::vector<double> all, block(256 * in.format().channels);
  try {
    for (;;) {
      const std::size_t got = in.read(block.data(), 256);
      all.insert(all.end(), block.begin(), block.begin() + std::ptrdiff_t(got * in.format().channels));
      if (got < 256) return all;
    }
  } catch (const program::Refusal& r) {
    fuzz::require(r.line.rfind("Cannot read input file '" + scratch() + "': ", 0) == 0, "a read refusal names the file");
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(scratch().c_str(), "wb");
  if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();

  program::Checked<audio::Input> in = audio::Input::open(scratch(), {4, 12});
  if (!in) {
    fuzz::require(in.refusal().line.rfind("Input file '" + scratch() + "' ", 0) == 0, "a refusal names the file");
    return 0;
  }
  const audio::Format format = in->format();
  fuzz::require(format.channels == 1 || format.channels == 2, "mono or stereo");
  const std::optional<std::vector<double>> first = read_all(*in);
  if (!first) return 0;
  fuzz::require(first->size() == format.frames * format.channels, "as many frames as announced");
  for (double v : *first) fuzz::require(std::abs(v) <= audio::kMaxMagnitude, "every sample within the bound");
  try {
    in->rewind();
  } catch (const program::Refusal& r) {
    fuzz::require(r.line.rfind("Cannot read input file '" + scratch() + "': ", 0) == 0, "a seek refusal names the file");
    return 0;
  }
  const std::optional<std::vector<double>> second = read_all(*in);
  fuzz::require(second && *second == *first, "a second pass reads the same samples");
  return 0;
}
