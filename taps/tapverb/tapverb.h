#pragma once
// tapverb: renders tap lists onto a mono or stereo WAV, AIFF or FLAC file,
// giving a stereo WAV file of 16-bit, 24-bit or float samples.

namespace tapverb {

enum class Status {
  kOk = 0,
  kUsage = 1,
  kCannotOpenInput = 2,
  kCannotOpenTapList = 3,
  kCannotOpenOutput = 4,
  kBadInput = 5,
  kBadTapList = 6,
  kWriteFailed = 7,
  kReadFailed = 8,
  kOutOfMemory = 9,
  kOutputIsInput = 10,
  kCannotReadTapList = 11,
};

inline constexpr const char* kOutOfMemoryLine = "Not enough memory";

int run(int argc, const char* const* argv);

}  // namespace tapverb
