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

// The float that scanf's "%f" reads from the start of `text`, or nothing
// where it reads none: leading white space skipped, an optional sign, then
// the longest prefix that is a decimal or "0x" hexadecimal number (an
// exponent without digits is not part of it), "inf", "infinity" or "nan",
// in any case. Two of scanf's ways are kept as they are: "0x" followed by a
// point and no digit reads 0, and "inf" followed by a partial "inity" reads
// nothing, since scanf cannot give back what it consumed.
std::optional<float> scan_float(std::string_view text);  // stamp_format.cpp
std::optional<float> scan_float_plain(std::string_view text);  // scanf itself

// The characters of "%12.6lf" for `time`, appended to `out`.
void append_time(std::string& out, double time);  // stamp_format.cpp
void append_time_plain(std::string& out, double time);  // printf itself

// The beat track, read in large blocks.
class BeatReader {
 public:
  explicit BeatReader(std::FILE* f);

  // Reads the next value into `value`; false at the end of the track, or
  // when it cannot be read (`failed`).
  bool next(float& value);

  // Reads on while `value` is below `stamp`, as the search for one stamp
  // does, until the end of the track.
  void seek(float& value, float stamp);

  long count() const { return before_ + long(pos_); }  // values handed out so far
  bool failed() const { return failed_; }

 private:
  bool refill();

  std::FILE* file_;
  std::unique_ptr<float[]> block_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  long before_ = 0;  // values of the blocks before this one
  bool failed_ = false;
};

// How stamps are read and times written: the pair stampconv uses, or their
// plain twins.
struct StampFormat {
  std::optional<float> (*read)(std::string_view text);
  void (*write)(std::string& out, double time);
};
inline constexpr StampFormat kStampFormat{scan_float, append_time};
inline constexpr StampFormat kPlainStampFormat{scan_float_plain, append_time_plain};

struct Converter {
  long bcol;
  long ecol;
  double rate;
  BeatReader* track;
  StampFormat format;
  float current = 0;  // the value last read from the track
  long rejected = 0;
};

// Reads the track's first value as the current one.
Converter start_converter(long bcol, long ecol, double rate, BeatReader& track,
                          const StampFormat& format = kStampFormat);

// Appends the converted text of `line` (a whole line with its line end) to
// `out`; false if the line carries no readable stamp, which counts it as
// rejected and appends nothing.
bool convert(Converter& c, std::string_view line, std::string& out);

}  // namespace beat
