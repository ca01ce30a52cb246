// integrate_fast: the values of integrate_plain, found faster. Held tempos
// stride through whole binades of floats at once; ramps guess 32 positions
// ahead and confirm the guesses side by side. The tests and
// fuzz/tempo_fuzz.cpp hold it to integrate_plain bit for bit.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "beat/beat_track.h"

namespace beat {

namespace {

// Whether the tempo of a segment is t0 at every step. With equal, finite,
// non-zero tempos and finite, distinct positions, f = (x - b0) / (b1 - b0)
// is finite for every x the loop reaches (|x - b0| stays within a float
// spacing of the segment), so (t1 - t0) * f is a zero and t0 plus a zero
// is t0 itself.
bool constant_tempo(double b0, double b1, double t0, double t1) {
  return t0 == t1 && t0 != 0 && std::isfinite(t0) && std::isfinite(b0) && std::isfinite(b1) && b0 != b1;
}

// Writes the stride's values x0 + j * delta. A stride lies within one
// binade, so its count is below 2^24 and its indices fit an int.
void put_stride(TrackBlocks& out, double x0, const Stride& s) {
  std::size_t done = 0;
  while (done < s.count) {
    const int n = int(std::min(s.count - done, out.room()));
    const int first = int(done);
    float* dst = out.free_space();
    for (int k = 0; k < n; ++k) dst[k] = float(x0 + double(first + k) * s.delta);
    out.commit(std::size_t(n));
    done += std::size_t(n);
  }
}

// A held-tempo segment from `x`: strides where they cover values, single
// steps elsewhere. Answers the stall, if any.
std::optional<Stall> held_segment(TrackBlocks& out, std::size_t i, float x, double b1, double t0, double srate) {
  const double held = t0 / srate;
  while (double(x) < b1) {
    if (const Stride s = stride(x, held, b1); s.count > 0) {
      put_stride(out, x, s);
      x = float(double(x) + double(s.count) * s.delta);
      continue;
    }
    out.push(x);
    const float next = float(double(x) + held);
    if (next <= x) return Stall{i, x, t0, held};
    x = next;
  }
  return std::nullopt;
}

// A ramp from `x`: confirmed guesses while the last step rose, a single
// step where there is none to guess from. Answers the stall, if any.
std::optional<Stall> ramp_segment(TrackBlocks& out, std::size_t i, float x, const Segment& g, double srate) {
  const auto [b0, b1, t0, t1] = g;
  double delta = 0;  // the last step taken, while it rose
  while (double(x) < b1) {
    if (delta > 0) {
      float p[kGuesses];
      float next;
      const int m = confirm_guesses(x, delta, b0, b1, t0, t1, srate, p, next);
      out.push(p, std::size_t(m));
      if (next <= p[m - 1]) return stall_at(i, p[m - 1], b0, b1, t0, t1, srate);
      delta = double(next) - double(p[m - 1]);
      x = next;
      continue;
    }
    out.push(x);
    const float next = step(x, b0, b1, t0, t1, srate);
    if (next <= x) return stall_at(i, x, b0, b1, t0, t1, srate);
    delta = double(next) - double(x);
    x = next;
  }
  return std::nullopt;
}

}  // namespace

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
// 0 where the single step must decide: x not a positive normal float, a
// step that is not above zero, x too near the binade's top, a tie, or a step
// that does not move x at all (a stall, which the single step reports).
Stride stride(float x, double step, double b1) {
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

// The guess is that the position keeps moving by `delta`, the float step it
// moved by last. The steps from the guesses do not depend on one another,
// so they are computed side by side rather than each waiting for the one
// before; p[0] = x is true (and below b1), and p[j] is true whenever the
// step from the true p[j - 1] lands on it and rises. On a ramp the step
// changes by a tiny fraction of a float spacing from sample to sample, so
// nearly every guess holds. The position `next` may lie at or beyond b1
// or, for a stall, fail to rise.
int confirm_guesses(float x, double delta, double b0, double b1, double t0, double t1, double srate,
                    float (&p)[kGuesses], float& next) {
  float n[kGuesses];
  for (int j = 0; j < kGuesses; ++j) p[j] = float(double(x) + double(j) * delta);
  for (int j = 0; j < kGuesses; ++j) n[j] = step(p[j], b0, b1, t0, t1, srate);
  // All tests at once, then the first that fails.
  bool holds[kGuesses];
  for (int j = 1; j < kGuesses; ++j) holds[j] = (n[j - 1] == p[j]) & (p[j] > p[j - 1]) & (double(p[j]) < b1);
  int m = 1;
  while (m < kGuesses && holds[m]) ++m;
  next = n[m - 1];
  return m;
}

std::optional<Stall> integrate_fast(const TempoTable& table, double srate, TrackSink& sink) {
  TrackBlocks out(sink);
  const std::size_t n = table.tbeat.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const Segment g = segment(table, i);
    const float x = float(g.b0);
    const std::optional<Stall> stall = constant_tempo(g.b0, g.b1, g.t0, g.t1) ? held_segment(out, i, x, g.b1, g.t0, srate)
                                                                             : ramp_segment(out, i, x, g, srate);
    if (stall) {
      out.flush();
      return stall;
    }
  }
  if (n > 0) out.push(float(table.tbeat[n - 1]));
  out.flush();
  return std::nullopt;
}

}  // namespace beat
