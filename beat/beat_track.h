#pragma once
// The beat track: the beat position reached at every sample, integrated from
// the tempo table one sample at a time. The running position is a 32-bit
// float that is both the value written and the accumulator, so rounding at
// every step is part of the result (at 2 beats/s and 44100 Hz the track from
// 0 to 4 has 88275 values where exact arithmetic gives 88201).

#include <algorithm>
#include <cfloat>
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

// Whether the tempo of a segment is t0 at every step. With equal, finite,
// non-zero tempos and finite, distinct positions, f = (x - b0) / (b1 - b0)
// is finite for every x the loop reaches (|x - b0| stays within a float
// spacing of the segment), so (t1 - t0) * f is a zero and t0 plus a zero
// is t0 itself.
inline bool constant_tempo(double b0, double b1, double t0, double t1) {
  return t0 == t1 && t0 != 0 && std::isfinite(t0) && std::isfinite(b0) && std::isfinite(b1) &&
         b0 != b1;
}

// A stretch of a constant-step segment whose values are x + j * delta for
// j = 0 .. count-1, each exact as a float, and whose following position is
// x + count * delta.
struct Stride {
  double delta = 0;
  std::size_t count = 0;
};

// Why a constant step moves every float of one binade by the same amount.
// Let x be a positive normal float in [2^e, 2^(e+1)), u = 2^(e-23) its float
// spacing and U = 2^(e-52) the double spacing there, and top = 2^(e+1) - u
// the binade's largest float. Rounding is monotone and 2^(e+1) is a double,
// so a double sum x + s (s > 0) below top means the exact sum lies inside
// the binade too. There the sum rounds to a multiple of U; x is one with an
// even quotient (u = 2^29 U), so the rounded sum is x + S with S the step
// rounded to a multiple of U, ties to even, whatever x is. Rounding x + S to
// float, x being a multiple of u, gives x + D with D the rounding of S to a
// multiple of u, the same for every such x -- unless S / u is a half-integer,
// where the tie goes to the even neighbour and so depends on the parity of
// x / u. The result stays at or below top. Every x + j * D up to top is a
// multiple of u below 2^(e+1), so it and j * D are exact in double and x + j
// * D is exact as a float.
//
// `stride` answers the longest stretch from x over which all this holds at
// every step and every value lies below the segment's end b1, or a count of
// 0 where the plain step must decide: x not a positive normal float, a step
// that is not above zero, x too near the binade's top, a tie, or a step that
// does not move x at all (a stall, which the plain step reports).
inline Stride stride(float x, double step, double b1) {
  const double x0 = x;
  if (!(x0 >= double(FLT_MIN)) || !std::isfinite(x0) || !(step > 0)) return {};
  int exponent = 0;
  std::frexp(x0, &exponent);  // x0 in [2^(exponent-1), 2^exponent)
  const double u = std::ldexp(1.0, exponent - 24);
  const double top = std::ldexp(1.0, exponent) - u;
  const auto safe = [&](double y) { return y + step < top; };
  if (!safe(x0)) return {};
  const double sum = x0 + step;
  // Both lie in the binade and sum >= x0, so the difference is exact, and
  // so is its scaling by a power of two.
  const double r = (sum - x0) / u;
  if (r - std::floor(r) == 0.5) return {};
  const double delta = double(float(sum)) - x0;
  if (!(delta > 0)) return {};
  // Values x0 + j * delta with j up to (top - x0) / delta lie in the binade;
  // the quotient of two whole multiples of u below 2^24 u.
  const auto units = [&](double v) { return std::uint32_t(v / u); };
  const std::uint32_t last = units(top - x0) / units(delta);
  // Both tests are monotone in j: the positions rise and rounding is
  // monotone. The one at j = 0 holds (the caller's loop test and `safe`),
  // the one at `last` fails (its step would leave the binade).
  const auto holds = [&](std::uint32_t j) {
    const double y = x0 + double(j) * delta;
    return y < b1 && safe(y);
  };
  std::uint32_t lo = 0, hi = last;
  while (hi - lo > 1) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    (holds(mid) ? lo : hi) = mid;
  }
  return {delta, std::size_t(lo) + 1};
}

// Hands a stride to `emit`: in one call if it takes whole stretches, else
// value by value.
template <typename Emit>
void emit_stride(Emit& emit, double x0, const Stride& s) {
  if constexpr (requires { emit.stretch(x0, s); }) {
    emit.stretch(x0, s);
  } else {
    for (std::size_t j = 0; j < s.count; ++j) emit(float(x0 + double(j) * s.delta));
  }
}

// The segment that starts at entry `i` of the table: from beat b0 at tempo
// t0 to beat b1 at tempo t1.
struct Segment {
  double b0, b1, t0, t1;
};
inline Segment segment(const TempoTable& table, std::size_t i) {
  return {table.tbeat[i], table.tbeat[i + 1], table.tempo[i], table.tempo[i + 1]};
}

// The tempo at beat position `x` on the segment from (b0, t0) to (b1, t1),
// interpolated linearly over the position.
inline double segment_tempo(float x, double b0, double b1, double t0, double t1) {
  const double f = (double(x) - b0) / (b1 - b0);
  return t0 + (t1 - t0) * f;
}

