#pragma once
// The input of a render. A mono 16-bit PCM WAV is read by the suite's WAV
// reader, its samples taken as they are, as tapverb always read them. Any
// other file that the library-backed reader takes (common/audio_in.h: WAV
// of 8- to 32-bit integer or float samples, AIFF, FLAC, mono or stereo) is
// converted, frame by frame, to the one 16-bit sample the convolver sums
// exactly: a stereo frame becomes the mean of its two channels, and the
// value is rounded to the nearest 16-bit step (halves away from zero) and
// clipped to the 16-bit range.
//
// Why 16 bits: the sums stay exact in 64-bit integers because a sample is
// at most 2^15 and a channel's gains sum to at most 2^47; 24-bit samples
// would need 2^70. The rounding leaves a noise floor 96 dB under full scale.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/audio_in.h"
#include "common/files.h"
#include "common/program.h"
#include "taps/tapverb/pass.h"

namespace tapverb {

struct Input {
  files::InFile file;                // a mono 16-bit PCM WAV, at its first sample
  std::optional<audio::Input> other; // any other file
  std::uint32_t rate = 0;
  std::uint64_t frames = 0;
  std::uint64_t clipped = 0;         // samples of `other` clipped to 16 bits so far
  std::vector<double> block;         // a block of `other`'s frames, as read
};

// Opens `path`; refuses it with status 2 when it cannot be opened, 5 when it
// holds what neither reader takes, 8 when it cannot be read.
program::Checked<Input> open_input(const std::string& path);

// The 16-bit sample of one frame of `channels` (1 or 2) samples in
// fractions of full scale; a clipped one is counted.
std::int16_t mono16(const double* frame, unsigned channels, std::uint64_t& clipped);

// The reader of a render for `in`: nothing for a mono 16-bit PCM WAV, which
// the render reads from its file; else the converting one.
ReadSamples samples_of(Input& in);

// "Warning: input file '<path>' holds <n> samples beyond full scale, clipped
// to 16 bits": the line to say on standard error, or nothing.
std::optional<std::string> clipping_warning(const Input& in, const std::string& path);

}  // namespace tapverb
