// The stamp reader and time writer stampconv uses: scan_float gives the
// float of scanf's "%f" through std::from_chars, append_time the digits of
// printf's "%12.6lf" through std::to_chars, each without the C library's
// format machinery. Their plain twins, scan_float_plain and
// append_time_plain (stamps.cpp), are held to them by the tests and by
// fuzz/stamps_fuzz.cpp.

#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

#include "beat/stamps.h"
#include "common/text.h"

namespace beat {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool starts_with(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(text[i]) != word[i]) return false;
  return true;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (lower(c) >= 'a' && lower(c) <= 'f'); }

// A number from_chars reads without a sign, in `format`. Beyond the range of
// floats it answers nothing and leaves the value as it was, where scanf
// gives an infinity or a zero; the C library then reads the same digits.
std::optional<float> unsigned_number(std::string_view text, std::chars_format format) {
  float v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, format);
  if (ec == std::errc()) return v;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  std::string digits(text.data(), end);
  if (format == std::chars_format::hex) digits.insert(0, "0x");
  return std::strtof(digits.c_str(), nullptr);
}

}  // namespace

std::optional<float> scan_float(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text::is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string_view rest = text.substr(i);
  const auto sign = [negative](float v) { return negative ? -v : v; };

  if (starts_with(rest, "inf")) {
    if (rest.size() > 3 && lower(rest[3]) == 'i' && !starts_with(rest, "infinity")) return std::nullopt;
    return sign(std::numeric_limits<float>::infinity());
  }
  if (starts_with(rest, "nan")) return sign(std::numeric_limits<float>::quiet_NaN());
  if (starts_with(rest, "0x")) {
    rest.remove_prefix(2);
    if (!rest.empty() && (is_hex_digit(rest[0]) || (rest[0] == '.' && rest.size() > 1 && is_hex_digit(rest[1])))) {
      const std::optional<float> v = unsigned_number(rest, std::chars_format::hex);
      return v ? std::optional<float>(sign(*v)) : std::nullopt;
    }
    if (!rest.empty() && rest[0] == '.') return sign(0.0f);
    return std::nullopt;
  }
  if (rest.empty() || rest[0] == '-') return std::nullopt;  // from_chars would take a second sign
  const std::optional<float> v = unsigned_number(rest, std::chars_format::general);
  return v ? std::optional<float>(sign(*v)) : std::nullopt;
}

void append_time(std::string& out, double time) {
  char digits[400];
  const auto r = std::to_chars(digits, digits + sizeof digits, time, std::chars_format::fixed, 6);
  const std::size_t n = std::size_t(r.ptr - digits);
  if (n < 12) out.append(12 - n, ' ');
  out.append(digits, n);
}

}  // namespace beat