// One step of the recurrence on the segment: the tempo at the beat position
// reached, divided by the rate, added in double and rounded to float. Every
// path of the integration takes its steps through this one function, so
// they agree to the bit.
inline float step(float x, double b0, double b1, double t0, double t1, double srate) {
  return float(double(x) + segment_tempo(x, b0, b1, t0, t1) / srate);
}

// The stall met at `x`: its tempo and step as the recurrence computed them.
inline Stall stall_at(std::size_t segment, float x, double b0, double b1, double t0, double t1,
                      double srate) {
  const double t = segment_tempo(x, b0, b1, t0, t1);
  return Stall{segment, x, t, t / srate};
}

// The integration as plainly as it can be written, one value after the
// other: the reference the fast path below is held to bit for bit.
template <typename Emit>
std::optional<Stall> integrate_plain(const TempoTable& table, double srate, Emit&& emit) {
  const std::size_t n = table.tbeat.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const auto [b0, b1, t0, t1] = segment(table, i);
    float x = float(b0);
    while (double(x) < b1) {
      emit(x);
      const float next = step(x, b0, b1, t0, t1, srate);
      // A position that is not a number ends the segment by the loop test
      // itself; one that fails to rise would repeat for ever.
      if (next <= x) return stall_at(i, x, b0, b1, t0, t1, srate);
      x = next;
    }
  }
  if (n > 0) emit(float(table.tbeat[n - 1]));
  return std::nullopt;
}

// How many steps a ramp guesses at once.
constexpr int kGuesses = 32;

// The true positions from `x` on that a guess confirms, up to the first at
// or beyond the segment's end b1. The guess is that the position keeps
// moving by `delta`, the float step it moved by last: positions p[j] = x + j
// * delta, rounded to float. Their steps do not depend on one another, so
// they are computed side by side rather than each waiting for the one
// before; p[0] = x is true (and below b1), and p[j] is true whenever the
// step from the true p[j - 1] lands on it and rises. On a ramp the step
// changes by a tiny fraction of a float spacing from sample to sample, so
// nearly every guess holds. Answers the number m of true positions below b1
// and sets `next` to the step from p[m - 1], itself true: the position that
// follows, which may lie at or beyond b1 or, for a stall, fail to rise.
int confirm_guesses(float x, double delta, double b0, double b1, double t0, double t1, double srate,
                    float (&p)[kGuesses], float& next);

// Hands `count` values to `emit`: in one call if it takes runs of values,
// else value by value.
template <typename Emit>
void emit_values(Emit& emit, const float* values, int count) {
  if constexpr (requires { emit.values(values, count); }) {
    emit.values(values, count);
  } else {
    for (int j = 0; j < count; ++j) emit(values[j]);
  }
}

// Runs the integration, handing every value of the track to `emit` in order.
// It answers the first stall, if any, and then has not emitted the final
// value. A segment whose end lies at or below its start emits nothing. The
// values are those of `integrate_plain`, found faster: held tempos stride
// through whole binades, ramps confirm guesses.
template <typename Emit>
std::optional<Stall> integrate(const TempoTable& table, double srate, Emit&& emit) {
  const std::size_t n = table.tbeat.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const auto [b0, b1, t0, t1] = segment(table, i);
    float x = float(b0);
    if (constant_tempo(b0, b1, t0, t1)) {
      // The same steps as below, without the interpolation, and whole
      // binades of them at once where they are all alike.
      const double held = t0 / srate;
      while (double(x) < b1) {
        if (const Stride s = stride(x, held, b1); s.count > 0) {
          emit_stride(emit, x, s);
          x = float(double(x) + double(s.count) * s.delta);
          continue;
        }
        emit(x);
        const float next = float(double(x) + held);
        if (next <= x) return Stall{i, x, t0, held};
        x = next;
      }
      continue;
    }
    double delta = 0;  // the last step taken, while it rose
    while (double(x) < b1) {
      if (delta > 0) {
        float p[kGuesses];
        float next;
        const int m = confirm_guesses(x, delta, b0, b1, t0, t1, srate, p, next);
        emit_values(emit, p, m);
        if (next <= p[m - 1]) return stall_at(i, p[m - 1], b0, b1, t0, t1, srate);
        delta = double(next) - double(p[m - 1]);
        x = next;
        continue;
      }
      emit(x);
      const float next = step(x, b0, b1, t0, t1, srate);
      if (next <= x) return stall_at(i, x, b0, b1, t0, t1, srate);
      delta = double(next) - double(x);
      x = next;
    }
  }
  if (n > 0) emit(float(table.tbeat[n - 1]));
  return std::nullopt;
}

// The message that refuses a stalled segment.
std::string stall_message(const Stall& s, const TempoTable& table, const std::string& path);

// Writes the track in large blocks; a stall stops it, and the caller then
// discards what was written.
std::optional<Stall> write_beat_track(const TempoTable& table, double srate, files::OutFile& out);

}  // namespace beat
