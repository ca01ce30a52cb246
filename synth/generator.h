#pragma once
// The whole render of a project to its WAV file, from any source of track
// values: the header, the passes with their progress lines, the samples,
// and the sizes set right at the end. larynth feeds it the track files;
// a program that computes the tracks from a score can feed it the values
// as it computes them, in bounded memory, and gets the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "common/direct_out.h"
#include "common/warn.h"
#include "synth/renderer.h"
#include "synth/track_source.h"

namespace synth {

struct Generation {
  const Variant* variant = &kLarynth;
  double srate = 44100.0;
  double gain = 1.0;  // the level adjustment as a factor, 10^(dB / 20)
  int threads = 0;    // threads the renderer may use, 0 for all cores
  // Without the progress lines and the closing count: only a refusal's
  // line is printed.
  bool quiet = false;
  // Where a refusal's line goes: standard error where the samples go to
  // standard output.
  std::FILE* refusals = stdout;
};

// The data size the header announces for an "N" track of `bytes` bytes, or
// nothing if the WAV would not fit the 32-bit RIFF size or its sample count
// would not fit a 32-bit signed count. A caller asks this of its source
// before it creates the output, so that a project too long is refused with
// nothing created (larynth: status 6, "Project '<tag>' is too long for a
// WAV file").
std::optional<std::uint32_t> announced_size(std::uint64_t bytes);

// Renders `source` into `out`, an output just opened as `name`, and closes
// it, which puts it in place. Prints what larynth prints from its first
// progress line on (unless quiet; the closing count comes just before the
// output is put in place) and any refusal's line; answers the exit status
// (synth::Status). On any failure `out` is not put in place, so the old
// file stays as it was:
//   6  the "N" track is too long for a WAV file (which the caller should
//      have refused before; the line then names the output);
//   4  a write failed, or standard output could not be written (the run
//      stops at once, and says so on standard error);
//   8  a track could not be read.
// `wrapped`, where given, receives the samples that wrapped around the
// 16-bit range.
int generate(TrackSource& source, const Generation& generation, files::DirectOut& out,
             const std::string& name, warn::Wraps* wrapped = nullptr);

// Takes the values of a render before the 16-bit wrap (in 16-bit units), in
// order, a block at a time: the way to an output finer than 16 bits. A
// failed write is thrown (program::Refusal), which ends the run.
class ValueSink {
 public:
  virtual void put(const double* values, std::size_t count) = 0;

 protected:
  ~ValueSink() = default;
};

// Renders `source` as the other `generate` does, its values to `sink` in
// place of a 16-bit WAV: no header, no wrap, no closing count. Prints the
// progress lines unless quiet; answers 0, or the status of a track that
// could not be read (8) or of standard output lost (4).
int generate(TrackSource& source, const Generation& generation, ValueSink& sink, const std::string& name);

}  // namespace synth
