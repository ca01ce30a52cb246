#include "beat/beat_track.h"

#include <cmath>
#include <memory>

#include "common/report.h"

namespace beat {

std::optional<Stall> find_stall(const TempoTable& table, double srate) {
  TempoTable segment;
  for (std::size_t i = 0; i + 1 < table.tbeat.size(); ++i) {
    const double b0 = table.tbeat[i];
    const double b1 = table.tbeat[i + 1];
    const double t0 = table.tempo[i];
    if (constant_tempo(b0, b1, t0, table.tempo[i + 1]) && advances_surely(b0, b1, t0 / srate))
      continue;
    segment.tbeat.assign({b0, b1});
    segment.tempo.assign({t0, table.tempo[i + 1]});
    if (auto stall = integrate(segment, srate, [](float) {})) {
      stall->segment = i;
      return stall;
    }
  }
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

void write_beat_track(const TempoTable& table, double srate, files::OutFile& out) {
  constexpr std::size_t kBlock = 65536;
  const auto block = std::make_unique<float[]>(kBlock);
  std::size_t used = 0;
  integrate(table, srate, [&](float x) {
    block[used++] = x;
    if (used == kBlock) {
      out.put_floats(block.get(), used);
      used = 0;
    }
  });
  out.put_floats(block.get(), used);
}

}  // namespace beat
