#pragma once
// The text score of trackmake: one `length` line, breakpoint lines for any
// of the 17 control tracks of a project, bandwidth lines for the formants,
// and the `vowel`, `voice` and `tempo` lines that set several tracks at
// once or change the unit of time.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "beat/tempo_model.h"
#include "synth/track_source.h"
#include "synth/trackmake/vowels.h"

namespace trackmake {

constexpr std::size_t kTrackCount = synth::kTrackCount;
constexpr int kFormants = 5;

// Times are kept within this many seconds of 0 so that no difference of two
// times can overflow while interpolating.
constexpr double kTimeLimit = 1e12;

// A word longer than this is refused at once, so that a file without line
// ends (a device, a binary file) cannot grow one word without bound.
constexpr std::size_t kWordLimit = 4096;

struct Breakpoint {
  double time;  // seconds
  double value;
};

// A score as the tracks need it: times in seconds whatever unit the score
// used, and the vowel line turned into the formant tracks it sets.
struct Score {
  double length = 0;            // seconds
  std::size_t length_line = 0;  // line of the `length` line, for later messages
  // Breakpoints per track in load order; an empty list is a track the
  // score does not give.
  std::array<std::vector<Breakpoint>, kTrackCount> tracks;
  // Bandwidths in Hz of formants 1 to 5 (tracks Z1B ... Z5B, or a vowel
  // line); where given, the formant's radius track follows from them.
  std::array<std::vector<Breakpoint>, kFormants> bandwidths;
  bool vowels = false;  // the score has a vowel line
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
  enum class LineKind { kEmpty, kLength, kTrack, kBandwidth, kVowel, kVoice, kTempo };

  struct VowelPoint {
    double time;
    std::size_t vowel;
  };

  void take_char(char c);
  bool sharp_of_note() const;
  void end_word();
  void end_line();
  void fail(std::string what);
  void fail_at(std::size_t line, std::string what);
  void take_first_word();
  bool start_once(LineKind kind, std::size_t& line, std::string_view name);
  void take_word();
  void take_length(double value);
  void take_time(double value);
  void take_track_value();
  std::vector<Breakpoint>* breakpoints_of_line();
  void check_formant_sources();
  void convert_beats();
  void apply_vowels();

  Score score_;
  std::optional<ScoreError> error_;
  std::array<std::size_t, kTrackCount> track_lines_{};
  std::array<std::size_t, kFormants> bandwidth_lines_{};
  std::size_t vowel_line_ = 0;
  std::size_t voice_line_ = 0;
  std::size_t tempo_line_ = 0;
  std::vector<VowelPoint> vowels_;
  VoiceType voice_ = VoiceType::kMale;
  std::vector<beat::TempoPoint> tempo_;
  std::string length_text_;

  std::size_t line_ = 1;
  bool in_comment_ = false;
  bool seen_content_ = false;
  std::string word_;
  LineKind kind_ = LineKind::kEmpty;
  std::size_t index_ = 0;  // the track or formant of the line
  std::size_t words_on_line_ = 0;
  std::optional<double> pending_time_;
  std::string pending_time_text_;
  std::string last_time_text_;
  double last_time_ = 0;
};

std::variant<Score, ScoreError> parse_score(std::string_view text);

}  // namespace trackmake
