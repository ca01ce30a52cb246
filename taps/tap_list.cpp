#include "taps/tap_list.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <utility>

#include "common/direct_out.h"
#include "common/numbers.h"
#include "common/report.h"
#include "common/text.h"

namespace taps {

namespace {

// Appends `digits` right-aligned in a field of six characters, as "%6..."
// pads: a longer number widens the field.
void append_field(std::string& out, const char* digits, const char* end) {
  const std::size_t n = std::size_t(end - digits);
  if (n < 6) out.append(6 - n, ' ');
  out.append(digits, n);
}

void append_fixed(std::string& out, double v) {
  // The shortest fixed form of the largest double has 309 digits; to_chars
  // with a precision rounds the exact value as printf does.
  char digits[512];
  const auto r = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, 0);
  append_field(out, digits, r.ptr);
}

void append_whole(std::string& out, long v) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, v);
  append_field(out, digits, r.ptr);
}

}  // namespace

void append_echo_line(std::string& out, char letter, double delay, double gain) {
  out.push_back(letter);
  out.append("   ");
  append_fixed(out, delay);
  out.append("   ");
  append_fixed(out, gain);
  out.push_back('\n');
}

void append_tail_line(std::string& out, char letter, std::int32_t delay, std::int16_t gain) {
  out.push_back(letter);
  out.append("   ");
  append_whole(out, long(delay));
  out.append("   ");
  append_whole(out, long(gain));
  out.push_back('\n');
}

std::optional<program::Refusal> write_list(const std::string& path, std::string_view text,
                                           const WriteStatuses& statuses) {
  // One write of the whole list, straight from it: no stream and no
  // stream buffer to set up for a file of a few kilobytes.
  files::DirectOut out;
  if (!out.open(path)) return program::failed_call(statuses.cannot_open, "Cannot open output file " + report::quoted(path));
  out.write(text.data(), text.size());
  if (!out.close()) return program::failed_call(statuses.cannot_write, "Cannot write output file " + report::quoted(path));
  return std::nullopt;
}

