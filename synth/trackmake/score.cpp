/*
 * Turns score text into breakpoints per track with a state machine that takes one character at a
 * time, so chunks may be cut anywhere, even inside a word. The first word of a line sets its kind,
 * later words pair up through pending_time_, and end_line checks the line and resets for the next.
 * The first error stops the parsing and is the one reported. What depends on the whole score waits
 * for finish: competing formant sources, beats to seconds, then vowels. Feed as often as needed,
 * then call finish once, as it moves the score out.
 */
#include "synth/trackmake/score.h"

#include "common/text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "synth/trackmake/notes.h"

namespace trackmake {

namespace {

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
  // std::from_chars accepts a minus sign but no plus, so a leading plus is stepped over. A lone
  // "+" leaves nothing to read and is refused below.
  if (first != last && *first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, n.value, std::chars_format::general);
  // Out of range is let through here only if the whole word was used: "1e999" is out of range,
  // "1e999x" is not a number.
  if (first == last || (ec != std::errc() && ec != std::errc::result_out_of_range) ||
      end != last) {
    n.problem = "'" + word + "' is not a number";
  } else if (ec == std::errc::result_out_of_range) {
    // from_chars leaves n.value unchanged in this case, so callers must look at problem before
    // they use value.
    n.problem = "'" + word + "' is out of range";
  } else if (!std::isfinite(n.value)) {
    // from_chars also reads "inf" and "nan", which must not reach a track.
    n.problem = "'" + word + "' is not a finite number";
  }
  return n;
}

std::optional<std::size_t> track_index(std::string_view extension) {
  const auto& names = synth::track_extensions();
  for (std::size_t i = 0; i < kTrackCount; ++i) {
    if (names[i] == extension) return i;
  }
  return std::nullopt;
}

// "Z1B" ... "Z5B": formant 0 to 4.
std::optional<std::size_t> bandwidth_index(std::string_view word) {
  if (word.size() != 3 || word[0] != 'Z' || word[2] != 'B' || word[1] < '1' || word[1] > '5') {
    return std::nullopt;
  }
  return std::size_t(word[1] - '1');
}

// The reverse of bandwidth_index: formant 2 gives "Z3B".
std::string bandwidth_name(std::size_t formant) {
  std::string name = "Z1B";
  name[1] = char('1' + formant);
  return name;
}

std::string vowel_list() {
  std::string list;
  for (std::string_view name : kVowelNames) {
    if (!list.empty()) list.push_back(' ');
    list.append(name);
  }
  return list;
}

std::string line_text(std::size_t line) { return std::to_string(line); }

}  // namespace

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
  // Tested before the comment check, so a NUL is refused inside comments too.
  if (c == '\0') {
    fail("NUL byte: this is not a text score");
    return;
  }
  if (c == '\n') {
    // The newline also ends the last word, which has to be counted before end_line judges the
    // line.
    end_word();
    end_line();
    return;
  }
  // Blanks and comments count as content too. finish uses this to tell an unterminated last line
  // from the empty rest after a final newline.
  seen_content_ = true;
  if (in_comment_) return;
  if (c == '#' && !sharp_of_note()) {
    end_word();
    in_comment_ = true;
  } else if (text::is_blank(c)) {
    end_word();
  } else if (word_.size() == kWordLimit) {
    // Keeps input without blanks from growing word_ without limit. A word of exactly kWordLimit
    // characters still passes.
    fail("word longer than " + std::to_string(kWordLimit) + " characters");
  } else {
    word_.push_back(c);
  }
}

// A note name's sharp ("C#4") is no comment: where a pitch value is due
// and the word so far is a note letter.
bool ScoreParser::sharp_of_note() const {
  // In "N 0 C#4" the '#' arrives with a time pending and "C" as the word, so it is kept. In "N 0
  // 60#x" the word is "60", and a comment starts.
  return kind_ == LineKind::kTrack && index_ == synth::kN && pending_time_.has_value() &&
         word_.size() == 1 && word_[0] >= 'A' && word_[0] <= 'G';
}

void ScoreParser::fail(std::string what) { fail_at(line_, std::move(what)); }

