/*
 * Parses tap lists and sums their taps into one impulse response per channel. read_list fetches
 * each line with next_line, lets parse_line sort it into a tap, END, a blank or an error, and
 * passes taps on to add_tap. Results gather in the caller's TapSum, which is not cleared here, so
 * several lists can be added up by calling read_list again with the same sum. The first bad line
 * ends the reading.
 */
#include "taps/tapverb/tap_list.h"

#include <charconv>
#include <limits>

#include "common/report.h"

namespace tapverb {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits at runs of blanks; at most `max` fields plus a marker for more.
std::vector<std::string_view> fields(std::string_view line, std::size_t max) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  // With max 3, a line of five fields yields four and stops, which is enough for parse_line to
  // name the first extra one. The views point into line, so they must not outlive it.
  while (out.size() <= max) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    out.push_back(line.substr(start, i - start));
  }
  return out;
}

// A whole decimal number with an optional minus sign, and nothing else.
std::optional<std::int64_t> whole_number(std::string_view text) {
  std::int64_t v = 0;
  const char* end = text.data() + text.size();
  // from_chars takes neither leading blanks nor a plus sign and reports a value beyond 64 bits as
  // an error; comparing p with end refuses trailing text such as "12x".
  const auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || p != end) return std::nullopt;
  return v;
}

}  // namespace

Line parse_line(std::string_view line) {
  const auto f = fields(line, 3);
  if (f.empty()) return BlankLine{};
  if (f[0] == "END") {
    if (f.size() > 1) return LineError{"text after END on its line"};
    return EndLine{};
  }
  // Checked before the field count, so a lone unknown word is reported as a bad channel and not as
  // a missing delay.
  if (f[0] != "L" && f[0] != "R") return LineError{report::quoted(f[0]) + " is neither L, R nor END"};
  if (f.size() < 2) return LineError{"missing delay"};
  if (f.size() < 3) return LineError{"missing gain"};
  if (f.size() > 3) return LineError{"extra field " + report::quoted(f[3]) + " after the gain"};

  const auto delay = whole_number(f[1]);
  if (!delay) return LineError{"delay " + report::quoted(f[1]) + " is not a whole number"};
  if (*delay < 0) return LineError{"negative delay " + std::string(f[1])};
  if (*delay > kMaxDelay) {
    return LineError{"delay " + std::string(f[1]) + " is beyond the largest allowed, " +
                     std::to_string(kMaxDelay)};
  }
  const auto gain = whole_number(f[2]);
  if (!gain || *gain < std::numeric_limits<std::int32_t>::min() ||
      *gain > std::numeric_limits<std::int32_t>::max()) {
    return LineError{"gain " + report::quoted(f[2]) + " is not a 32-bit whole number"};
  }
  return Tap{f[0][0], *delay, *gain};
}

bool add_tap(TapSum& sum, const Tap& tap) {
  std::int64_t& weight = tap.channel == 'L' ? sum.weight_left : sum.weight_right;
  // parse_line limits gains to 32 bits, so even -2147483648 can be negated in 64 bits.
  const std::int64_t magnitude = tap.gain < 0 ? -tap.gain : tap.gain;
  // Tested before anything changes, so a refused tap leaves sum as it was. Magnitudes count even
  // where taps cancel: gains 5 and -5 at one delay sum to 0 but weigh 10.
  if (weight > kMaxGainSum - magnitude) return false;
  weight += magnitude;
  // Both channels grow together to keep their lengths equal: a first tap at delay 3 gives each of
  // them 4 entries.
  if (sum.left.size() <= std::size_t(tap.delay)) {
    sum.left.resize(std::size_t(tap.delay) + 1, 0);
    sum.right.resize(std::size_t(tap.delay) + 1, 0);
  }
  if (tap.delay > sum.longest) sum.longest = tap.delay;
  std::vector<std::int64_t>& h = tap.channel == 'L' ? sum.left : sum.right;
  h[std::size_t(tap.delay)] += tap.gain;
  ++sum.count;
  return true;
}

namespace {

std::string report_weight(char channel) {
  return std::string("the gains of the ") + channel + " taps sum beyond " +
         std::to_string(kMaxGainSum) + " in magnitude";
}

enum class Read { kLine, kTooLong, kEnd };

// One line without its line end; a CR before the LF is dropped so that lists
// written with CRLF line ends read the same.
Read next_line(std::FILE* f, std::string& line) {
  line.clear();
  int c = std::getc(f);
  // Only an EOF with nothing before it ends the list, so a last line without a line end is still
  // read as a line.
  if (c == EOF) return Read::kEnd;
  bool too_long = false;
  while (c != EOF && c != '\n') {
    if (line.size() < kMaxLineLength) {
      line.push_back(char(c));
    } else {
      // The rest of an overlong line is read but not stored, which bounds the memory it can take.
      too_long = true;
    }
    c = std::getc(f);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return too_long ? Read::kTooLong : Read::kLine;
}

}  // namespace

std::optional<ListError> read_list(std::FILE* f, TapSum& sum) {
  std::string text;
  long number = 0;
  bool ended = false;
  for (;;) {
    const Read r = next_line(f, text);
    if (r == Read::kEnd) break;
    ++number;
    if (r == Read::kTooLong) {
      return ListError{number, "line longer than " + std::to_string(kMaxLineLength) + " characters"};
    }
    const Line line = parse_line(text);
    // After END the line is still parsed, only to tell blank from not blank; a second END is
    // refused too.
    if (ended) {
      if (!std::holds_alternative<BlankLine>(line)) return ListError{number, "text after END"};
      continue;
    }
    if (const auto* e = std::get_if<LineError>(&line)) return ListError{number, e->what};
    if (std::holds_alternative<BlankLine>(line)) return ListError{number, "blank line before END"};
    if (std::holds_alternative<EndLine>(line)) {
      ended = true;
      continue;
    }
    const Tap& tap = std::get<Tap>(line);
    if (!add_tap(sum, tap)) {
      return ListError{number, report_weight(tap.channel)};
    }
  }
  if (std::ferror(f)) return ListError{number + 1, "read error"};
  if (!ended) return ListError{number + 1, "missing END"};
  return std::nullopt;
}

}  // namespace tapverb
