#include "synth/trackmake/score.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace trackmake {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A whole word as a number: decimal or exponent notation with an optional
// sign; anything else, even a trailing letter, is not a number.
struct Number {
  double value = 0;
  std::string problem;  // empty when the word is a finite number
};

Number read_number(const std::string& word) {
  Number n;
  const char* first = word.data();
  const char* last = word.data() + word.size();
  if (first != last && *first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, n.value, std::chars_format::general);
  if (first == last || (ec != std::errc() && ec != std::errc::result_out_of_range) ||
      end != last) {
    n.problem = "'" + word + "' is not a number";
  } else if (ec == std::errc::result_out_of_range) {
    n.problem = "'" + word + "' is out of range";
  } else if (!std::isfinite(n.value)) {
    n.problem = "'" + word + "' is not a finite number";
  }
  return n;
}

}  // namespace

std::optional<std::size_t> track_index(std::string_view extension) {
  for (std::size_t i = 0; i < kTrackCount; ++i) {
    if (kExtensions[i] == extension) return i;
  }
  return std::nullopt;
}

std::string describe(const ScoreError& error, std::string_view file) {
  return std::string(file) + ":" + std::to_string(error.line) + ": " + error.what;
}

void ScoreParser::feed(std::string_view chunk) {
  for (char c : chunk) {
    if (error_) return;
    take_char(c);
  }
}

void ScoreParser::take_char(char c) {
  if (c == '\0') {
    fail("NUL byte: this is not a text score");
    return;
  }
  if (c == '\n') {
    end_word();
    end_line();
    return;
  }
  seen_content_ = true;
  if (in_comment_) return;
  if (c == '#') {
    end_word();
    in_comment_ = true;
  } else if (is_blank(c)) {
    end_word();
  } else if (word_.size() == kWordLimit) {
    fail("word longer than " + std::to_string(kWordLimit) + " characters");
  } else {
    word_.push_back(c);
  }
}

void ScoreParser::fail(std::string what) {
  if (!error_) error_ = ScoreError{line_, std::move(what)};
}

void ScoreParser::end_word() {
  if (word_.empty() || error_) return;
  if (kind_ == LineKind::kEmpty) {
    take_first_word();
  } else {
    take_number();
  }
  word_.clear();
}

void ScoreParser::take_first_word() {
  if (word_ == "length") {
    if (score_.length_line != 0) {
      fail("length is given twice (first on line " + std::to_string(score_.length_line) + ")");
      return;
    }
    score_.length_line = line_;
    kind_ = LineKind::kLength;
    return;
  }
  const auto index = track_index(word_);
  if (!index) {
    fail("'" + word_ + "' is neither 'length' nor a track extension");
    return;
  }
  if (track_lines_[*index] != 0) {
    fail("track " + word_ + " is given twice (first on line " +
         std::to_string(track_lines_[*index]) + ")");
    return;
  }
  track_lines_[*index] = line_;
  track_ = *index;
  kind_ = LineKind::kTrack;
}

void ScoreParser::take_number() {
  const Number n = read_number(word_);
  if (!n.problem.empty()) {
    fail(n.problem);
    return;
  }
  ++numbers_on_line_;
  if (kind_ == LineKind::kLength) {
    if (numbers_on_line_ > 1) {
      fail("length takes exactly one number");
    } else if (n.value < 0) {
      fail("length '" + word_ + "' is negative");
    } else {
      score_.length = n.value;
    }
    return;
  }
  std::vector<Breakpoint>& points = score_.tracks[track_];
  if (!pending_time_) {
    if (std::fabs(n.value) > kTimeLimit) {
      fail("time '" + word_ + "' lies more than 1e12 seconds from 0");
    } else if (!points.empty() && !(n.value > points.back().time)) {
      fail("times must rise: '" + word_ + "' follows '" + last_time_text_ + "'");
    } else {
      pending_time_ = n.value;
      pending_time_text_ = word_;
    }
    return;
  }
  // Track values are stored as float; a value beyond its range would turn
  // into an infinity in the track.
  if (std::fabs(n.value) > double(std::numeric_limits<float>::max())) {
    fail("value '" + word_ + "' does not fit a float track");
    return;
  }
  points.push_back(Breakpoint{*pending_time_, n.value});
  last_time_text_ = pending_time_text_;
  pending_time_.reset();
}

void ScoreParser::end_line() {
  if (!error_ && kind_ == LineKind::kLength && numbers_on_line_ == 0) {
    fail("length takes exactly one number");
  }
  if (!error_ && kind_ == LineKind::kTrack) {
    const std::string_view ext = kExtensions[track_];
    if (numbers_on_line_ == 0) {
      fail("track " + std::string(ext) + " needs at least one time and value");
    } else if (pending_time_) {
      fail("track " + std::string(ext) + " has a time without a value");
    }
  }
  if (error_) return;
  ++line_;
  in_comment_ = false;
  seen_content_ = false;
  kind_ = LineKind::kEmpty;
  numbers_on_line_ = 0;
  pending_time_.reset();
}

std::variant<Score, ScoreError> ScoreParser::finish() {
  if (!error_) {
    end_word();
    if (seen_content_) end_line();
  }
  if (!error_ && score_.length_line == 0) {
    // The score ends without a length; name its last line.
    error_ = ScoreError{line_ > 1 ? line_ - 1 : 1, "the score has no 'length' line"};
  }
  if (error_) return *error_;
  return score_;
}

std::variant<Score, ScoreError> parse_score(std::string_view text) {
  ScoreParser parser;
  parser.feed(text);
  return parser.finish();
}

}  // namespace trackmake
