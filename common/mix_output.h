#pragma once
// The output tail of the suite's mixers (wavmix in full; tapverb, whose
// scaling runs per channel on the pool, takes the outcome and the end): exact
// sums scaled under one gain, rounded and clipped to 16 bits and written,
// block by block, while the clipped values are counted; the outcome of the
// passes that feed them; and the end of the run, which puts the output in
// place and prints the one line that says what was done to the mix:
//
//   Clipped samples: <count>         (a fixed gain: -g <dB>)
//   Applied gain: <dB with 2 decimals> dB   (scaled to the peak)
//
// A mixer runs its passes (its own reading and summing), hands each block to
// a `mixout::Writer`, and ends with
//
//   return mixout::finish({result, writer.gain(), writer.clipped(), gain_db}, out, files, statuses);
//
// Every refusal of the tail is a `program::Refusal`, printed in one place.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/samples.h"

namespace mixout {

// How the passes of a run ended.
enum class PassResult { kDone, kReadFailed, kSinkFailed, kOpenFailed };

// Scales, rounds (halves away from zero), clips and writes 16-bit samples.
class Writer {
 public:
  Writer(files::OutFile& out, double gain) : out_(out), gain_(gain) {}

  double gain() const { return gain_; }
  void set_gain(double gain) { gain_ = gain; }
  std::uint64_t clipped() const { return clipped_; }

  // Writes `count` samples, sample i being `value(i, gain)` rounded and
  // clipped; `value` applies the gain in the mixer's own order of
  // operations. Answers false once a write has failed.
  template <typename Value>
  bool put(std::size_t count, const Value& value) {
    samples_.resize(count);
    for (std::size_t i = 0; i < count; ++i) samples_[i] = samples::round_clip(value(i, gain_), clipped_);
    out_.put_samples(samples_.data(), count);
    return out_.ok();
  }

 private:
  files::OutFile& out_;
  double gain_;
  std::uint64_t clipped_ = 0;
  std::vector<std::int16_t> samples_;
};

// What the passes did.
struct Outcome {
  PassResult result;
  double gain;            // the linear factor applied
  std::uint64_t clipped;  // 16-bit values clipped
  std::optional<double> gain_db;  // none: the gain was set from the peak
};

// The names the messages give.
struct Files {
  std::string output;
  std::string failed_input;  // the input a kReadFailed pass could not read
};

struct Statuses {
  int cannot_open_output;  // "Cannot open output file '<output>'"
  int read_failed;         // "Cannot read input file '<failed_input>'"
  int write_failed;        // "Cannot write output file '<output>'", or the summary lost
};

// The summary line, with its line end.
std::string summary(const Outcome& outcome);

// Ends the run: a failed pass is refused (the output, if created, is left
// unput so the old file stays), else the output is closed and put in place
// and the summary printed. Answers the exit status (0 when all went well).
int finish(const Outcome& outcome, files::OutFile& out, const Files& files, const Statuses& statuses);

}  // namespace mixout
