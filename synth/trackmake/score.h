#pragma once
// The text score of trackmake: one `length` line and breakpoint lines for
// any of the 17 control tracks of a project.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace trackmake {

constexpr std::size_t kTrackCount = 17;

// The control tracks in the order the generator loads them.
constexpr std::array<std::string_view, kTrackCount> kExtensions = {
    "N",   "A",   "FM",  "AM",  "ZM",  "E",   "LF",  "Z1R", "Z1F",
    "Z2R", "Z2F", "Z3R", "Z3F", "Z4R", "Z4F", "Z5R", "Z5F"};

std::optional<std::size_t> track_index(std::string_view extension);

// Times are kept within this many seconds of 0 so that no difference of two
// times can overflow while interpolating.
constexpr double kTimeLimit = 1e12;

// A word longer than this is refused at once, so that a file without line
// ends (a device, a binary file) cannot grow one word without bound.
constexpr std::size_t kWordLimit = 4096;

struct Breakpoint {
  double time;
  double value;
};

struct Score {
  double length = 0;            // seconds
  std::size_t length_line = 0;  // line of the `length` line, for later messages
  // Breakpoints per track in load order; an empty list is a track the
  // score does not give.
  std::array<std::vector<Breakpoint>, kTrackCount> tracks;
};

struct ScoreError {
  std::size_t line;
  std::string what;
};

// "<file>:<line>: <what>", the one line printed for a refused score.
std::string describe(const ScoreError& error, std::string_view file);

// Reads a score as it arrives, in chunks of any size, so that a line of any
// length is read without holding more than one word of it. After the first
// error it ignores further input.
class ScoreParser {
 public:
  void feed(std::string_view chunk);
  // Ends the score; answers the score or the first error.
  std::variant<Score, ScoreError> finish();
  bool failed() const { return error_.has_value(); }

 private:
  enum class LineKind { kEmpty, kLength, kTrack };

  void take_char(char c);
  void end_word();
  void end_line();
  void fail(std::string what);
  void take_first_word();
  void take_number();

  Score score_;
  std::optional<ScoreError> error_;
  std::array<std::size_t, kTrackCount> track_lines_{};
  std::size_t line_ = 1;
  bool in_comment_ = false;
  bool seen_content_ = false;
  std::string word_;
  LineKind kind_ = LineKind::kEmpty;
  std::size_t track_ = 0;
  std::size_t numbers_on_line_ = 0;
  std::optional<double> pending_time_;
  std::string pending_time_text_;
  std::string last_time_text_;
};

std::variant<Score, ScoreError> parse_score(std::string_view text);

}  // namespace trackmake
