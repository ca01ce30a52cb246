#pragma once
// The voice tone generator as a program: larynth, larynth_fine and
// larynth_air are one source, told apart by the Variant the build picks.

#include "synth/variant.h"

namespace synth {

// The exit statuses of the three builds.
enum class Status {
  kDone = 0,
  kUsage = 1,               // no project tag
  kCannotOpenTrack = 2,     // checked for all 17 before the output is created
  kCannotOpenOutput = 3,
  kCannotWrite = 4,         // the output, or standard output
  kBadSampleRate = 5,
  kTooLong = 6,             // the WAV would pass the 4 GiB RIFF limit
  kOutputIsTrack = 7,       // the output is one of the tracks under another name
  kCannotReadTrack = 8,     // a read error on a track
  kOutOfMemory = 9,
};

// The line of kOutOfMemory.
inline constexpr const char* kOutOfMemoryLine = "Not enough memory for the track buffers";

// The program of the build (LARYNTH_VARIANT); answers the exit status.
int run(int argc, const char* const* argv);

// The program of any build; `threads` is the number of threads the renderer
// may use, 0 for all cores. The output is the same for any number.
int larynth_main(const Variant& variant, int argc, const char* const* argv, int threads = 0);

}  // namespace synth
