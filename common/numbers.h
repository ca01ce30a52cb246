#pragma once
// Numbers from command-line arguments, read the way the suite's scan formats
// read them: leading white space skipped, the longest number prefix taken,
// anything after it ignored. An empty result means the text held no number.

#include <optional>
#include <string_view>

namespace num {

std::optional<double> scan_double(const char* text);  // "%lf"
std::optional<float> scan_float(const char* text);    // "%f"
std::optional<long> scan_long(const char* text);      // "%ld"

bool is_finite(double v);

// The whole of `text` as one decimal number (an optional sign, digits, an
// optional fraction and exponent, or inf and nan), for the suite's own
// programs, which refuse a stray letter instead of reading a prefix.
std::optional<double> decimal(std::string_view text);

// The linear factor of a gain of `db` decibels: 0 dB is exactly 1 and +20 dB
// exactly 10.
double db_gain(double db);

// A gain in dB as the mixers' "-g" option takes it: a finite number from
// -1000 to 1000. Beyond that a fixed gain only ever gives silence or
// full-scale clipping.
std::optional<double> scan_gain_db(const char* text);

}  // namespace num
