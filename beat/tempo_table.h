#pragma once
// The tempo file: one entry per line, a beat position and the tempo in beats
// per second that holds there. Blank lines and "#" comment lines carry no
// entry; every other line must begin with two finite numbers.

#include <cstdio>
#include <string>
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

// Fills `table` from the whole stream. A refusal carries its message, which
// names the file by `path` and the line by its number.
struct TableResult {
  enum class Status { Ok, ReadError, Refused } status;
  std::string message;
};
TableResult read_tempo_table(std::FILE* f, const std::string& path, TempoTable& table);

}  // namespace beat
