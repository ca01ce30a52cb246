#include "beat/stamps.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/files.h"
#include "common/text.h"

namespace beat {

namespace {

constexpr std::size_t kBlock = 65536;

char column(std::string_view text, long col) {
  return std::size_t(col) < text.size() ? text[std::size_t(col)] : '\0';
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool starts_with(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(text[i]) != word[i]) return false;
  return true;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (lower(c) >= 'a' && lower(c) <= 'f');
}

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

// The common stamp, up to seven digits with or without a point and nothing
// after them that could continue the number: the digits as a whole number
// M and the decimals k make the float M / 10^k, and with M below 2^24 and
// 10^k up to 10^10 both are exact floats, so their quotient is the correctly
// rounded float that any other reading gives too. Nothing where the text is
// not of that form.
std::optional<float> short_decimal(std::string_view text) {
  static constexpr float kTens[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  std::uint32_t m = 0;
  int digits = 0, decimals = 0;
  bool point = false;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (++digits > 7) return std::nullopt;
      m = m * 10 + std::uint32_t(c - '0');
      decimals += point ? 1 : 0;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (lower(text[i]) == 'e' || lower(text[i]) == 'x')) return std::nullopt;
  return float(m) / kTens[decimals];
}

}  // namespace

int valid(std::string_view text, long bcol, long ecol) {
  if (bcol < 0) return 0;
  for (long col = bcol; col <= ecol; ++col) {
    const char c = column(text, col);
    if (c == '\n' || c == '\0') return 0;
    if ((c >= '0' && c <= '9') || c == '.') return 1;
  }
  return 0;
}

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
  if (const std::optional<float> v = short_decimal(rest)) return sign(*v);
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

BeatReader::BeatReader(std::FILE* f) : file_(f), block_(std::make_unique<float[]>(kBlock)) {}

bool BeatReader::refill() {
  before_ += long(len_);
  pos_ = 0;
  len_ = files::get_floats(file_, block_.get(), kBlock);
  if (len_ == 0 && std::ferror(file_)) failed_ = true;
  return len_ > 0;
}

bool BeatReader::next(float& value) {
  if (pos_ == len_ && !refill()) return false;
  value = block_[pos_++];
  return true;
}

void BeatReader::seek(float& value, float stamp) {
  while (value < stamp) {
    if (pos_ == len_ && !refill()) return;
    const float* block = block_.get();
    std::size_t k = pos_;
    while (k < len_ && block[k] < stamp) ++k;
    // The value that stopped the search is read too, or the block's last.
    const std::size_t last = k < len_ ? k : len_ - 1;
    value = block[last];
    pos_ = last + 1;
  }
}

Converter start_converter(long bcol, long ecol, double rate, BeatReader& track) {
  Converter c{bcol, ecol, rate, &track};
  track.next(c.current);
  return c;
}

bool convert(Converter& c, std::string_view line, std::string& out) {
  // The text functions see the line up to its first zero byte.
  const void* zero = std::memchr(line.data(), '\0', line.size());
  const std::string_view text =
      zero != nullptr ? line.substr(0, std::size_t(static_cast<const char*>(zero) - line.data())) : line;
  std::optional<float> stamp;
  if (valid(text, c.bcol, c.ecol)) stamp = scan_float(text.substr(std::size_t(c.bcol)));
  if (!stamp) {
    ++c.rejected;
    return false;
  }
  c.track->seek(c.current, *stamp);
  const double time = double(c.track->count()) / c.rate;

  const std::string_view head = text.substr(0, std::size_t(c.bcol));
  out += head.substr(0, head.find('\n'));
  append_time(out, time);
  out += ' ';
  if (c.ecol < long(text.size()) - 1) out += text.substr(std::size_t(c.ecol) + 1);
  return true;
}

}  // namespace beat
