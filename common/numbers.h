#pragma once
// Numbers from command-line arguments and text files, in the two ways the
// suite reads them:
//
// - strict: the whole text is one number, and a stray letter refuses it
//   (num::decimal, num::whole), for the suite's own programs and formats;
// - lenient: read the way the scan formats "%lf" and "%ld" read, leading
//   white space skipped, the longest number prefix taken and anything after
//   it ignored (num::lenient_double, num::lenient_long), for the programs
//   whose arguments have always been read so.
//
// An empty result means the text held no number.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace num {

// ---- Strict ---------------------------------------------------------------

// The whole of `text` as one decimal number: an optional sign, digits, an
// optional fraction and exponent, or inf and nan.
std::optional<double> decimal(std::string_view text);

// The whole of `text` as one whole number in 64 bits: digits with an
// optional minus sign, nothing else.
std::optional<std::int64_t> whole(std::string_view text);

// ---- Lenient --------------------------------------------------------------

std::optional<double> lenient_double(const char* text);  // "%lf"
std::optional<float> lenient_float(const char* text);    // "%f"
std::optional<long> lenient_long(const char* text);      // "%ld"

// The same, with how many characters of `text` the reading took (the white
// space before the number included): what follows is what the scan leaves.
std::optional<double> lenient_double(const char* text, std::size_t& used);
std::optional<long> lenient_long(const char* text, std::size_t& used);

// A gain in dB as the mixers' "-g" option takes it: a lenient number, finite
// and from -1000 to 1000. Beyond that a fixed gain only ever gives silence
// or full-scale clipping.
std::optional<double> lenient_gain_db(const char* text);

// ---- Values ---------------------------------------------------------------

bool is_finite(double v);

// The linear factor of a gain of `db` decibels, 10^(db / 20): 0 dB is
// exactly 1 and +20 dB exactly 10.
double db_gain(double db);

}  // namespace num
