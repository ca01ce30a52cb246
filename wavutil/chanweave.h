#pragma once
// chanweave: two mono 16-bit WAV files into one stereo file, each channel
// under its own gain in dB. The frames stream through fixed-size blocks, so
// memory does not grow with the files.
//
// `weave_ahead` reads, scales and interleaves whole blocks in parallel
// loops: in each loop one piece writes the blocks finished by the loop
// before, in order, while the other pieces weave the next ones, so that the
// output write is nearly all the time a run takes. Reading and weaving cost
// about as much as the write; a single thread reading ahead of the writer
// does not take them out of its way, several do (wavutil/README.md has the
// figures).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "common/direct_out.h"
#include "common/wav_header.h"
#include "wavutil/mono_input.h"

namespace chanweave {

enum class Status : int {
  kOk = 0,
  kUsage = 1,
  kCannotOpenLeft = 2,
  kCannotOpenRight = 3,
  kCannotOpenOutput = 4,
  kNoGain = 5,
  kShortHeader = 6,
  kTooLong = 7,
  kOutputIsInput = 8,
  kNoMemory = 9,
  kWriteFailed = 10,
  kReadFailed = 11,
  kNotPcm16Mono = 12,
};

// One input sample under a channel gain, wrapped into 16 bits.
std::int16_t scale(std::int16_t sample, double gain);

// The output's length, fixed by the larger announced input size (compared as
// signed 32-bit values). The data size is exactly what the frames fill, so an
// odd input size does not announce a byte pair that never follows.
struct Layout {
  std::uint32_t frames;
  std::uint32_t data_size;
};

// Nothing when no input announces a usable size or the stereo sizes would
// not fit the header's 32-bit fields.
std::optional<Layout> layout(std::uint32_t left_size, std::uint32_t right_size);

// The right input's header turned stereo: both sizes, the channel count, the
// byte rate (doubled, wrapping in 32 bits) and the block alignment.
wav::Header output_header(wav::Header right, std::uint32_t data_size);

struct Gains {
  double left, right;
};

// An input during the weave: its stream at its first sample, and what it
// holds (a chain gives the samples of its data chunk, a canonical file as
// many whole ones as it has).
struct Channel {
  std::FILE* file;
  wavutil::MonoInput input;
};

enum class Woven { kDone, kLeftReadFailed, kRightReadFailed, kWriteFailed };

constexpr std::size_t kAheadFrames = 1 << 18;
constexpr std::size_t kMaxWorkers = 4;

// One worker per core, up to kMaxWorkers: beyond that the output write is
// all the time a run takes.
std::size_t default_workers();

// `count` frames of little-endian samples: left[i] and right[i] under their
// gains, each exactly as `scale` gives it.
void weave_block(const std::int16_t* left, const std::int16_t* right, std::size_t count, Gains gains,
                 std::int16_t* frames);

// Input blocks of one seat of `weave_ahead`'s loops.
struct Inputs {
  std::int16_t *left, *right;
};

// The buffers of `weave_ahead`: the input blocks of each seat of its loops
// (the workers and the writer, who weaves what is left once it has
// written), and two rounds of frames, a block per worker each: one is woven
// while the other is written.
// At the default sizes the output is written 1 MiB at a time and the ring
// holds 13 MiB, in one piece.
class Ring {
 public:
  explicit Ring(std::size_t workers = default_workers(), std::size_t frames_per_block = kAheadFrames);

  std::size_t block;  // frames
  std::vector<Inputs> inputs;
  std::vector<std::int16_t*> frames;

 private:
  std::unique_ptr<std::int16_t[]> storage_;
};

// Writes `frames` stereo frames, each input's samples and zeros after them.
// Inputs that are regular files are read, scaled and woven in rounds of a
// block per worker, each round in one parallel loop whose first piece
// writes the round before in order; other inputs go a block at a time
// through their streams on the calling thread alone, and a run with a
// single thread weaves each round after writing the one before. Stops at
// the first failing read or write: a failed write of one round comes
// before a failed read of the next.
Woven weave_ahead(Channel& left, Channel& right, Gains gains, std::uint32_t frames, Ring& ring,
                  files::DirectOut& out);

// The whole program over its command line; answers the exit status.
int run(int argc, const char* const* argv);

}  // namespace chanweave
