#pragma once
// The room as tapverb renders it by default: the first tap list is the
// direct sound and its early reflections, taken as written; every list after
// it is the tail, set to a level of its own and damped, its highs dying
// sooner than its lows as in real rooms (the air and most walls absorb
// high frequencies more).
//
// The tail is shaped once, as a response, before the convolution: the render
// costs the same, and the shaped response is rounded to the lists' gain grid
// (32767 is a factor of 1), so the convolution stays an exact sum of whole
// numbers. The shaping uses + - * / alone, evaluated in a fixed order, so
// every machine computes the same bits.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/program.h"
#include "taps/tap_list.h"

namespace tapverb {

// The tail's level in dB against the lists as written: by default, and the
// range accepted.
constexpr double kDefaultTailDb = -15.0;
constexpr double kLeastTailDb = -60.0;
constexpr double kMostTailDb = 20.0;

// The extra decay of the damped bands, 60 dB in this many seconds on top of
// the tail's own decay: above 1375 Hz and above 5500 Hz.
constexpr double kMiddleDecaySeconds = 3.5;
constexpr double kTopDecaySeconds = 2.0;

// A second-order Butterworth low-pass by the bilinear transform, in direct
// form I, its coefficients from + - * / alone.
struct LowPass {
  double b0 = 1, a1 = 0, a2 = 0;  // b1 = 2 b0, b2 = b0
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double step(double x) {
    const double y = b0 * (x + 2.0 * x1 + x2) - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};
// `corner` at most an eighth of `rate`.
LowPass low_pass(double corner, std::uint32_t rate);

// e^-x for x >= 0, by halving x until it is small, a series, and squaring
// back: closer than 1e-15 relative for the small x of a decay per sample.
double exp_minus(double x);

// The factor per sample of a decay of 60 dB in `seconds`.
double decay_per_sample(double seconds, std::uint32_t rate);

// The tail's bands: below `middle`'s corner the tail keeps its own decay;
// between the corners it loses `middle_decay` more per sample, above the
// upper corner `top_decay` more.
struct Damping {
  LowPass middle, top;  // the corners below the middle band and the top band
  double middle_decay = 1, top_decay = 1;
};
// The damping at `rate`: the upper corner at 5500 Hz (at an eighth of the
// rate where that is lower), the lower two octaves under it; decays of
// kMiddleDecaySeconds and kTopDecaySeconds.
Damping damping(std::uint32_t rate);

// Adds to `out` (at least as long as h) one channel's tail response h
// scaled by `level` and damped from sample `origin` on (the direct sound:
// before it nothing is damped), each value rounded to a whole gain, halves
// away from zero. Each band's share of the response is weighted by its decay
// and then filtered out, so that a tap's sound darkens the later it comes:
//   y = wt x + top((wm - wt) x) + middle((1 - wm) x),  x = level h,
// wm and wt the middle and top bands' weights, 1 up to `origin`. Where every
// weight is 1, y is x.
void add_shaped_tail(const std::vector<std::int64_t>& h, double level, std::size_t origin, Damping d,
                     std::vector<std::int64_t>& out);

// The early taps plus the tail shaped at `tail_db`, as one response,
// trimmed like a read list; without tail taps, the early taps as they are.
// Refused with `status` where a channel's gains then sum beyond
// taps::kMaxGainSum in magnitude.
program::Checked<taps::TapSum> room_response(taps::TapSum early, taps::TapSum tail, double tail_db, int status);

// A warning line where, on a channel of the early list, another tap comes
// within 6 dB of the first one: the direct sound then does not stand out
// of its reflections, and taps that close comb.
std::optional<std::string> early_warning(const taps::TapSum& early, const std::string& path);

}  // namespace tapverb
