#include "common/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace num {

std::optional<double> decimal(std::string_view text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars takes a minus sign but not a plus, and one sign at most.
  if (first != last && *first == '+') {
    ++first;
    // Without this test "+-5" would lose its plus and pass as -5.
    if (first != last && *first == '-') return std::nullopt;
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(first, last, v, std::chars_format::general);
  // An end short of last refuses "3dB"; ec refuses 1e999, which overflows.
  if (first == last || ec != std::errc() || end != last) return std::nullopt;
  return v;
}

std::optional<std::int64_t> whole(std::string_view text) {
  std::int64_t v = 0;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || p != end) return std::nullopt;
  return v;
}

std::optional<double> lenient_double(const char* text) {
  double v = 0;
  if (text == nullptr || std::sscanf(text, "%lf", &v) != 1) return std::nullopt;
  return v;
}

std::optional<float> lenient_float(const char* text) {
  float v = 0;
  if (text == nullptr || std::sscanf(text, "%f", &v) != 1) return std::nullopt;
  return v;
}

std::optional<long> lenient_long(const char* text) {
  long v = 0;
  if (text == nullptr || std::sscanf(text, "%ld", &v) != 1) return std::nullopt;
  return v;
}

std::optional<double> lenient_double(const char* text, std::size_t& used) {
  double v = 0;
  int n = 0;
  if (text == nullptr || std::sscanf(text, "%lf%n", &v, &n) != 1) return std::nullopt;
  used = std::size_t(n);
  return v;
}

std::optional<long> lenient_long(const char* text, std::size_t& used) {
  long v = 0;
  int n = 0;
  if (text == nullptr || std::sscanf(text, "%ld%n", &v, &n) != 1) return std::nullopt;
  used = std::size_t(n);
  return v;
}

std::optional<double> lenient_gain_db(const char* text) {
  const auto db = lenient_double(text);
  if (!db || !is_finite(*db) || std::fabs(*db) > 1000.0) return std::nullopt;
  return db;
}

bool is_finite(double v) { return std::isfinite(v); }

// Amplitude rather than power, hence the 20: -6 dB gives 10 to the -0.3, about 0.501.
double db_gain(double db) { return std::pow(10.0, db / 20.0); }

}  // namespace num
