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

// The argument without the blanks that "%lf" and "%ld" skip before a number
// and the ones that may follow it harmlessly.
std::string_view trimmed(const char* text) {
  std::string_view t(text);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return t;
}

std::string shortest(double v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : report::format("%g", v);
}

template <typename T>
std::string words(std::string_view name, const char* text, std::optional<T> taken, bool whole_text,
                  std::string_view fallback, std::string (*show)(T)) {
  if (!taken) return std::string(name) + " " + report::quoted(text) + " holds no number; " + std::string(fallback) + " taken";
  if (whole_text) return {};
  return std::string(name) + " " + report::quoted(text) + " is read as " + show(*taken) +
         ": the text after the number is ignored";
}

std::string show_double(double v) { return shortest(v); }
std::string show_long(long v) { return std::to_string(v); }

bool is_whole(std::string_view t) {
  if (t.size() > 1 && t.front() == '+' && t[1] != '-') t.remove_prefix(1);
  return num::whole(t).has_value();
}

}  // namespace

std::string lenient_double_words(std::string_view name, const char* text, std::string_view fallback) {
  return words<double>(name, text, num::lenient_double(text), num::decimal(trimmed(text)).has_value(), fallback,
                       show_double);
}

std::string lenient_whole_words(std::string_view name, const char* text, std::string_view fallback) {
  return words<long>(name, text, num::lenient_long(text), is_whole(trimmed(text)), fallback, show_long);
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

std::string wrapped_words(const Wraps& w, double rate) {
  if (w.count == 0) return {};
  const std::string count = w.count == 1 ? "1 sample" : std::to_string(w.count) + " samples";
  const std::string when = rate > 0 ? report::format("%.6f s (frame %llu)", double(w.first) / rate,
                                                     static_cast<unsigned long long>(w.first))
                                    : report::format("frame %llu", static_cast<unsigned long long>(w.first));
  return count + " wrapped around the 16-bit range, the first at " + when;
}

void wrapped(std::string_view program, const Wraps& w, double rate) {
  if (const std::string words = wrapped_words(w, rate); !words.empty()) say(program, words);
}

}  // namespace warn
