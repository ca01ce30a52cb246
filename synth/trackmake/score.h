#pragma once
// The text score of trackmake: one `length` line, breakpoint lines for any
// of the 17 control tracks of a project, bandwidth lines for the formants,
// the `vowel`, `voice` and `tempo` lines that set several tracks at once
// or change the unit of time, and the `level`, `breath` and `literal`
// lines of the singer's tracks.

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "beat/tempo_model.h"
#include "common/program.h"
#include "synth/track_source.h"
#include "synth/trackmake/lyrics.h"
#include "synth/trackmake/vowels.h"

namespace trackmake {

constexpr std::size_t kTrackCount = synth::kTrackCount;
constexpr int kFormants = 5;

// Times are kept within this many seconds of 0 so that no difference of two
// times can overflow while interpolating.
constexpr double kTimeLimit = 1e12;

// The most changes a line of a sung score may make within any 80 ms (the
// singer's glide, kGlide): bends of a track, vowels, syllables. Closer ones
// hold detail the glide smooths away, and the work of gliding grows with
// their crowding.
constexpr std::size_t kMostPointsPerGlide = 64;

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
  bool vowels = false;  // the score sings the table's vowels (a vowel or lyrics line)
  // What the score holds that is likely not what was meant, as the
  // programs print it ("Warning: <file>:<line>: <what>").
  std::vector<std::string> warnings;
  // The score keeps the tracks exactly as it gives them and their plain
  // defaults, without the singer's (a `literal` line).
  bool literal = false;
  // The level line: dB above or below the singer's even level.
  std::vector<Breakpoint> level;
  // The breath line: larynth_air's noise, its rms in per cent of the voice's.
  std::vector<Breakpoint> breath;
  std::size_t breath_line = 0;
  // Lyrics: dB added to the voice's level where consonants sound, and the
  // noise of their frication and bursts (its amplitude against the
  // vowel's and the resonances that shape it), none where no consonant
  // has noise.
  std::vector<Breakpoint> level_offsets;
  bool lyrics = false;  // the formants are the lyrics', with their own edges
  // Lyrics: the vowels' formants and bandwidths alone, which the singer's
  // even level is reckoned from.
  std::array<std::vector<Breakpoint>, kFormants> vowel_formants, vowel_bandwidths;
  struct ConsonantNoise {
    std::vector<Breakpoint> noise;
    std::array<std::vector<Breakpoint>, kFormants> formants, bandwidths;
  };
  std::optional<ConsonantNoise> consonant_noise;
};

// The refusal of a malformed score: "<file>:<line>: <what>".
program::Refusal score_refusal(int status, std::string_view file, std::size_t line, std::string_view what);

// Reads a score as it arrives, in chunks of any size. Each line is split
// into words; its first word picks the handler that reads the others once
// the line ends (a first word that names no line is refused at once, so a
// file that is no score is not held). The first fault is thrown as the
// refusal (with `status`) that names `file` and the line; the parser takes
// no input after it.
class ScoreParser {
 public:
  ScoreParser(std::string file, int status) : file_(std::move(file)), status_(status) {}

  void feed(std::string_view chunk);
  // Ends the score and answers it.
  Score finish();

 private:
  struct Line;
  using Handler = void (ScoreParser::*)(const Line&);

  // The line being read. A line cut short by a fault within it (a NUL
  // byte, a word too long) has its words read as far as they go, so that
  // the first fault in the text is the one refused.
  struct Line {
    Handler handle = nullptr;                   // none while the first word is unread
    std::string name{};                         // "length", "track N", ... in messages
    std::vector<Breakpoint>* points = nullptr;  // of a track or bandwidth line
    bool notes = false;                         // the pitch track: note names are values
    std::vector<std::string> words{};           // those after the first
    bool whole = true;
    double lowest = 0, highest = 0;             // of a level or breath line's values
    std::string unit{};
  };

  void take_char(char c);
  void take_start();
  bool sharp_of_note() const;
  void end_word();
  void end_line();
  [[noreturn]] void cut(std::string_view what);
  [[noreturn]] void fail(std::string_view what) const;
  [[noreturn]] void fail_at(std::size_t line, std::string_view what) const;

  void start_line(const std::string& word);
  void length_line(const Line& line);
  void voice_line(const Line& line);
  void breakpoints_line(const Line& line);
  void vowel_line(const Line& line);
  void tempo_line(const Line& line);
  void lyrics_line(const Line& line);
  void literal_line(const Line& line);
  void ranged_line(const Line& line);
  void warn_of_tempo(double tempo);
  void read_pairs(const Line& line, std::string_view first, std::string_view second, bool beats,
                  const std::function<void(double, const std::string&)>& take);
  double number(const std::string& word) const;
  double track_value(const std::string& word, bool notes) const;

  std::size_t first_line(std::string_view keyword) const;
  void check_formant_sources() const;
  void check_singer_lines() const;
  void check_crowding() const;
  void check_crowded_line(std::string_view keyword, const std::string& name, std::vector<double> times) const;
  void convert_beats();
  void apply_vowels();
  void apply_lyrics();

  struct VowelPoint {
    double time;
    std::size_t vowel;
  };

  std::string file_;
  int status_;
  Score score_;
  // The line of each line's first word, which may stand only once.
  std::map<std::string, std::size_t, std::less<>> first_lines_;
  std::vector<VowelPoint> vowels_;
  std::vector<LyricPoint> lyrics_;
  VoiceType voice_ = VoiceType::kMale;
  std::vector<beat::TempoPoint> tempo_;
  std::string length_text_;

  std::size_t number_ = 1;  // of the line being read
  Line line_;
  std::string word_;
  bool in_comment_ = false;
  // The first bytes, held until they are known not to be a byte order mark.
  bool at_start_ = true;
  std::string start_;
  bool seen_content_ = false;
};

// The score in `text`, as a parser refuses or answers it.
Score parse_score(std::string_view text, const std::string& file, int status);

}  // namespace trackmake