void ScoreParser::fail_at(std::size_t line, std::string what) {
  // Later calls change nothing, so callers may report a follow-on problem without hiding the
  // first.
  if (!error_) error_ = ScoreError{line, std::move(what)};
}

void ScoreParser::end_word() {
  // Runs of blanks end here with an empty word, so they never count as words.
  if (word_.empty() || error_) return;
  if (kind_ == LineKind::kEmpty) {
    take_first_word();
  } else {
    take_word();
  }
  word_.clear();
}

// Starts a line of a kind the score may hold once.
bool ScoreParser::start_once(LineKind kind, std::size_t& line, std::string_view name) {
  // `line` is the slot for this kind of line: 0 until one is seen, then its line number, which the
  // later checks in finish compare.
  if (line != 0) {
    fail(std::string(name) + " is given twice (first on line " + line_text(line) + ")");
    return false;
  }
  line = line_;
  kind_ = kind;
  return true;
}

void ScoreParser::take_first_word() {
  if (word_ == "length") {
    start_once(LineKind::kLength, score_.length_line, "length");
    return;
  }
  if (word_ == "vowel") {
    start_once(LineKind::kVowel, vowel_line_, "vowel");
    return;
  }
  if (word_ == "voice") {
    start_once(LineKind::kVoice, voice_line_, "voice");
    return;
  }
  if (word_ == "tempo") {
    start_once(LineKind::kTempo, tempo_line_, "tempo");
    return;
  }
  if (const auto formant = bandwidth_index(word_)) {
    // index_ holds a formant from 0 to 4 on a bandwidth line but a track index on a track line;
    // kind_ tells which.
    index_ = *formant;
    start_once(LineKind::kBandwidth, bandwidth_lines_[*formant], "track " + word_);
    return;
  }
  const auto index = track_index(word_);
  if (!index) {
    fail("'" + word_ + "' is neither 'length' nor a track extension");
    return;
  }
  index_ = *index;
  start_once(LineKind::kTrack, track_lines_[*index], "track " + word_);
}

void ScoreParser::take_word() {
  // Counts the words after the one that named the line.
  ++words_on_line_;
  if (kind_ == LineKind::kVoice) {
    const auto voice = voice_type(word_);
    if (!voice || words_on_line_ > 1) {
      fail("voice takes one of male, female, child");
    } else {
      voice_ = *voice;
    }
    return;
  }
  // The pending time decides a word's role: without one the word is a time, with one it completes
  // the pair. Vowels and track values branch off before read_number because they may be names.
  const bool second_of_pair = pending_time_.has_value();
  if (second_of_pair && kind_ == LineKind::kVowel) {
    const auto vowel = vowel_index(word_);
    if (!vowel) {
      fail("'" + word_ + "' is not a vowel: one of " + vowel_list());
      return;
    }
    // Kept aside until finish, because the voice line that decides the formants may still follow.
    vowels_.push_back(VowelPoint{*pending_time_, *vowel});
    last_time_text_ = pending_time_text_;
    pending_time_.reset();
    return;
  }
  if (second_of_pair && kind_ == LineKind::kTrack) {
    take_track_value();
    return;
  }
  const Number n = read_number(word_);
  if (!n.problem.empty()) {
    fail(n.problem);
  } else if (kind_ == LineKind::kLength) {
    take_length(n.value);
  } else if (!second_of_pair) {
    take_time(n.value);
  } else if (kind_ == LineKind::kTempo) {
    // The points are checked together by beat::check once the line ends.
    tempo_.push_back(beat::TempoPoint{*pending_time_, n.value});
    pending_time_.reset();
  } else if (std::fabs(n.value) > double(std::numeric_limits<float>::max())) {
    fail("value '" + word_ + "' does not fit a float track");
  } else {
    breakpoints_of_line()->push_back(Breakpoint{*pending_time_, n.value});
    last_time_text_ = pending_time_text_;
    pending_time_.reset();
  }
}