namespace {

// Splits at runs of blanks; at most `max` fields plus a marker for more.
std::vector<std::string_view> fields(std::string_view line, std::size_t max) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (out.size() <= max) {
    while (i < line.size() && text::is_space_or_tab(line[i])) ++i;
    if (i == line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && !text::is_space_or_tab(line[i])) ++i;
    out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace

Line parse_line(std::string_view line, int malformed) {
  const auto refused = [malformed](std::string what) { return program::Refusal(malformed, std::move(what)); };
  const auto f = fields(line, 3);
  if (f.empty()) return BlankLine{};
  if (f[0] == "END") {
    if (f.size() > 1) return refused("text after END on its line");
    return EndLine{};
  }
  if (f[0] != "L" && f[0] != "R") return refused(report::quoted(f[0]) + " is neither L, R nor END");
  if (f.size() < 2) return refused("missing delay");
  if (f.size() < 3) return refused("missing gain");
  if (f.size() > 3) return refused("extra field " + report::quoted(f[3]) + " after the gain");

  const auto delay = num::whole(f[1]);
  if (!delay) return refused("delay " + report::quoted(f[1]) + " is not a whole number");
  if (*delay < 0) return refused("negative delay " + std::string(f[1]));
  if (*delay > kMaxDelay) {
    return refused("delay " + std::string(f[1]) + " is beyond the largest allowed, " + std::to_string(kMaxDelay));
  }
  const auto gain = num::whole(f[2]);
  if (!gain || *gain < std::numeric_limits<std::int32_t>::min() ||
      *gain > std::numeric_limits<std::int32_t>::max()) {
    return refused("gain " + report::quoted(f[2]) + " is not a 32-bit whole number");
  }
  return Tap{f[0][0], *delay, *gain};
}

std::int64_t delay_at(std::int64_t delay, std::uint32_t rate) {
  // delay * rate stays below 2^21 * 2^32: exact in 64 bits.
  return (2 * delay * std::int64_t(rate) + kListRate) / (2 * std::int64_t(kListRate));
}

namespace {

// A delay of a list at the rate of `sum`.
std::int64_t sum_delay(const TapSum& sum, std::int64_t delay) {
  return sum.rate == kListRate ? delay : delay_at(delay, sum.rate);
}

}  // namespace

bool add_tap(TapSum& sum, const Tap& tap) {
  std::int64_t& weight = tap.channel == 'L' ? sum.weight_left : sum.weight_right;
  const std::int64_t magnitude = tap.gain < 0 ? -tap.gain : tap.gain;
  if (weight > kMaxGainSum - magnitude) return false;
  weight += magnitude;
  ++sum.count;
  if (tap.gain == 0) return true;
  const std::int64_t delay = sum_delay(sum, tap.delay);
  if (delay > sum.most_delay) {
    sum.beyond[{tap.channel, delay}] += tap.gain;
    return true;
  }
  if (sum.left.size() <= std::size_t(delay)) {
    sum.left.resize(std::size_t(delay) + 1, 0);
    sum.right.resize(std::size_t(delay) + 1, 0);
  }
  if (delay > sum.longest) sum.longest = delay;
  std::vector<std::int64_t>& h = tap.channel == 'L' ? sum.left : sum.right;
  h[std::size_t(delay)] += tap.gain;
  return true;
}

bool sounds_beyond(const TapSum& sum) {
  return std::any_of(sum.beyond.begin(), sum.beyond.end(), [](const auto& tap) { return tap.second != 0; });
}

void trim(TapSum& sum) {
  std::size_t n = sum.left.size();
  while (n > 0 && sum.left[n - 1] == 0 && sum.right[n - 1] == 0) --n;
  sum.left.resize(n);
  sum.right.resize(n);
  sum.longest = n == 0 ? 0 : std::int64_t(n) - 1;
}

namespace {

std::string report_weight(char channel) {
  return std::string("the gains of the ") + channel + " taps sum beyond " +
         std::to_string(kMaxGainSum) + " in magnitude";
}

struct ListError {
  enum class Kind { kMalformed, kUnreadable };
  Kind kind = Kind::kMalformed;
  long line = 0;  // 1-based
  std::string what;
  int error = 0;  // kUnreadable: errno of the failed read
};

ListError malformed(long line, std::string what) {
  return ListError{ListError::Kind::kMalformed, line, std::move(what)};
}

enum class Read { kLine, kTooLong, kEnd, kFailed };

// One line without its line end; a CR before the LF is dropped so that lists
// written with CRLF line ends read the same. The stream is this thread's
// alone, so each character is taken without the stream's lock.
Read next_line(std::FILE* f, std::string& line) {
  line.clear();
  int c = getc_unlocked(f);
  if (c == EOF) return std::ferror(f) ? Read::kFailed : Read::kEnd;
  bool too_long = false;
  while (c != EOF && c != '\n') {
    if (line.size() < kMaxLineLength) {
      line.push_back(char(c));
    } else {
      too_long = true;
    }
    c = getc_unlocked(f);
  }
  // A line cut short by a read error is no line: it is never parsed.
  if (c == EOF && std::ferror(f)) return Read::kFailed;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return too_long ? Read::kTooLong : Read::kLine;
}

// Reads the list, answering the kind of fault, its line and the words
// about it apart; `read_list` words the refusal.
std::optional<ListError> read_taps(std::FILE* f, TapSum& sum) {
  std::string text;
  long number = 0;
  bool ended = false;
  // The taps are summed once the list has been read, into responses sized
  // once for the longest delay: growing them tap by tap would copy and
  // fault in their pages again and again.
  std::vector<Tap> taps;
  std::int64_t weight[2] = {sum.weight_left, sum.weight_right};
  std::int64_t longest = -1;
  for (;;) {
    const Read r = next_line(f, text);
    if (r == Read::kEnd || r == Read::kFailed) break;
    ++number;
    if (r == Read::kTooLong) {
      return malformed(number, "line longer than " + std::to_string(kMaxLineLength) + " characters");
    }
    // A malformed line's words go into the list's own refusal, which
    // carries the line number: the status of the line's is not used.
    const Line line = parse_line(text, 0);
    if (ended) {
      if (!std::holds_alternative<BlankLine>(line)) return malformed(number, "text after END");
      continue;
    }
    if (const auto* e = std::get_if<program::Refusal>(&line)) return malformed(number, e->line);
    if (std::holds_alternative<BlankLine>(line)) return malformed(number, "blank line before END");
    if (std::holds_alternative<EndLine>(line)) {
      ended = true;
      continue;
    }
    const Tap& tap = std::get<Tap>(line);
    std::int64_t& w = weight[tap.channel == 'L' ? 0 : 1];
    const std::int64_t magnitude = tap.gain < 0 ? -tap.gain : tap.gain;
    if (w > kMaxGainSum - magnitude) {
      for (const Tap& t : taps) add_tap(sum, t);
      return malformed(number, report_weight(tap.channel));
    }
    w += magnitude;
    taps.push_back(tap);
    const std::int64_t delay = sum_delay(sum, tap.delay);
    if (tap.gain != 0 && delay <= sum.most_delay) longest = std::max(longest, delay);
  }
  if (std::ferror(f)) return ListError{ListError::Kind::kUnreadable, number + 1, "read error", errno};
  if (!ended) return malformed(number + 1, "missing END");
  if (longest >= 0) {
    const std::size_t length = std::size_t(longest) + 1;
    if (sum.left.size() < length) {
      sum.left.resize(length, 0);
      sum.right.resize(length, 0);
    }
  }
  for (const Tap& t : taps) add_tap(sum, t);
  return std::nullopt;
}

}  // namespace

std::optional<program::Refusal> read_list(std::FILE* f, const std::string& path, TapSum& sum,
                                          const ReadStatuses& statuses) {
  const std::optional<ListError> e = read_taps(f, sum);
  if (!e) return std::nullopt;
  if (e->kind == ListError::Kind::kUnreadable) {
    errno = e->error;
    return program::failed_call(statuses.unreadable, "Cannot read tap list " + report::quoted(path));
  }
  return program::Refusal(statuses.malformed, report::format("%s:%ld: %s", path.c_str(), e->line, e->what.c_str()));
}

}  // namespace taps
