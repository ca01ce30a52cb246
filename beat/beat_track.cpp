#include "beat/beat_track.h"

#include <cmath>

#include "common/report.h"

namespace beat {

std::optional<Stall> integrate_plain(const TempoTable& table, double srate, TrackSink& sink) {
  TrackBlocks out(sink);
  const std::size_t n = table.tbeat.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const auto [b0, b1, t0, t1] = segment(table, i);
    float x = float(b0);
    while (double(x) < b1) {
      out.push(x);
      const float next = step(x, b0, b1, t0, t1, srate);
      // A position that is not a number ends the segment by the loop test
      // itself; one that fails to rise would repeat for ever.
      if (next <= x) {
        out.flush();
        return stall_at(i, x, b0, b1, t0, t1, srate);
      }
      x = next;
    }
  }
  if (n > 0) out.push(float(table.tbeat[n - 1]));
  out.flush();
  return std::nullopt;
}

std::string stall_message(const Stall& s, const TempoTable& table, const std::string& path) {
  const long from = table.line[s.segment];
  const long to = table.line[s.segment + 1];
  const double end = table.tbeat[s.segment + 1];
  const double at = double(s.position);
  if (s.tempo <= 0) {
    return report::format(
        "Tempo file '%s' line %ld: the tempo falls to zero or below at beat %.9g, "
        "so the segment to beat %.9g on line %ld never ends.",
        path.c_str(), from, at, end, to);
  }
  if (std::isfinite(at) && std::isfinite(s.step)) {
    return report::format(
        "Tempo file '%s' line %ld: at beat %.9g a step of %.9g beats no longer moves the "
        "32-bit beat position, so the segment to beat %.9g on line %ld never ends.",
        path.c_str(), from, at, s.step, end, to);
  }
  return report::format(
      "Tempo file '%s' line %ld: the beat position leaves the range of 32-bit floats, "
      "so the segment to beat %.9g on line %ld never ends.",
      path.c_str(), from, end, to);
}

namespace {

class FileSink : public TrackSink {
 public:
  explicit FileSink(files::OutFile& out) : out_(out) {}
  void put(const float* values, std::size_t count) override { out_.put_floats(values, count); }

 private:
  files::OutFile& out_;
};

}  // namespace

std::optional<Stall> write_beat_track(const TempoTable& table, double srate, files::OutFile& out,
                                      Integration integrate) {
  FileSink sink(out);
  return integrate(table, srate, sink);
}

}  // namespace beat
