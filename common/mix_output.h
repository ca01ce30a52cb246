#pragma once
// The output tail of the suite's mixers: exact sums scaled under one gain,
// rounded and clipped to 16 bits and written, block by block, while the
// clipped values are counted; and the end of the run, which puts the output
// in place and prints the one line that says what was done to the mix:
//
//   Clipped samples: <count>         (a fixed gain: -g <dB>)
//   Applied gain: <dB with 2 decimals> dB   (scaled to the peak)
//
// A mixer runs its passes (its own reading and summing), hands each block to
// a `mixout::Writer`, and ends with
//
//   return mixout::finish({writer.gain(), writer.clipped(), gain_db}, out, output);
//
// A fault found during the passes is thrown as a `program::Refusal` (the
// refusals below), and the output, left unput, keeps an existing file as it
// was.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/cli.h"
#include "common/files.h"
#include "common/program.h"
#include "common/samples.h"

namespace mixout {

// The mixer's output: its name and the statuses of its refusals.
struct Output {
  std::string path;
  int cannot_open;   // "Cannot open output file '<path>'"
  int write_failed;  // "Cannot write output file '<path>'", or the summary lost
  // Where the summary and the end's refusals go (standard error when the
  // output is standard output), and whether the summary is left out.
  cli::Reports reports = {};
};

program::Refusal cannot_open(const Output& output);
program::Refusal cannot_write(const Output& output);

// "Cannot read input file '<path>'".
program::Refusal cannot_read(int status, const std::string& path);

// Scales, rounds (halves away from zero), clips and writes 16-bit samples.
class Writer {
 public:
  Writer(files::OutFile& out, Output output, double gain) : out_(out), output_(std::move(output)), gain_(gain) {}

  double gain() const { return gain_; }
  void set_gain(double gain) { gain_ = gain; }
  std::uint64_t clipped() const { return clipped_; }

  // Writes `count` samples, sample i being `value(i, gain)` rounded and
  // clipped; `value` applies the gain in the mixer's own order of
  // operations. A failed write is thrown as `cannot_write(output)`.
  template <typename Value>
  void put(std::size_t count, const Value& value) {
    samples_.resize(count);
    for (std::size_t i = 0; i < count; ++i) samples_[i] = samples::round_clip(value(i, gain_), clipped_);
    out_.put_samples(samples_.data(), count);
    if (!out_.ok()) throw cannot_write(output_);
  }

 private:
  files::OutFile& out_;
  Output output_;
  double gain_;
  std::uint64_t clipped_ = 0;
  std::vector<std::int16_t> samples_;
};

// What was done to the mix.
struct Applied {
  double gain;                    // the linear factor applied
  std::uint64_t clipped;          // 16-bit values clipped
  std::optional<double> gain_db;  // none: the gain was set from the peak
};

// The summary line, with its line end.
std::string summary(const Applied& applied);

// Ends the run of passes that all went well: the output is closed and put
// in place and the summary printed. Answers the exit status: 0, or the
// output's write_failed when the output or the summary could not be
// written (the refusal printed).
int finish(const Applied& applied, files::OutFile& out, const Output& output);

// As `finish` above, printing `line` (with its line end) in place of the
// summary: for a mixer whose line says more than the gain or the clips.
int finish_with(const std::string& line, files::OutFile& out, const Output& output);

}  // namespace mixout
