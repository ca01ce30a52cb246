#include "common/warn.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>

#include "common/numbers.h"
#include "common/report.h"

namespace warn {

void say(std::string_view program, std::string_view what) {
  std::string line(program);
  line += ": ";
  line += what;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

namespace {

std::string_view without_blanks(std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return t;
}

std::string shortest(double v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : report::format("%g", v);
}

// The words for what a scan took of `text` (nothing: no number; else the
// value shown and the characters it used); none where only blanks follow.
std::string words(std::string_view name, const char* text, const std::optional<std::string>& taken, std::size_t used,
                  std::string_view fallback) {
  const std::string quoted_text = report::quoted(text);
  if (!taken) return std::string(name) + " " + quoted_text + " holds no number; " + std::string(fallback) + " taken";
  const std::string_view rest = without_blanks(std::string_view(text).substr(used));
  if (rest.empty()) return {};
  return std::string(name) + " " + quoted_text + " is read as " + *taken + ": " + report::quoted(rest) +
         " after the number is ignored";
}

}  // namespace

std::string lenient_double_words(std::string_view name, const char* text, std::string_view fallback) {
  std::size_t used = 0;
  const std::optional<double> v = num::lenient_double(text, used);
  return words(name, text, v ? std::optional<std::string>(shortest(*v)) : std::nullopt, used, fallback);
}

std::string lenient_whole_words(std::string_view name, const char* text, std::string_view fallback) {
  std::size_t used = 0;
  const std::optional<long> v = num::lenient_long(text, used);
  return words(name, text, v ? std::optional<std::string>(std::to_string(*v)) : std::nullopt, used, fallback);
}

void lenient_double(std::string_view program, std::string_view name, const char* text, std::string_view fallback) {
  if (const std::string w = lenient_double_words(name, text, fallback); !w.empty()) say(program, w);
}

void lenient_whole(std::string_view program, std::string_view name, const char* text, std::string_view fallback) {
  if (const std::string w = lenient_whole_words(name, text, fallback); !w.empty()) say(program, w);
}

std::string header_oddity(const wav::Header& h) {
  std::string odd;
  const auto more = [&odd](const std::string& what) { odd += (odd.empty() ? "" : ", ") + what; };
  const std::uint16_t format = wav::get_le16(&h[20]);
  const std::uint16_t channels = wav::get_le16(&h[wav::kChannels]);
  const std::uint16_t bits = wav::get_le16(&h[34]);
  if (format != 1) more(report::format("format tag %u (not PCM)", unsigned(format)));
  if (channels != 1) more(report::format("%u channels", unsigned(channels)));
  if (bits != 16) more(report::format("%u-bit samples", unsigned(bits)));
  if (wav::get_le32(&h[wav::kSamplesPerSec]) == 0) more("a rate of 0 Hz");
  return odd;
}

void odd_header(std::string_view program, std::string_view which, std::string_view path, const wav::Header& h) {
  const std::string odd = header_oddity(h);
  if (odd.empty()) return;
  say(program, std::string(which) + " " + report::quoted(path) + " announces " + odd +
                   "; it is read as mono 16-bit PCM all the same");
}

namespace {

// "<n> samples <what>, the first at <when>", nothing where `w` counts none.
std::string counted_words(const Wraps& w, double rate, std::string_view what) {
  if (w.count == 0) return {};
  const std::string count = w.count == 1 ? "1 sample" : std::to_string(w.count) + " samples";
  const std::string when = rate > 0 ? report::format("%.6f s (frame %llu)", double(w.first) / rate,
                                                     static_cast<unsigned long long>(w.first))
                                    : report::format("frame %llu", static_cast<unsigned long long>(w.first));
  return count + " " + std::string(what) + ", the first at " + when;
}

}  // namespace

std::string wrapped_words(const Wraps& w, double rate) {
  return counted_words(w, rate, "wrapped around the 16-bit range");
}

void wrapped(std::string_view program, const Wraps& w, double rate) {
  if (const std::string words = wrapped_words(w, rate); !words.empty()) say(program, words);
}

void clipped_24(std::string_view program, const Wraps& w, double rate) {
  if (const std::string words = counted_words(w, rate, "clipped at the 24-bit range"); !words.empty())
    say(program, words);
}

std::optional<std::string> named_otherwise_words(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return std::nullopt;
  std::string extension(path.substr(dot + 1));
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const char* other : {"flac", "aif", "aiff", "aifc", "mp3", "ogg", "oga", "opus", "m4a", "aac", "wma", "caf"}) {
    if (extension == other) {
      return "the output " + report::quoted(std::string(path)) +
             " is written as a WAV file, whatever its name says: this program writes WAV files only";
    }
  }
  return std::nullopt;
}

}  // namespace warn
