#pragma once
// The one reader of 16-bit PCM WAV inputs, for the programs whose input
// format is the suite's own choice (wavmix, tapverb) and for the files that
// chanweave and stackmix meet beyond the canonical 44-byte header.
//
// It walks the RIFF chunks from byte 12 on: "fmt " and "data" in either
// order among any other chunks, each chunk followed by its pad byte when its
// size is odd. A data size of 0 or 0xFFFFFFFF, as stream writers leave it,
// means "up to the end of the file", and a data chunk that runs past the end
// of the file holds what the file has. It accepts 16-bit PCM as
// WAVE_FORMAT_PCM or as WAVE_FORMAT_EXTENSIBLE with the PCM subformat and
// refuses anything else with one line that says what the file holds:
//
//   Input file 'x.wav' holds 24-bit samples; this program reads 16-bit PCM
//
// Usage, in a program that owns its statuses:
//
//   const wav::Statuses statuses{Status::kShortHeader, Status::kNotPcm16, Status::kReadFailed};
//   program::Checked<wav::Pcm16Input> in = wav::read_pcm16(f, path, {wav::Channels::kMono, 2}, statuses);
//   if (!in) return program::refuse(in.refusal());
//   // f now stands at the first sample; in->frames whole frames follow.

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "common/program.h"
#include "common/wav_header.h"

namespace wav {

// What the walk found. `data_bytes` is what the file holds of the data
// chunk: its size, or less where the file ends sooner, or up to the end of
// the file for a size of 0 or 0xFFFFFFFF.
struct Chunks {
  std::array<std::uint8_t, 40> fmt{};  // the fmt chunk's first bytes, zeros past its end
  std::uint32_t fmt_size = 0;
  std::uint64_t data_offset = 0;
  std::uint64_t data_bytes = 0;
};

enum class Shape {
  kChain,       // RIFF/WAVE with a whole fmt chunk of 16 bytes or more and a data chunk
  kShort,       // fewer than 44 bytes
  kNotChain,    // anything else: `problem` says what is missing
  kReadFailed,  // the file could not be read or measured
};

struct Walked {
  Shape shape = Shape::kNotChain;
  Chunks chunks;
  std::string problem;  // for kShort and kNotChain, the words after the file's name
};

// Walks the chunks of the whole file `f`, from its start, by seeking; where
// it leaves the stream is unspecified.
Walked walk_chunks(std::FILE* f);

// What a usable input holds.
struct Pcm16Input {
  std::uint16_t channels;
  std::uint32_t rate;
  std::uint64_t frames;       // whole frames of the data chunk
  std::uint64_t data_offset;  // of its first sample
  std::array<std::uint8_t, 16> fmt;  // the fmt chunk's first 16 bytes, as the file holds them
};

struct Accept {
  Channels channels;
  // The output's channel count (0: the input's), whose byte rate at the
  // input's rate must fit the header's 32 bits.
  std::uint16_t output_channels = 0;
  // A rate of 0 Hz is refused; the defined programs' readers take it, with
  // a warning, as they take any canonical header.
  bool refuse_no_rate = true;
};

// Nothing if the chunks hold 16-bit PCM that `accept` takes, else the
// words after the file's name that say what they hold.
std::optional<std::string> pcm16_problem(const Chunks& chunks, Accept accept);

// The input of a chunk chain that `pcm16_problem` accepts.
Pcm16Input pcm16_input(const Chunks& chunks);

// The statuses a program gives the three kinds of refusal.
struct Statuses {
  int short_file;  // "is shorter than a WAV header (44 bytes)"
  int not_pcm16;   // not a chunk chain, or not 16-bit PCM that `accept` takes
  int read_failed; // "Cannot read input file '<path>'"

  template <typename S>
  Statuses(S s, S n, S r) : short_file(int(s)), not_pcm16(int(n)), read_failed(int(r)) {}
};

// The whole reader: walks `f` (opened from `path`) and leaves it at the
// first sample of the data chunk, or answers the refusal, whose line names
// `path`.
program::Checked<Pcm16Input> read_pcm16(std::FILE* f, const std::string& path, Accept accept,
                                        const Statuses& statuses);

// "Input file '<path>' " + `problem`: the line of a refused input.
std::string refused_line(const std::string& path, const std::string& problem);

}  // namespace wav
