#pragma once
// sing's outputs finer than 16 bits (--bits 24 or float): the generator's
// values before the 16-bit wrap, written by libsndfile (audio::Output) as
// tapverb and wavmix write theirs. A 24-bit sample is the value × 256
// rounded and clipped at the 24-bit range, never wrapped; a float one is
// the value / 32768, never clipped.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/audio_out.h"
#include "common/program.h"
#include "common/warn.h"
#include "synth/generator.h"

namespace sing {

class StudioOut : public synth::ValueSink {
 public:
  // An output `name` (as the user wrote it) of `depth`, kPcm24 or kFloat.
  StudioOut(audio::Depth depth, std::string name) : depth_(depth), name_(std::move(name)) {}

  // Creates the output at `path`; throws where it cannot be created, or
  // where libsndfile cannot write there (a pipe), before any sample.
  void open(const std::string& path, std::uint32_t rate);

  void put(const double* values, std::size_t count) override;

  // Completes the output and puts it in place; throws where that fails,
  // or where a float sample lies beyond the range of 32-bit float (set by
  // `leveladj`, the level adjustment as the user wrote it), and then the
  // old file stays as it was.
  void close(const std::string& leveladj);

  // The 24-bit samples clipped, the first with its frame.
  const warn::Wraps& clipped() const { return clipped_; }
  // The largest magnitude of the float samples written, 1.0 full scale.
  double peak() const { return peak_; }

 private:
  program::Refusal cannot_write() const;

  audio::Depth depth_;
  std::string name_;
  audio::Output out_;
  std::uint64_t written_ = 0;
  warn::Wraps clipped_;
  double peak_ = 0.0;
  bool beyond_float_ = false;  // a float sample infinite or not a number
  std::vector<std::int32_t> pcm24_;
  std::vector<float> floats_;
};

}  // namespace sing
