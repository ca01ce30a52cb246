#include "taps/tapverb/room.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/numbers.h"
#include "common/report.h"
#include "taps/tapverb/pass.h"

namespace tapverb {

LowPass low_pass(double corner, std::uint32_t rate) {
  constexpr double kPi = 3.141592653589793;
  constexpr double kSqrt2 = 1.4142135623730951;
  const double k = series_tan(kPi * corner / double(rate));
  const double kk = k * k;
  const double norm = 1.0 / (1.0 + kSqrt2 * k + kk);
  LowPass f;
  f.b0 = kk * norm;
  f.a1 = 2.0 * (kk - 1.0) * norm;
  f.a2 = (1.0 - kSqrt2 * k + kk) * norm;
  return f;
}

double exp_minus(double x) {
  int halvings = 0;
  while (x > 1.0 / 64.0) {
    x /= 2.0;
    ++halvings;
  }
  // e^-x to the x^8 term, in Horner's order.
  double e = 1.0;
  for (int k = 8; k >= 1; --k) e = 1.0 - x * e / double(k);
  for (int i = 0; i < halvings; ++i) e *= e;
  return e;
}

double decay_per_sample(double seconds, std::uint32_t rate) {
  constexpr double kLn1000 = 6.907755278982137;  // 60 dB in amplitude
  return exp_minus(kLn1000 / (seconds * double(rate)));
}

Damping damping(std::uint32_t rate) {
  const double top_corner = std::min(5500.0, double(rate) / 8.0);
  const double middle_corner = top_corner / 4.0;
  Damping d;
  d.middle = low_pass(middle_corner, rate);
  d.top = low_pass(top_corner, rate);
  d.middle_decay = decay_per_sample(kMiddleDecaySeconds, rate);
  d.top_decay = decay_per_sample(kTopDecaySeconds, rate);
  return d;
}

void add_shaped_tail(const std::vector<std::int64_t>& h, double level, std::size_t origin, Damping d,
                     std::vector<std::int64_t>& out) {
  double wm = 1.0, wt = 1.0;
  for (std::size_t n = 0; n < h.size(); ++n) {
    if (n > origin) {
      wm *= d.middle_decay;
      wt *= d.top_decay;
    }
    const double x = level * double(h[n]);
    const double top = d.top.step((wm - wt) * x);
    const double middle = d.middle.step((1.0 - wm) * x);
    out[n] += std::int64_t(std::round(wt * x + top + middle));
  }
}

namespace {

// The first delay at which either channel sounds, or 0.
std::size_t first_sound(const taps::TapSum& sum) {
  for (std::size_t n = 0; n < sum.left.size(); ++n) {
    if (sum.left[n] != 0 || sum.right[n] != 0) return n;
  }
  return 0;
}

// The sum of the magnitudes of `gains`, or kMaxGainSum + 1 beyond it.
std::int64_t weight(const std::vector<std::int64_t>& gains) {
  std::int64_t w = 0;
  for (const std::int64_t g : gains) {
    w += std::llabs(g);
    if (w > taps::kMaxGainSum) return taps::kMaxGainSum + 1;
  }
  return w;
}

}  // namespace

program::Checked<taps::TapSum> room_response(taps::TapSum early, taps::TapSum tail, double tail_db, int status) {
  if (tail.left.empty()) return early;
  const double level = num::db_gain(tail_db);
  const std::size_t origin = first_sound(early);
  const Damping d = damping(early.rate);
  taps::TapSum room = std::move(early);
  room.count += tail.count;
  const std::size_t length = std::max(room.left.size(), tail.left.size());
  room.left.resize(length);
  room.right.resize(length);
  add_shaped_tail(tail.left, level, origin, d, room.left);
  add_shaped_tail(tail.right, level, origin, d, room.right);
  room.weight_left = weight(room.left);
  room.weight_right = weight(room.right);
  for (const auto& [w, letter] : {std::pair{room.weight_left, 'L'}, std::pair{room.weight_right, 'R'}}) {
    if (w > taps::kMaxGainSum) {
      return program::Refusal(status, report::format("The gains of the room's %c taps, the tail shaped, sum beyond "
                                                     "%lld in magnitude; --plain-room takes the lists as written",
                                                     letter, static_cast<long long>(taps::kMaxGainSum)));
    }
  }
  room.longest = length == 0 ? 0 : std::int64_t(length) - 1;
  taps::trim(room);
  return room;
}

namespace {

using Gains = std::vector<std::int64_t>;

// The span after a sound in which the ear fuses a reflection with it.
constexpr double kFusion = 0.005;

Gains::const_iterator first_tap(const Gains& gains) {
  return std::find_if(gains.begin(), gains.end(), [](std::int64_t g) { return g != 0; });
}

// A tap that blurs the first one: within 6 dB of it in the first 5 ms
// after it, where the ear fuses a reflection with the sound it follows
// and hears the two comb, or as loud as the first or louder at any delay,
// which no reflection is. A far source's reflections 6 dB or less under
// its direct sound, later than that, are a room's own.
std::optional<std::string> channel_warning(const Gains& gains, const char* side, const std::string& path,
                                           double rate) {
  const auto first = first_tap(gains);
  if (first == gains.end()) return std::nullopt;
  const std::int64_t lead = std::llabs(*first);
  const auto fused = std::distance(gains.begin(), first) + std::ptrdiff_t(rate * kFusion);
  Gains::const_iterator rival = gains.end();
  for (auto g = first + 1; g != gains.end(); ++g) {
    const std::int64_t m = std::llabs(*g);
    const bool blurs = m >= lead || (2 * m > lead && std::distance(gains.begin(), g) <= fused);
    if (blurs && (rival == gains.end() || m > std::llabs(*rival))) rival = g;
  }
  if (rival == gains.end()) return std::nullopt;
  const bool louder = std::llabs(*rival) >= lead;
  return report::format("Warning: tap list %s: on the %s, the tap at sample %lld (gain %lld) is %s the first "
                        "(sample %lld, gain %lld): the direct sound does not stand out of the room",
                        report::quoted(path).c_str(), side, static_cast<long long>(rival - gains.begin()),
                        static_cast<long long>(*rival), louder ? "as loud as or louder than" : "within 6 dB and 5 ms of",
                        static_cast<long long>(first - gains.begin()), static_cast<long long>(*first));
}

}  // namespace

std::optional<std::string> early_warning(const taps::TapSum& early, const std::string& path) {
  const auto first_gain = [](const Gains& g) {
    const auto first = first_tap(g);
    return first == g.end() ? 0 : std::llabs(*first);
  };
  // The side of the louder first tap first: where the source stands.
  const bool right_first = first_gain(early.right) > first_gain(early.left);
  for (const bool right : {right_first, !right_first}) {
    if (auto w = channel_warning(right ? early.right : early.left, right ? "right" : "left", path, early.rate)) {
      return w;
    }
  }
  return std::nullopt;
}

}  // namespace tapverb
