#pragma once
// The tempo file: one entry per line, a beat position and the tempo in beats
// per second that holds there. Blank lines and "#" comment lines carry no
// entry; every other line must begin with two finite numbers. The one
// reader of the format: tempomap integrates the table, cuetime makes its
// tempo model of it.

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

namespace beat {

struct TempoTable {
  std::vector<double> tbeat;
  std::vector<double> tempo;
  std::vector<long> line;  // the file line (from 1) of each entry, for messages
};

enum class LineKind { Entry, Skip, NoNumbers, NotFinite };

struct ParsedLine {
  LineKind kind;
  double tbeat = 0;
  double tempo = 0;
};

ParsedLine parse_tempo_line(std::string_view text);

// Why a tempo file gives no table: a read error, a line that is not an
// entry (NoNumbers, NotFinite, with its number), or no entries at all.
struct TableFault {
  enum class Kind { ReadError, NoNumbers, NotFinite, NoEntries } kind;
  long line = 0;
};

// Fills `table` from the whole stream, read once, line by line; where
// `skip_byte_order_mark`, a UTF-8 byte order mark in front of the first
// line is no part of it.
std::optional<TableFault> read_tempo_table(std::FILE* f, TempoTable& table, bool skip_byte_order_mark = false);

}  // namespace beat
