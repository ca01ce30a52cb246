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

}  // namespace num
