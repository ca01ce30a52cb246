/*
 * Formats each tap as a text line for one output file; open comes first, and finish adds the end
 * line.
 */
#include "taps/taplist.h"

#include "common/report.h"

namespace taps {

std::string echo_line(char letter, double delay, double gain) {
  // Exact halves go to the even neighbour: 2.5 prints as 2.
  return report::format("%c   %6.0lf   %6.0lf\n", letter, delay, gain);
}

std::string tail_line(char letter, std::int32_t delay, std::int16_t gain) {
  // The casts give the variadic call the exact types %ld and %d expect.
  return report::format("%c   %6ld   %6d\n", letter, long(delay), int(gain));
}

bool TapListWriter::open(const std::string& path) { return out_.open(path, "w"); }

bool TapListWriter::finish() {
  out_.write(kEndLine);
  return out_.close();
}

std::string cannot_open_message(const std::string& path) {
  return report::format("Cannot open output file '%s'", path.c_str());
}

std::string cannot_write_message(const std::string& path) {
  return report::format("Cannot write output file '%s'", path.c_str());
}

}  // namespace taps
