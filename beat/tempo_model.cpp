/*
 * Turns tempo points into times by closed formulas. The constructor sums the segments once into
 * start_, so a query only finds its segment by binary search and adds the part within it. seconds
 * and tempo_at share segment_of and so pick the same segment for a beat. check has to come first,
 * since the divisions and the logarithm rely on finite tempos above zero and on positions that do
 * not fall.
 */
#include "beat/tempo_model.h"

#include <algorithm>
#include <cmath>

#include "common/report.h"

namespace beat {

namespace {

// Seconds from b0 to `beat` within the segment from (b0, t0) to (b1, t1),
// b0 < b1; the formulas of the header, in their order.
double segment_seconds(double b0, double t0, double b1, double t1, double beat) {
  if (t1 == t0) return (beat - b0) / t0;
  const double f = (beat - b0) / (b1 - b0);
  // From (0, 1) to (2, 3), beat 1 gives f = 0.5 and 2 / 2 * log1p(2 * 0.5 / 1) = ln 2, about 0.693
  // s.
  return (b1 - b0) / (t1 - t0) * std::log1p((t1 - t0) * f / t0);
}

}  // namespace

std::optional<PointFault> check(const std::vector<TempoPoint>& points) {
  if (points.empty()) return PointFault{0, "there are no tempo points"};
  for (std::size_t i = 0; i < points.size(); ++i) {
    const TempoPoint& p = points[i];
    if (!std::isfinite(p.beat) || !std::isfinite(p.tempo))
      return PointFault{i, "the beat position or tempo is not finite"};
    if (!(p.tempo > 0))
      return PointFault{i, report::format("the tempo %.9g is not above zero", p.tempo)};
    if (i > 0 && p.beat < points[i - 1].beat) {
      return PointFault{i, report::format("the beat position %.9g lies below the previous one, %.9g",
                                          p.beat, points[i - 1].beat)};
    }
  }
  return std::nullopt;
}

TempoModel::TempoModel(std::vector<TempoPoint> points) : points_(std::move(points)) {
  start_.reserve(points_.size());
  double at = 0;
  for (std::size_t i = 0; i < points_.size(); ++i) {
    if (i > 0) {
      const TempoPoint& a = points_[i - 1];
      const TempoPoint& b = points_[i];
      // At a tempo step f would be 0 / 0, and the NaN would spread to each later start.
      if (b.beat > a.beat) at += segment_seconds(a.beat, a.tempo, b.beat, b.tempo, b.beat);
    }
    start_.push_back(at);
  }
}

std::size_t TempoModel::segment_of(double beat) const {
  // The last point at or below `beat`: at equal positions the later one,
  // whose segment is the one that goes on from there.
  const auto after = std::upper_bound(points_.begin(), points_.end(), beat,
                                      [](double b, const TempoPoint& p) { return b < p.beat; });
  return after == points_.begin() ? 0 : std::size_t(after - points_.begin()) - 1;
}

double TempoModel::seconds(double beat) const {
  const std::size_t i = segment_of(beat);
  const TempoPoint& a = points_[i];
  // One formula serves both ends: before the first point the difference is negative and start_[0]
  // is 0. Testing for the last point also keeps points_[i + 1] in range.
  if (i + 1 == points_.size() || beat <= a.beat) return start_[i] + (beat - a.beat) / a.tempo;
  const TempoPoint& b = points_[i + 1];
  return start_[i] + segment_seconds(a.beat, a.tempo, b.beat, b.tempo, beat);
}

double TempoModel::tempo_at(double beat) const {
  const std::size_t i = segment_of(beat);
  const TempoPoint& a = points_[i];
  if (i + 1 == points_.size() || beat <= a.beat) return a.tempo;
  const TempoPoint& b = points_[i + 1];
  // The divisor is above zero: segment_of picks the last point not above the beat, so the next one
  // lies beyond it.
  return a.tempo + (b.tempo - a.tempo) * ((beat - a.beat) / (b.beat - a.beat));
}

std::optional<long long> sample_number(double seconds, double rate) {
  const double at = seconds * rate;
  // Written as a negation so that NaN fails too; the bound keeps the result of llround within long
  // long.
  if (!(std::fabs(at) <= 0x1p62)) return std::nullopt;
  return std::llround(at);
}

}  // namespace beat
