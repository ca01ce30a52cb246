#include "synth/trackmake/score.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>
#include <tuple>

#include "common/numbers.h"
#include "common/report.h"
#include "common/text.h"
#include "synth/trackmake/consonants.h"
#include "synth/trackmake/notes.h"
#include "synth/trackmake/singer.h"

namespace trackmake {

namespace {

// num::decimal refuses a number beyond the range of double as it refuses
// any other word; the score names the fault.
bool beyond_double(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  double v = 0;
  const char* last = word.data() + word.size();
  const auto [end, ec] = std::from_chars(word.data(), last, v, std::chars_format::general);
  return ec == std::errc::result_out_of_range && end == last;
}

// Two pairs of a line whose second words are `second`s (values within
// 0 to 10 where the line's values have a range).
std::string pairs_example(std::string_view second, bool ranged) {
  if (second == "syllable") return "0 hel- 1.5 lo";
  if (second == "vowel") return "0 a 1.5 i";
  if (second == "tempo") return "0 2 8 1.5";
  return ranged ? "0 0 1.5 10" : "0 1 1.5 2";
}

std::string quoted(std::string_view word) {
  std::string text(1, '\'');
  text.append(word).push_back('\'');
  return text;
}

std::string vowel_list() {
  std::string list;
  for (std::string_view name : kVowelNames) {
    if (!list.empty()) list.push_back(' ');
    list.append(name);
  }
  return list;
}

}  // namespace

program::Refusal score_refusal(int status, std::string_view file, std::size_t line, std::string_view what) {
  return program::Refusal(status, std::string(file) + ":" + std::to_string(line) + ": " + std::string(what));
}

void ScoreParser::fail(std::string_view what) const { fail_at(number_, what); }

void ScoreParser::fail_at(std::size_t line, std::string_view what) const {
  throw score_refusal(status_, file_, line, what);
}

// --- Words and lines -------------------------------------------------------

void ScoreParser::feed(std::string_view chunk) {
  for (char c : chunk) {
    if (!at_start_) {
      take_char(c);
      continue;
    }
    start_ += c;
    if (start_ == text::kByteOrderMark.substr(0, start_.size()) && start_.size() < text::kByteOrderMark.size()) continue;
    at_start_ = false;
    if (start_ != text::kByteOrderMark) take_start();
  }
}

void ScoreParser::take_start() {
  const std::string start = std::move(start_);
  for (char c : start) take_char(c);
}

void ScoreParser::take_char(char c) {
  if (c == '\0') cut("NUL byte: this is not a text score");
  if (c == '\n') {
    end_word();
    end_line();
    return;
  }
  seen_content_ = true;
  if (in_comment_) return;
  if (c == '#' && !sharp_of_note()) {
    end_word();
    in_comment_ = true;
  } else if (text::is_blank(c)) {
    end_word();
  } else if (word_.size() == kWordLimit) {
    cut("word longer than " + std::to_string(kWordLimit) + " characters");
  } else {
    word_.push_back(c);
  }
}

// A note name's sharp ("C#4") is no comment: where a pitch value is due
// and the word so far is a note letter.
bool ScoreParser::sharp_of_note() const {
  return line_.notes && line_.words.size() % 2 == 1 && sharp_may_follow(word_);
}

void ScoreParser::end_word() {
  if (word_.empty()) return;
  if (line_.handle == nullptr) {
    start_line(word_);
  } else {
    line_.words.push_back(word_);
  }
  word_.clear();
}

void ScoreParser::end_line() {
  if (line_.handle != nullptr) (this->*line_.handle)(line_);
  ++number_;
  in_comment_ = false;
  seen_content_ = false;
  line_ = Line{};
}

void ScoreParser::cut(std::string_view what) {
  line_.whole = false;
  if (line_.handle != nullptr) (this->*line_.handle)(line_);
  fail(what);
}

// The handler of a line's first word; a line of each first word stands once.
void ScoreParser::start_line(const std::string& word) {
  static constexpr struct {
    std::string_view word;
    Handler handle;
  } kLines[] = {
      {"length", &ScoreParser::length_line},
      {"vowel", &ScoreParser::vowel_line},
      {"voice", &ScoreParser::voice_line},
      {"tempo", &ScoreParser::tempo_line},
      {"lyrics", &ScoreParser::lyrics_line},
      {"literal", &ScoreParser::literal_line},
  };
  for (const auto& line : kLines) {
    if (line.word == word) line_ = Line{.handle = line.handle, .name = word};
  }
  if (word == "level") {
    line_ = Line{.handle = &ScoreParser::ranged_line, .name = word, .points = &score_.level,
                 .lowest = kLowestLevel, .highest = kHighestLevel, .unit = " dB"};
  }
  if (word == "breath") {
    line_ = Line{.handle = &ScoreParser::ranged_line, .name = word, .points = &score_.breath,
                 .lowest = 0, .highest = kMostBreath, .unit = " per cent"};
  }
  for (std::size_t t = 0; t < kTrackCount; ++t) {
    const synth::ControlTrack& track = synth::kControlTracks[t];
    if (track.extension == word) {
      line_ = Line{.handle = &ScoreParser::breakpoints_line,
                   .name = "track " + word,
                   .points = &score_.tracks[t],
                   .notes = track.kind == synth::TrackKind::kPitch};
    } else if (track.bandwidths == word) {
      line_ = Line{.handle = &ScoreParser::breakpoints_line,
                   .name = "track " + word,
                   .points = &score_.bandwidths[std::size_t(track.formant - 1)]};
    }
  }
  if (line_.handle == nullptr) fail(quoted(word) + " is neither 'length' nor a track extension");
  if (const std::size_t first = first_line(word); first != 0) {
    fail(line_.name + " is given twice (first on line " + std::to_string(first) + ")");
  }
  first_lines_.emplace(word, number_);
}

std::size_t ScoreParser::first_line(std::string_view keyword) const {
  const auto found = first_lines_.find(keyword);
  return found == first_lines_.end() ? 0 : found->second;
}

// --- The line handlers -----------------------------------------------------

void ScoreParser::length_line(const Line& line) {
  for (std::size_t i = 0; i < line.words.size(); ++i) {
    const std::string& word = line.words[i];
    const double length = number(word);
    if (i > 0) fail("length takes exactly one number");
    if (length < 0) fail("length " + quoted(word) + " is negative");
    score_.length = length;
    length_text_ = word;
  }
  if (line.whole && line.words.empty()) fail("length takes exactly one number");
}

void ScoreParser::voice_line(const Line& line) {
  if (!line.whole && line.words.empty()) return;
  const auto voice = line.words.size() == 1 ? voice_type(line.words[0]) : std::nullopt;
  if (!voice) fail("voice takes one of male, female, child");
  voice_ = *voice;
}

void ScoreParser::breakpoints_line(const Line& line) {
  read_pairs(line, "time", "value", false, [&](double time, const std::string& word) {
    line.points->push_back(Breakpoint{time, track_value(word, line.notes)});
  });
}

void ScoreParser::vowel_line(const Line& line) {
  read_pairs(line, "time", "vowel", false, [&](double time, const std::string& word) {
    const auto vowel = vowel_index(word);
    if (!vowel) fail(quoted(word) + " is not a vowel: one of " + vowel_list());
    vowels_.push_back(VowelPoint{time, *vowel});
  });
}

void ScoreParser::tempo_line(const Line& line) {
  read_pairs(line, "beat", "tempo", true, [&](double beat, const std::string& word) {
    tempo_.push_back(beat::TempoPoint{beat, number(word)});
    warn_of_tempo(tempo_.back().tempo);
  });
  if (const auto fault = beat::check(tempo_); fault && line.whole) {
    fail("tempo point " + std::to_string(fault->index + 1) + ": " + fault->what);
  }
}

void ScoreParser::lyrics_line(const Line& line) {
  read_pairs(line, "time", "syllable", false,
             [&](double time, const std::string& word) { lyrics_.push_back(LyricPoint{time, word}); });
}

void ScoreParser::literal_line(const Line& line) {
  if (!line.words.empty()) fail("literal takes no words");
  score_.literal = true;
}

// The level and breath lines: a track of values within a range.
void ScoreParser::ranged_line(const Line& line) {
  read_pairs(line, "time", "value", false, [&](double time, const std::string& word) {
    const double value = number(word);
    if (!(value >= line.lowest && value <= line.highest)) {
      fail(line.name + " " + quoted(word) + " lies outside " + report::format("%g to %g", line.lowest, line.highest) +
           line.unit);
    }
    line.points->push_back(Breakpoint{time, value});
  });
}

// Beats a second as the tempo line takes them: a musical tempo is a few,
// and one too high is most likely a tempo in beats a minute.
void ScoreParser::warn_of_tempo(double tempo) {
  if (beat::looks_per_minute(tempo))
    score_.warnings.push_back("Warning: " + file_ + ":" + std::to_string(number_) + ": " + beat::per_minute_words(tempo));
}

// The pairs of a line, in order: the first word of each a time in seconds
// within kTimeLimit, rising along the line (on the tempo line, `beats`, a
// beat position), the second word taken by `take` with its time.
void ScoreParser::read_pairs(const Line& line, std::string_view first, std::string_view second, bool beats,
                             const std::function<void(double, const std::string&)>& take) {
  const std::vector<std::string>& words = line.words;
  double previous = 0;
  for (std::size_t i = 0; i < words.size(); i += 2) {
    // A word where a time belongs is most often a pair out of step, as in
    // "lyrics 0 hel- lo": say how the line pairs its words.
    if (!num::decimal(words[i]) && !words[i].starts_with("+-") && !beyond_double(words[i])) {
      fail(quoted(words[i]) + " is not a number: " + line.name + " takes pairs of a " + std::string(first) + " and a " +
           std::string(second) + ", the " + std::string(first) + " first, as in '" +
           line.name.substr(line.name.rfind(' ') + 1) + " " + (line.notes ? "0 C4 1.5 D4" : pairs_example(second, line.highest > line.lowest)) +
           "'");
    }
    const double time = number(words[i]);
    if (!beats && std::fabs(time) > kTimeLimit) {
      fail("time " + quoted(words[i]) + " lies more than 1e12 seconds from 0");
    }
    if (!beats && i > 0 && !(time > previous)) {
      fail("times must rise: " + quoted(words[i]) + " follows " + quoted(words[i - 2]));
    }
    previous = time;
    if (i + 1 < words.size()) take(time, words[i + 1]);
  }
  if (!line.whole) return;
  if (words.empty()) fail(line.name + " needs at least one " + std::string(first) + " and " + std::string(second));
  if (words.size() % 2 != 0) fail(line.name + " has a " + std::string(first) + " without a " + std::string(second));
}

// A whole word as a number: decimal or exponent notation with one optional
// sign; anything else, even a trailing letter, is refused.
double ScoreParser::number(const std::string& word) const {
  std::optional<double> v = num::decimal(word);
  if (!v && word.starts_with("+-")) {
    v = num::decimal(std::string_view(word).substr(1));
    if (v && std::isfinite(*v)) {
      fail(quoted(word) + " is not a number: a number takes one sign, as in " + quoted(word.substr(1)));
    }
  }
  if (!v) fail(quoted(word) + (beyond_double(word) ? " is out of range" : " is not a number"));
  if (!std::isfinite(*v)) fail(quoted(word) + " is not a finite number");
  return *v;
}

// A value of a control track; the pitch track also takes note names.
double ScoreParser::track_value(const std::string& word, bool notes) const {
  const std::optional<double> note = notes ? note_number(word) : std::nullopt;
  if (notes && !note && looks_like_note(word) && !num::decimal(word))
    fail(quoted(word) + " is neither a note name nor a number: " + kNoteForms);
  const double value = note ? *note : number(word);
  // Track values are stored as float; a value beyond its range would turn
  // into an infinity in the track.
  if (std::fabs(value) > double(std::numeric_limits<float>::max())) {
    fail("value " + quoted(word) + " does not fit a float track");
  }
  return value;
}

// --- The whole score -------------------------------------------------------

// A formant takes its frequency and its radius from one source each: the
// vowel line, or its own tracks, and a radius either as such or as a
// bandwidth. Of two sources the later line is refused.
void ScoreParser::check_formant_sources() const {
  struct Source {
    std::size_t line;
    std::string name;
  };
  struct Clash {
    std::size_t line = 0;
    std::string what;
  };
  Clash first;
  auto clash = [&first](const Source& a, const Source& b, int formant) {
    if (a.line == 0 || b.line == 0) return;
    const Source& later = a.line > b.line ? a : b;
    const Source& earlier = a.line > b.line ? b : a;
    if (first.line != 0 && first.line <= later.line) return;
    first = Clash{later.line, later.name + " sets formant " + std::to_string(formant) + ", which " +
                                  earlier.name + " on line " + std::to_string(earlier.line) + " sets already"};
  };
  auto track = [this](std::string_view keyword) {
    return Source{first_line(keyword), "track " + std::string(keyword)};
  };
  const Source vowel{first_line("vowel"), "the vowel line"};
  const Source lyrics{first_line("lyrics"), "the lyrics line"};
  for (int k = 1; k <= kFormants; ++k) {
    const synth::ControlTrack& radius = synth::kControlTracks[std::size_t(synth::zr_index(k))];
    const Source f = track(synth::kControlTracks[std::size_t(synth::zf_index(k))].extension);
    const Source r = track(radius.extension);
    const Source b = track(radius.bandwidths);
    clash(f, vowel, k);
    clash(r, vowel, k);
    clash(b, vowel, k);
    clash(b, r, k);
    clash(f, lyrics, k);
    clash(r, lyrics, k);
    clash(b, lyrics, k);
    clash(vowel, lyrics, k);
  }
  if (first.line != 0) fail_at(first.line, first.what);
}

// The level and breath lines shape the singer's tracks: a score that gives
// the same track itself, or keeps its tracks literal, cannot take them.
void ScoreParser::check_singer_lines() const {
  const std::size_t literal = first_line("literal");
  for (const auto& [keyword, track, what] : {std::tuple{"level", "A", "level"}, std::tuple{"breath", "FM", "noise"}}) {
    const std::size_t at = first_line(keyword);
    if (at == 0) continue;
    const std::string line = std::string("the ") + keyword + " line";
    if (literal != 0) {
      fail_at(std::max(at, literal), line + " needs the singer's tracks, which the literal line on line " +
                                         std::to_string(std::min(at, literal)) + " turns off");
    }
    const std::size_t own = first_line(track);
    if (own == 0) continue;
    const std::string own_name = std::string("track ") + track;
    fail_at(std::max(at, own), (at > own ? line : own_name) + " sets the " + what + ", which " +
                                   (at > own ? own_name : line) + " on line " + std::to_string(std::min(at, own)) +
                                   " sets already");
  }
}

void ScoreParser::check_crowded_line(std::string_view keyword, const std::string& name,
                                     std::vector<double> times) const {
  std::sort(times.begin(), times.end());
  for (std::size_t first = 0, last = 0; last < times.size(); ++last) {
    while (times[last] - times[first] >= kGlide) ++first;
    if (last - first + 1 > kMostPointsPerGlide) {
      fail_at(first_line(keyword), report::format("%s changes more than %zu times within 80 ms, from %.6g s: the "
                                                  "singer glides over 80 ms, and no finer detail is sung (a literal score keeps every point)",
                                                  name.c_str(), kMostPointsPerGlide, times[first]));
    }
  }
}

// Every line the singer glides or levels, in seconds: the bends of a
// track (a glide sums the points around each), the points of the vowel
// and lyrics lines. A literal score's tracks are neither glided nor
// levelled.
void ScoreParser::check_crowding() const {
  if (first_line("literal") != 0) return;
  const auto times_of = [](const auto& points) {
    std::vector<double> times;
    for (const auto& p : points) times.push_back(p.time);
    return times;
  };
  const auto bends_of = [](const std::vector<Breakpoint>& points) {
    std::vector<double> times;
    for (std::size_t i = 0; i < points.size(); ++i)
      if (bends(points, i)) times.push_back(points[i].time);
    return times;
  };
  for (std::size_t t = 0; t < kTrackCount; ++t) {
    const synth::ControlTrack& track = synth::kControlTracks[t];
    const std::string extension(track.extension);
    check_crowded_line(extension, "track " + extension, bends_of(score_.tracks[t]));
    if (track.formant > 0 && !track.bandwidths.empty()) {
      const std::string bandwidths(track.bandwidths);
      check_crowded_line(bandwidths, "track " + bandwidths, bends_of(score_.bandwidths[std::size_t(track.formant - 1)]));
    }
  }
  check_crowded_line("vowel", "the vowel line", times_of(vowels_));
  check_crowded_line("lyrics", "the lyrics line", times_of(lyrics_));
  check_crowded_line("level", "the level line", bends_of(score_.level));
  check_crowded_line("breath", "the breath line", bends_of(score_.breath));
}

// After a tempo line, times and the length are beat positions: each becomes
// the time in seconds at which the tempo reaches it.
void ScoreParser::convert_beats() {
  const std::size_t tempo_line = first_line("tempo");
  if (tempo_line == 0) return;
  const beat::TempoModel tempo(tempo_);
  const double length = tempo.seconds(score_.length);
  if (!(length >= 0)) {
    fail_at(score_.length_line, "length " + quoted(length_text_) + " lies before the first beat of the tempo line");
  }
  score_.length = length;
  bool in_range = true;
  auto convert = [&](double& time) {
    time = tempo.seconds(time);
    in_range = in_range && std::fabs(time) <= kTimeLimit;
  };
  for (auto& track : score_.tracks)
    for (Breakpoint& p : track) convert(p.time);
  for (auto& track : score_.bandwidths)
    for (Breakpoint& p : track) convert(p.time);
  for (VowelPoint& p : vowels_) convert(p.time);
  for (LyricPoint& p : lyrics_) convert(p.time);
  for (Breakpoint& p : score_.level) convert(p.time);
  for (Breakpoint& p : score_.breath) convert(p.time);
  if (!in_range) fail_at(tempo_line, "at this tempo a time lies more than 1e12 seconds from 0");
}

void ScoreParser::apply_vowels() {
  score_.vowels = first_line("vowel") != 0;
  for (const VowelPoint& p : vowels_) {
    const Formants formants = vowel_formants(p.vowel, voice_);
    for (int k = 1; k <= kFormants; ++k) {
      score_.tracks[std::size_t(synth::zf_index(k))].push_back(
          Breakpoint{p.time, formants.frequency[std::size_t(k - 1)]});
      score_.bandwidths[std::size_t(k - 1)].push_back(
          Breakpoint{p.time, formants.bandwidth[std::size_t(k - 1)]});
    }
  }
}

void ScoreParser::apply_lyrics() {
  const std::size_t line = first_line("lyrics");
  if (line == 0) return;
  // A syllable from the score's end on would not be heard at all.
  for (const LyricPoint& p : lyrics_) {
    if (p.time >= score_.length) {
      fail_at(line, "the syllable " + quoted(p.text) + " comes at or after the end of the score (length " +
                        quoted(length_text_) + "): every syllable must start before it");
    }
  }
  std::vector<SungSyllable> syllables;
  try {
    syllables = sing_lyrics(lyrics_, score_.length);
  } catch (const LyricFault& fault) {
    fail_at(line, fault.what);
  }
  LyricTracks tracks = lyric_tracks(syllables, voice_);
  score_.vowels = true;
  score_.lyrics = true;
  for (int k = 1; k <= kFormants; ++k) {
    score_.tracks[std::size_t(synth::zf_index(k))] = std::move(tracks.formants[std::size_t(k - 1)]);
    score_.bandwidths[std::size_t(k - 1)] = std::move(tracks.bandwidths[std::size_t(k - 1)]);
  }
  score_.vowel_formants = std::move(tracks.vowel_formants);
  score_.vowel_bandwidths = std::move(tracks.vowel_bandwidths);
  score_.level_offsets = std::move(tracks.level);
  const bool noise = std::any_of(tracks.noise.begin(), tracks.noise.end(), [](const Breakpoint& p) { return p.value > 0; });
  if (noise) {
    score_.consonant_noise = Score::ConsonantNoise{std::move(tracks.noise), std::move(tracks.noise_formants),
                                                   std::move(tracks.noise_bandwidths)};
  }
}

Score ScoreParser::finish() {
  if (at_start_) take_start();
  end_word();
  if (seen_content_) end_line();
  score_.length_line = first_line("length");
  // A score without a length names its last line.
  if (score_.length_line == 0) fail_at(number_ > 1 ? number_ - 1 : 1, "the score has no 'length' line");
  check_formant_sources();
  check_singer_lines();
  score_.breath_line = first_line("breath");
  convert_beats();
  check_crowding();
  apply_vowels();
  apply_lyrics();
  return std::move(score_);
}

Score parse_score(std::string_view text, const std::string& file, int status) {
  ScoreParser parser(file, status);
  parser.feed(text);
  return parser.finish();
}

}  // namespace trackmake
