#pragma once
// The exact tempo model: the time in seconds at which a beat position is
// reached, worked out in double precision from the tempo points themselves
// rather than read off a 32-bit beat track.
//
// A point is a beat position and the tempo in beats per second that holds
// there, as on a line of the tempo file. Between two points the tempo is
// linear over the beat position,
//
//   T(b) = T0 + (T1 - T0) * (b - b0) / (b1 - b0),
//
// and the time to go from b0 to b is the integral of 1 / T over the beat:
//
//   (b - b0) / T0                                       where T1 = T0,
//   (b1 - b0) / (T1 - T0) * log1p((T1 - T0) * f / T0)   on a ramp, f = (b - b0) / (b1 - b0),
//
// which is ln(T(b) / T0) divided by the slope, written with log1p so that a
// ramp whose tempos differ by a hair gives the held tempo's time. Where the
// tempo falls below half of T0 on the way, T1 - T0 may have lost T1 and
// log1p near -1 magnifies every rounding; there, and wherever the quotient
// would leave the range of doubles, the same time is taken as
//
//   (b - b0) * (ln T(b) - ln T0) / (T(b) - T0),   T(b) = T0 * (b1 - b) / (b1 - b0) + T1 * f,
//
// so every finite map of positive tempos gives finite times (as long as
// they and the positions' differences lie within the range of doubles).
//
// Time 0 is the first point's position. Before the first point its tempo
// holds (earlier positions answer negative times), after the last point the
// last tempo holds. Two points at one position change the tempo in one step
// there; the stretch between them takes no time.
//
// Positions that fall, and tempos of zero or below, have no such reading
// (the time would run backwards or never reach the next point), so `check`
// refuses them; non-finite numbers too.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace beat {

struct TempoPoint {
  double beat;
  double tempo;  // beats per second
};

// What is wrong with one point: its index and a phrase that says what, for
// the caller to place (file and line) in its own message.
struct PointFault {
  std::size_t index;
  std::string what;
};

// The first fault of the points, in their order, or nothing if a model can
// be made of them.
std::optional<PointFault> check(const std::vector<TempoPoint>& points);

class TempoModel {
 public:
  // The points must have passed `check`.
  explicit TempoModel(std::vector<TempoPoint> points);

  // Seconds from the first point's position to `beat`.
  double seconds(double beat) const;

  // The tempo that holds at `beat`; at two points of one position, the
  // later one's.
  double tempo_at(double beat) const;

  const std::vector<TempoPoint>& points() const { return points_; }

 private:
  // The segment (index of its first point) in which `beat` lies, or the
  // last point's index beyond it; 0 before the first point.
  std::size_t segment_of(double beat) const;

  std::vector<TempoPoint> points_;
  std::vector<double> start_;  // seconds at each point
};

// The sample at which `seconds` falls at `rate` samples per second:
// seconds * rate rounded to the nearest whole number, halves away from zero.
// Nothing where that lies beyond 2^62 either way or is not a number.
std::optional<long long> sample_number(double seconds, double rate);

// Whether a tempo in beats a second is so high (20 or more: 1200 a minute)
// that it is most likely one in beats a minute, and the words that say so:
// "tempo 120 is 120 beats a second (7200 a minute); tempos are beats a
// second: 120 a minute is 2".
bool looks_per_minute(double tempo);
std::string per_minute_words(double tempo);

}  // namespace beat
