#pragma once
// chanweave: two mono 16-bit WAV files into one stereo file, each channel
// under its own gain in dB. The frames stream through fixed-size blocks, so
// memory does not grow with the files.
//
// Two paths give the same bytes: `weave`, one sample at a time through
// buffered streams, and `weave_ahead`, which reads each input on its own
// thread and writes on another while the frames of the block between them
// are scaled, so that the output write is nearly all the time a run takes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "common/direct_out.h"
#include "common/files.h"
#include "common/wav_header.h"

namespace chanweave {

enum Status : int {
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
};

// Linear factor of a gain in dB: 0 dB is exactly 1 and +20 dB exactly 10.
double gain(double db);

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

constexpr std::size_t kBlockFrames = 65536;

struct Buffers {
  std::vector<std::int16_t> left, right, frames;
  Buffers() : left(kBlockFrames), right(kBlockFrames), frames(2 * kBlockFrames) {}
};

struct Gains {
  double left, right;
};

// Writes `frames` stereo frames. Each input supplies samples for as long as
// its file has whole ones, and zeros after that.
void weave(std::FILE* left, std::FILE* right, Gains gains, std::uint32_t frames,
           Buffers& buffers, files::OutFile& out);

// `count` frames of little-endian samples: left[i] and right[i] under their
// gains, each exactly as `scale` gives it.
void weave_block(const std::int16_t* left, const std::int16_t* right, std::size_t count, Gains gains,
                 std::int16_t* frames);

// The blocks `weave_ahead` passes from stage to stage: 4 MiB each at the
// default size, enough for long writes and few hand-overs.
struct Block {
  std::size_t size;  // frames
  std::unique_ptr<std::int16_t[]> left, right, frames;
  explicit Block(std::size_t frames);
};

constexpr std::size_t kAheadFrames = 1 << 19;
constexpr std::size_t kRingBlocks = 3;

struct Ring {
  std::vector<Block> blocks;
  explicit Ring(std::size_t count = kRingBlocks, std::size_t frames = kAheadFrames);
};

// The frames `weave` writes, with the reading, the scaling and the writing of
// successive blocks overlapped. Stops at the first failing write, as `weave`
// does. Where no thread can be started it does the same work in turn.
void weave_ahead(std::FILE* left, std::FILE* right, Gains gains, std::uint32_t frames, Ring& ring,
                 files::DirectOut& out);

// The whole program over its command line; answers the exit status.
int run(int argc, const char* const* argv);

}  // namespace chanweave
