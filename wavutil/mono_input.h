#pragma once
// How chanweave and stackmix take a mono input. A file whose bytes 36 to 39
// are "data" has the canonical 44-byte header: it is read as it always was,
// its header taken as it comes and its samples from byte 44 on, for as long
// as the file has them. A file laid out otherwise that is a well-formed
// RIFF/WAVE chunk chain of 16-bit PCM mono is read from its data chunk, and
// stands behind the canonical header of its fmt chunk; a chunk chain of
// anything else is refused with the common reader's line. A file that is no
// chunk chain at all (or cannot be walked, such as a pipe) is read as a
// canonical one.

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "common/program.h"
#include "common/wav_header.h"

namespace wavutil {

struct MonoInput {
  wav::Header header{};  // as read, or the canonical one of a chain's fmt chunk
  bool chained = false;
  // The samples the stream may still give: a chain's data chunk, or no limit.
  std::uint64_t samples = std::numeric_limits<std::uint64_t>::max();
};

struct MonoRefusals {
  program::Refusal short_header;  // fewer than 44 bytes
  int read_failed;                // "Cannot read input file '<path>'"
  int not_mono16;                 // a chunk chain of anything but 16-bit PCM mono
};

// Reads the input's header from the start of `f` and leaves `f` at its first
// sample.
program::Checked<MonoInput> read_mono(std::FILE* f, const std::string& path, const MonoRefusals& refusals);

// Reads up to `count` samples of `in` into `block` and zeros after them;
// false if the file could not be read.
bool fill_block(std::FILE* f, MonoInput& in, std::int16_t* block, std::size_t count);

}  // namespace wavutil