void ScoreParser::take_length(double value) {
  if (words_on_line_ > 1) {
    fail("length takes exactly one number");
  } else if (value < 0) {
    fail("length '" + word_ + "' is negative");
  } else {
    score_.length = value;
    // convert_beats may still refuse the length, and its message quotes the word as written.
    length_text_ = word_;
  }
}

// The first word of a pair: a time (a beat position on the tempo line).
void ScoreParser::take_time(double value) {
  const bool first_on_line = words_on_line_ == 1;
  // Beats skip the limit and the order test below, which apply to the other lines of pairs.
  if (kind_ == LineKind::kTempo) {
    pending_time_ = value;
    return;
  }
  if (std::fabs(value) > kTimeLimit) {
    fail("time '" + word_ + "' lies more than 1e12 seconds from 0");
  } else if (!first_on_line && !(value > last_time_)) {
    // Equal times are refused as well. The first time on a line is exempt, since last_time_ may
    // still come from an earlier line.
    fail("times must rise: '" + word_ + "' follows '" + last_time_text_ + "'");
  } else {
    pending_time_ = value;
    pending_time_text_ = word_;
    last_time_ = value;
  }
}

// A value of a control track; the pitch track also takes note names.
void ScoreParser::take_track_value() {
  std::optional<double> value;
  // Note names come first: "A4" gives 69. A word such as "69" is no note name and falls through to
  // read_number.
  if (index_ == synth::kN) value = note_number(word_);
  if (!value) {
    const Number n = read_number(word_);
    if (!n.problem.empty()) {
      fail(n.problem);
      return;
    }
    value = n.value;
  }
  // Track values are stored as float; a value beyond its range would turn
  // into an infinity in the track.
  if (std::fabs(*value) > double(std::numeric_limits<float>::max())) {
    fail("value '" + word_ + "' does not fit a float track");
    return;
  }
  score_.tracks[index_].push_back(Breakpoint{*pending_time_, *value});
  last_time_text_ = pending_time_text_;
  pending_time_.reset();
}

std::vector<Breakpoint>* ScoreParser::breakpoints_of_line() {
  return kind_ == LineKind::kTrack ? &score_.tracks[index_] : &score_.bandwidths[index_];
}

void ScoreParser::end_line() {
  if (!error_) {
    const bool none = words_on_line_ == 0;
    // A line of pairs needs at least one, and whole ones.
    auto pairs = [&](const std::string& needs, const std::string& odd) {
      if (none) {
        fail(needs);
      } else if (pending_time_) {
        // An odd word is left over: "A 0 -6 1" ends with time 1 pending.
        fail(odd);
      }
    };
    switch (kind_) {
      case LineKind::kEmpty:
        break;
      case LineKind::kLength:
        if (none) fail("length takes exactly one number");
        break;
      case LineKind::kVoice:
        if (none) fail("voice takes one of male, female, child");
        break;
      case LineKind::kTrack:
      case LineKind::kBandwidth: {
        const std::string ext = kind_ == LineKind::kTrack
                                    ? synth::track_extensions()[index_]
                                    : bandwidth_name(index_);
        pairs("track " + ext + " needs at least one time and value",
              "track " + ext + " has a time without a value");
        break;
      }
      case LineKind::kVowel:
        pairs("vowel needs at least one time and vowel", "vowel has a time without a vowel");
        break;
      case LineKind::kTempo:
        pairs("tempo needs at least one beat and tempo", "tempo has a beat without a tempo");
        // Runs after pairs, whose complaint stands if both find something. The index counts from
        // 0, the message from 1.
        if (const auto fault = beat::check(tempo_); fault && !none) {
          fail("tempo point " + std::to_string(fault->index + 1) + ": " + fault->what);
        }
        break;
    }
  }
  if (error_) return;
  ++line_;
  in_comment_ = false;
  seen_content_ = false;
  kind_ = LineKind::kEmpty;
  words_on_line_ = 0;
  pending_time_.reset();
}

