#include "beat/tempo_table.h"

#include <cmath>
#include <string>

#include "common/line_reader.h"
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

std::optional<TableFault> read_tempo_table(std::FILE* f, TempoTable& table, bool skip_byte_order_mark) {
  using Result = lines::LineReader::Result;
  lines::LineReader reader(f);
  std::string line;
  long number = 0;
  Result r;
  while ((r = reader.next(line)) == Result::Line) {
    ++number;
    std::string_view content = lines::text_of(line);
    if (number == 1 && skip_byte_order_mark) content = text::without_byte_order_mark(content);
    const ParsedLine p = parse_tempo_line(content);
    switch (p.kind) {
      case LineKind::Skip:
        break;
      case LineKind::Entry:
        table.tbeat.push_back(p.tbeat);
        table.tempo.push_back(p.tempo);
        table.line.push_back(number);
        break;
      case LineKind::NoNumbers:
        return TableFault{TableFault::Kind::NoNumbers, number};
      case LineKind::NotFinite:
        return TableFault{TableFault::Kind::NotFinite, number};
    }
  }
  if (r == Result::Error) return TableFault{TableFault::Kind::ReadError};
  if (table.tbeat.empty()) return TableFault{TableFault::Kind::NoEntries};
  return std::nullopt;
}

}  // namespace beat
