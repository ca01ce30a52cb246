#pragma once
// Turning a scaled value into a 16-bit sample: truncate toward zero to a
// 32-bit integer and keep its low 16 bits, so values beyond the 16-bit range
// wrap around and are never clipped. A value outside the 32-bit range, or one
// that is not a number, gives 0.

#include <cstdint>

namespace samples {

inline std::int16_t wrap(double s) {
  if (!(s > -2147483649.0 && s < 2147483648.0)) return 0;
  return std::int16_t(std::uint16_t(std::uint32_t(std::int32_t(s))));
}

}  // namespace samples