// A formant takes its frequency and its radius from one source each: the
// vowel line, or its own tracks, and a radius either as such or as a
// bandwidth. Of two sources the later line is refused.
void ScoreParser::check_formant_sources() {
  struct Source {
    std::size_t line;
    std::string name;
  };
  std::optional<ScoreError> first;
  auto clash = [&first](const Source& a, const Source& b, int formant) {
    if (a.line == 0 || b.line == 0) return;
    const Source& later = a.line > b.line ? a : b;
    const Source& earlier = a.line > b.line ? b : a;
    if (first && first->line <= later.line) return;
    first = ScoreError{later.line, later.name + " sets formant " + std::to_string(formant) +
                                       ", which " + earlier.name + " on line " +
                                       line_text(earlier.line) + " sets already"};
  };
  const auto& names = synth::track_extensions();
  const Source vowel{vowel_line_, "the vowel line"};
  for (int k = 1; k <= kFormants; ++k) {
    const Source f{track_lines_[synth::zf_index(k)], "track " + names[synth::zf_index(k)]};
    const Source r{track_lines_[synth::zr_index(k)], "track " + names[synth::zr_index(k)]};
    const Source b{bandwidth_lines_[k - 1], "track " + bandwidth_name(std::size_t(k - 1))};
    // A vowel sets both frequency and bandwidth, so it clashes with all three tracks. A frequency
    // track goes with either a radius or a bandwidth track.
    clash(f, vowel, k);
    clash(r, vowel, k);
    clash(b, vowel, k);
    clash(b, r, k);
  }
  if (first) fail_at(first->line, first->what);
}

// After a tempo line, times and the length are beat positions: each becomes
// the time in seconds at which the tempo reaches it.
void ScoreParser::convert_beats() {
  if (tempo_line_ == 0) return;
  const beat::TempoModel tempo(tempo_);
  const double length = tempo.seconds(score_.length);
  // Written as a negation so that NaN is refused too. A length of 0 or more beats can still turn
  // negative here.
  if (!(length >= 0)) {
    fail_at(score_.length_line,
            "length '" + length_text_ + "' lies before the first beat of the tempo line");
    return;
  }
  score_.length = length;
  bool in_range = true;
  auto convert = [&](double& time) {
    time = tempo.seconds(time);
    // take_time checked the limit on beats; the seconds can exceed it at a slow tempo, so it is
    // tested again. The error names the tempo line.
    in_range = in_range && std::fabs(time) <= kTimeLimit;
  };
  for (auto& track : score_.tracks)
    for (Breakpoint& p : track) convert(p.time);
  for (auto& track : score_.bandwidths)
    for (Breakpoint& p : track) convert(p.time);
  for (VowelPoint& p : vowels_) convert(p.time);
  if (!in_range) fail_at(tempo_line_, "at this tempo a time lies more than 1e12 seconds from 0");
}

// Each vowel point adds one breakpoint to five frequency tracks and five bandwidth lists.
// check_formant_sources has made sure these were empty, so times stay in the order of the vowel
// line.
void ScoreParser::apply_vowels() {
  score_.vowels = vowel_line_ != 0;
  for (const VowelPoint& p : vowels_) {
    const Formants formants = vowel_formants(p.vowel, voice_);
    for (int k = 1; k <= kFormants; ++k) {
      score_.tracks[synth::zf_index(k)].push_back(
          Breakpoint{p.time, formants.frequency[std::size_t(k - 1)]});
      score_.bandwidths[std::size_t(k - 1)].push_back(
          Breakpoint{p.time, formants.bandwidth[std::size_t(k - 1)]});
    }
  }
}

std::variant<Score, ScoreError> ScoreParser::finish() {
  if (!error_) {
    end_word();
    // Closes a last line that has no newline. Closing again after a final newline would push line_
    // one too far for the message below.
    if (seen_content_) end_line();
  }
  if (!error_ && score_.length_line == 0) {
    // The score ends without a length; name its last line.
    error_ = ScoreError{line_ > 1 ? line_ - 1 : 1, "the score has no 'length' line"};
  }
  if (!error_) check_formant_sources();
  if (!error_) convert_beats();
  if (error_) return *error_;
  apply_vowels();
  return std::move(score_);
}

std::variant<Score, ScoreError> parse_score(std::string_view text) {
  ScoreParser parser;
  parser.feed(text);
  return parser.finish();
}

}  // namespace trackmake
