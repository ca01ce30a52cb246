// stampconv's inputs: the stamp-column test, the stamp reader held to
// scanf's "%f", and the conversion of every line of a source text against
// a beat track.
//
// Input layout: two 16-bit column numbers (the top values stand for the
// extremes a command line can give), a 16-bit beat track length, the beat
// track, then the source text.

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/line_reader.h"
#include "beat/stamps.h"
#include "fuzz/input.h"

namespace {

long column(std::int16_t raw) {
  if (raw == INT16_MAX) return LONG_MAX;
  if (raw == INT16_MIN) return LONG_MIN;
  return raw;
}

void check_scan(std::string_view text) {
  const std::string own(text.substr(0, std::min<std::size_t>(text.size(), 64)));
  float want = 0;
  const bool read = std::sscanf(own.c_str(), "%f", &want) == 1;
  const std::optional<float> got = beat::scan_float(lines::text_of(own));
  fuzz::require(got.has_value() == read, "the stamp reader reads where scanf reads");
  if (read) {
    fuzz::require(std::isnan(want) ? std::isnan(*got) : std::memcmp(&want, &*got, sizeof want) == 0,
                  "the stamp reader reads scanf's float");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const long bcol = column(input.take<std::int16_t>());
  const long ecol = column(input.take<std::int16_t>());
  const std::string track_bytes = input.take_bytes(input.take<std::uint16_t>());
  const std::string source_bytes = input.rest();

  fuzz::MemFile track_file(track_bytes), source_file(source_bytes, "r");
  beat::BeatReader track(track_file.get());
  // The program refuses a negative first column before any line is read.
  const long first = bcol < 0 ? 0 : bcol;
  beat::Converter conv = beat::start_converter(first, ecol, 44100.0, track);
  lines::LineReader lines(source_file.get());
  std::string_view line;
  std::string out;
  long count = 0;
  while (lines.next(line) == lines::LineReader::Result::Line) {
    ++count;
    fuzz::require(!line.empty() && line.back() == '\n', "a line ends with its line end");
    check_scan(line);
    const int v = beat::valid(line, bcol, ecol);
    fuzz::require(v == 0 || v == 1, "valid answers 0 or 1");
    const std::size_t before = out.size();
    if (beat::convert(conv, line, out)) fuzz::require(out.size() - before >= 13, "a converted line holds its time");
    else fuzz::require(out.size() == before, "a rejected line adds nothing");
    fuzz::require(track.count() <= long(track_bytes.size() / 4), "no more values than the track holds");
  }
  fuzz::require(conv.rejected <= count, "no more rejected lines than lines");
  return 0;
}
