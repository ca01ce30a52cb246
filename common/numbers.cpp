#include "common/numbers.h"

#include <cmath>
#include <cstdio>

namespace num {

std::optional<double> scan_double(const char* text) {
  double v = 0;
  if (text == nullptr || std::sscanf(text, "%lf", &v) != 1) return std::nullopt;
  return v;
}

std::optional<long> scan_long(const char* text) {
  long v = 0;
  if (text == nullptr || std::sscanf(text, "%ld", &v) != 1) return std::nullopt;
  return v;
}

bool is_finite(double v) { return std::isfinite(v); }

std::optional<double> scan_gain_db(const char* text) {
  const auto db = scan_double(text);
  if (!db || !is_finite(*db) || std::fabs(*db) > 1000.0) return std::nullopt;
  return db;
}

}  // namespace num
