#pragma once
// The beat track: the beat position reached at every sample, integrated from
// the tempo table one sample at a time. The running position is a 32-bit
// float that is both the value written and the accumulator, so rounding at
// every step is part of the result (at 2 beats/s and 44100 Hz the track from
// 0 to 4 has 88275 values where exact arithmetic gives 88201).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "beat/tempo_table.h"
#include "common/files.h"

namespace beat {

// A segment whose running position stopped advancing below its end: it
// would write values without end.
struct Stall {
  std::size_t segment;  // index of the entry the segment starts at
  float position;       // the position that did not advance
  double tempo;         // the tempo reached there
  double step;          // tempo / srate
};

// Runs the integration, handing every value of the track to `emit` in order.
// It answers the first stall, if any, and then has not emitted the final
// value. A segment whose end lies at or below its start emits nothing.
template <typename Emit>
std::optional<Stall> integrate(const TempoTable& table, double srate, Emit&& emit) {
  const std::size_t n = table.tbeat.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double b0 = table.tbeat[i];
    const double b1 = table.tbeat[i + 1];
    const double t0 = table.tempo[i];
    const double t1 = table.tempo[i + 1];
    float x = float(b0);
    while (double(x) < b1) {
      emit(x);
      const double f = (double(x) - b0) / (b1 - b0);
      const double t = t0 + (t1 - t0) * f;
      const float next = float(double(x) + t / srate);
      // A position that is not a number ends the segment by the loop test
      // itself; one that fails to rise would repeat for ever.
      if (next <= x) return Stall{i, x, t, t / srate};
      x = next;
    }
  }
  if (n > 0) emit(float(table.tbeat[n - 1]));
  return std::nullopt;
}

// The integration without output: the stall that would keep it from ending,
// and the number of values it writes otherwise.
struct DryRun {
  std::optional<Stall> stall;
  std::uint64_t values = 0;
};
DryRun dry_run(const TempoTable& table, double srate);

// The message that refuses a stalled segment.
std::string stall_message(const Stall& s, const TempoTable& table, const std::string& path);

// Writes the track in large blocks; the table must have been found free of
// stalls by `dry_run`.
void write_beat_track(const TempoTable& table, double srate, files::OutFile& out);

}  // namespace beat
