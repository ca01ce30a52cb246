#pragma once
// The beat track: the beat position reached at every sample, integrated from
// the tempo table one sample at a time. The running position is a 32-bit
// float that is both the value written and the accumulator, so rounding at
// every step is part of the result (at 2 beats/s and 44100 Hz the track from
// 0 to 4 has 88275 values where exact arithmetic gives 88201).

#include <algorithm>
#include <cmath>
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
// Whether the tempo of a segment is t0 at every step. With equal, finite,
// non-zero tempos and finite, distinct positions, f = (x - b0) / (b1 - b0)
// is finite for every x the loop reaches (|x - b0| stays within a float
// spacing of the segment), so (t1 - t0) * f is a zero and t0 plus a zero
// is t0 itself.
inline bool constant_tempo(double b0, double b1, double t0, double t1) {
  return t0 == t1 && t0 != 0 && std::isfinite(t0) && std::isfinite(b0) && std::isfinite(b1) &&
         b0 != b1;
}

template <typename Emit>
std::optional<Stall> integrate(const TempoTable& table, double srate, Emit&& emit) {
  const std::size_t n = table.tbeat.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double b0 = table.tbeat[i];
    const double b1 = table.tbeat[i + 1];
    const double t0 = table.tempo[i];
    const double t1 = table.tempo[i + 1];
    float x = float(b0);
    if (constant_tempo(b0, b1, t0, t1)) {
      // The same steps as below, without the interpolation.
      const double step = t0 / srate;
      while (double(x) < b1) {
        emit(x);
        const float next = float(double(x) + step);
        if (next <= x) return Stall{i, x, t0, step};
        x = next;
      }
      continue;
    }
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

// Whether every step of `step` from a float x in [float(b0), b1) moves the
// float on. With S the larger float spacing at the two ends (the spacing
// grows with the magnitude, so no x between them has a larger one), a step
// above S/2 by more than one double spacing at x (at most S * 2^-28) brings
// x + step, after its rounding to double, past the midpoint between x and
// the float after it, so the rounding to float cannot fall back to x.
inline bool advances_surely(double b0, double b1, double step) {
  const float lo = float(b0);
  const float hi = float(b1);
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(step > 0)) return false;
  const auto spacing = [](float y) {
    const float a = std::fabs(y);
    return double(std::nextafter(a, INFINITY)) - double(a);
  };
  const double S = std::max(spacing(lo), spacing(hi));
  return step > 0.5 * S + 0x1p-28 * S;
}

// The first stall the integration would meet, found before anything is
// written. Segments of a constant tempo whose step surely moves the
// position on cannot stall and are not run through.
std::optional<Stall> find_stall(const TempoTable& table, double srate);

// The message that refuses a stalled segment.
std::string stall_message(const Stall& s, const TempoTable& table, const std::string& path);

// Writes the track in large blocks; the table must have been found free of
// stalls by `find_stall`.
void write_beat_track(const TempoTable& table, double srate, files::OutFile& out);

}  // namespace beat
