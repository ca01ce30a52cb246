/*
 * Reads a tempo stream line by line into three parallel columns that grow together, so one index
 * serves position, tempo and line number. parse_tempo_line classifies a line without touching the
 * table; read_tempo_table numbers the lines, stores the entries and stops at the first line it
 * refuses. Whether positions rise and tempos are above zero is not tested here.
 */
#include "beat/tempo_table.h"

#include <cmath>

#include "beat/line_reader.h"
#include "common/report.h"
#include "common/text.h"

namespace beat {

ParsedLine parse_tempo_line(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && text::is_space(text[first])) ++first;
  if (first == text.size() || text[first] == '#') return {LineKind::Skip};
  // sscanf needs a terminated string; the view may be a piece of a longer one.
  const std::string own(text);
  ParsedLine p{LineKind::Entry};
  // Text after the two numbers is ignored: "4 2 intro" gives 4 and 2, while "4 x" converts only
  // one number and is refused.
  if (std::sscanf(own.c_str(), "%lf %lf", &p.tbeat, &p.tempo) != 2) return {LineKind::NoNumbers};
  // %lf also accepts "inf" and "nan", and a number too large can come back as an infinity.
  if (!std::isfinite(p.tbeat) || !std::isfinite(p.tempo)) return {LineKind::NotFinite};
  return p;
}

TableResult read_tempo_table(std::FILE* f, const std::string& path, TempoTable& table) {
  LineReader reader(f);
  std::string line;
  long number = 0;
  LineReader::Result r;
  while ((r = reader.next(line)) == LineReader::Result::Line) {
    // Skipped lines count too: after a comment and a blank line, the first entry gets number 3.
    ++number;
    const ParsedLine p = parse_tempo_line(text_of(line));
    switch (p.kind) {
      case LineKind::Skip:
        break;
      case LineKind::Entry:
        table.tbeat.push_back(p.tbeat);
        table.tempo.push_back(p.tempo);
        table.line.push_back(number);
        break;
      case LineKind::NoNumbers:
        return {TableResult::Status::Refused,
                report::format("Tempo file '%s' line %ld does not begin with a beat position and a tempo.",
                               path.c_str(), number)};
      case LineKind::NotFinite:
        return {TableResult::Status::Refused,
                report::format("Tempo file '%s' line %ld holds a beat position or tempo that is not finite.",
                               path.c_str(), number)};
    }
  }
  // Tested before the empty table, so that a failed read is not reported as a file without
  // entries.
  if (r == LineReader::Result::Error) return {TableResult::Status::ReadError, {}};
  if (table.tbeat.empty()) {
    return {TableResult::Status::Refused,
            report::format("Tempo file '%s' holds no tempo entries.", path.c_str())};
  }
  return {TableResult::Status::Ok, {}};
}

}  // namespace beat
