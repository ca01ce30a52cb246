#pragma once
// WAV outputs of 24-bit PCM or 32-bit float samples, written by libsndfile
// and replaced whole like every output of the suite (common/staging.h): the
// file is written under a temporary name and put in place by `close()`
// alone. The 16-bit outputs keep the suite's own canonical writer.
//
// A float file carries no PEAK chunk, whose time stamp would make two runs
// differ.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/staging.h"

struct sf_private_tag;

namespace audio {

// The depths of our programs' outputs; 16-bit ones are written by the
// suite's own writer (common/mix_output.h), the others by `Output`.
enum class Depth { kPcm16, kPcm24, kFloat };

// The value of the option --bits that every program of ours takes: "16",
// "24" or "float"; nothing for any other text.
std::optional<Depth> depth_named(std::string_view text);

// "Bits '<text>' is not 16, 24 or float": the line that refuses `text`.
std::string not_a_depth(std::string_view text);

// The full scale of a depth in 16-bit units, the one peak scaling puts 1 dB
// above the loudest sample: 32767 for 16 bits, 8388607 / 256 for 24, and
// 32768 for float, whose 1.0 is what a reader makes of the 16-bit 32768.
double full_scale(Depth depth);

// A linear factor in dB (full scale: dBFS); never -0.00.
double dbfs(double linear);

// Whether `frames` frames of `channels` channels of `depth` fit a WAV file:
// its data within the 32-bit RIFF size, beside the longer header libsndfile
// writes for 24-bit and float (a fact chunk, an extensible fmt chunk).
bool fits(std::uint64_t frames, std::uint16_t channels, Depth depth);

class Output {
 public:
  // A WAV file of `depth` kPcm24 or kFloat. Answers false where the file
  // cannot be created; one created whose header libsndfile cannot write
  // (a full disk, a pipe) is not `ok()`.
  bool open(const std::string& path, std::uint16_t channels, std::uint32_t rate, Depth depth);

  // 24-bit samples, each in the top 24 bits of its int (s × 256).
  void put(const std::int32_t* samples, std::size_t frames);
  void put(const float* samples, std::size_t frames);

  bool ok() const { return ok_; }
  // What failed, in libsndfile's words, once not `ok()`.
  const std::string& failure() const { return failure_; }

  // Completes the file and puts it in place; false if anything failed since
  // `open`, and then the old file stays as it was.
  bool close();

 private:
  struct Close {
    void operator()(sf_private_tag* f) const;
  };
  void fail();

  files::Staging staging_;
  std::unique_ptr<sf_private_tag, Close> file_;
  bool ok_ = true;
  std::string failure_;
};

}  // namespace audio
