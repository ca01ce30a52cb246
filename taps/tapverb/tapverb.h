#pragma once
// tapverb: renders tap lists onto a mono 16-bit WAV file, giving a stereo
// 16-bit WAV file.

#include <cstdint>
#include <optional>
#include <string>

#include "common/wav_header.h"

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

// What the input header tells, once it has been found usable.
struct InputFormat {
  std::uint32_t rate;
  std::uint64_t samples;
};

// Checks a canonical mono 16-bit PCM header; `file_bytes` is the length of
// the whole file. The sample count is the one the header announces, or as
// many as the file holds if it ends sooner. The answer is the format or the
// reason for refusing the file (completed by the caller with its name).
struct HeaderCheck {
  std::optional<InputFormat> format;
  std::string problem;
};
HeaderCheck check_header(const wav::Header& h, std::uint64_t file_bytes);

int run(int argc, const char* const* argv);

}  // namespace tapverb
