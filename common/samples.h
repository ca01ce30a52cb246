#pragma once
// Turning a scaled value into a 16-bit sample: truncate toward zero to a
// 32-bit integer and keep its low 16 bits, so values beyond the 16-bit range
// wrap around and are never clipped. A value outside the 32-bit range, or one
// that is not a number, gives 0.

#include <cmath>
#include <cstdint>

namespace samples {

// Whether `s` truncates to a 32-bit integer (false for NaN).
inline bool fits_int32(double s) { return s > -2147483649.0 && s < 2147483648.0; }

// `wrap` of a value known to fit: no test, so loops of it vectorise.
inline std::int16_t wrap_fitting(double s) {
  return std::int16_t(std::uint16_t(std::uint32_t(std::int32_t(s))));
}

inline std::int16_t wrap(double s) { return fits_int32(s) ? wrap_fitting(s) : 0; }

// The other way, for the renderers of our own that never wrap: round to the
// nearest whole number (halves away from zero) and clip to the 16-bit range,
// counting the clipped values. `v` is finite.
inline std::int16_t round_clip(double v, std::uint64_t& clipped) {
  // Rounding half away from zero passes 32767 exactly from 32767.5 on, and
  // -32768 from -32768.5 on. Inside that range the truncated value and the
  // rest (exact, as both lie within one unit of v) give the rounding without
  // a library call.
  if (v >= 32767.5) {
    ++clipped;
    return 32767;
  }
  if (v <= -32768.5) {
    ++clipped;
    return -32768;
  }
  const int whole = int(v);
  const double rest = v - double(whole);
  return std::int16_t(whole + int(rest >= 0.5) - int(rest <= -0.5));
}

// `v` in 24-bit units rounded (halves away from zero) and clipped, the
// clipped values counted.
inline std::int32_t round_clip24(double v, std::uint64_t& clipped) {
  constexpr double kTop = 8388607.0, kBottom = -8388608.0;
  if (v >= kTop + 0.5) {
    ++clipped;
    return std::int32_t(kTop);
  }
  if (v <= kBottom - 0.5) {
    ++clipped;
    return std::int32_t(kBottom);
  }
  return std::int32_t(std::round(v));
}

}  // namespace samples
