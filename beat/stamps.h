#pragma once
// Replacing beat stamps in fixed columns of text lines by the time in seconds
// at which a beat track reaches them. The track is read forward only, in step
// with the lines, so stamps are expected to rise from line to line; a stamp
// below the current value gets the current value's time.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace beat {

// 1 if a column from `bcol` to `ecol` holds one of "0123456789." before the
// line end or the end of the text, else 0. Columns beyond the text read as
// the end of the text, so any range is safe.
int valid(std::string_view text, long bcol, long ecol);

// The beat track, read one value at a time from large blocks.
class BeatReader {
 public:
  explicit BeatReader(std::FILE* f);

  // False at the end of the track, or when it cannot be read (`failed`).
  bool next(float& value);
  long count() const { return count_; }  // values handed out so far
  bool failed() const { return failed_; }

 private:
  std::FILE* file_;
  std::unique_ptr<float[]> block_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  long count_ = 0;
  bool failed_ = false;
};

struct Converter {
  long bcol;
  long ecol;
  double rate;
  BeatReader* track;
  float current = 0;  // the value last read from the track
  long rejected = 0;
};

// Reads the track's first value as the current one.
Converter start_converter(long bcol, long ecol, double rate, BeatReader& track);

// The converted text of `line` (a whole line with its line end), or nothing
// if the line carries no readable stamp, which counts it as rejected.
std::optional<std::string> convert(Converter& c, const std::string& line);

}  // namespace beat
