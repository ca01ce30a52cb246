#pragma once
// The tap list both tap writers produce: one text line per tap (channel
// letter, delay, gain, each number right-aligned in six characters), then
// "END". The file is written in text mode so its line ends are the
// platform's; a failing write is remembered and reported by `finish`.

#include <cstdint>
#include <string>

#include "common/files.h"

namespace taps {

// A tap with a delay and gain not yet made whole; "%6.0lf" rounds each to
// the nearest whole number.
std::string echo_line(char letter, double delay, double gain);

// A tap whose delay and gain are already whole.
std::string tail_line(char letter, std::int32_t delay, std::int16_t gain);

inline constexpr const char* kEndLine = "END\n";

class TapListWriter {
 public:
  // Creates or truncates `path`; false if it cannot be opened for writing.
  bool open(const std::string& path);

  void echo(char letter, double delay, double gain) { out_.write(echo_line(letter, delay, gain)); }
  void tail(char letter, std::int32_t delay, std::int16_t gain) { out_.write(tail_line(letter, delay, gain)); }

  // Writes the end line and closes; false if any write or the close failed.
  bool finish();

 private:
  files::OutFile out_;
};

// The messages of the two files' failures, with the path as given.
std::string cannot_open_message(const std::string& path);
std::string cannot_write_message(const std::string& path);

}  // namespace taps
