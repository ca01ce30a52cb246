#pragma once
// Warnings: one line each on standard error, "<program>: <what>", where a
// program goes on with a guess (a number taken from the front of an
// argument, a header read as mono 16-bit PCM whatever it announces, samples
// wrapped around). They leave every byte of the outputs and of standard
// output as it is, and a failing standard error changes no status.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/wav_header.h"

namespace warn {

// Prints "<program>: <what>" and a line end on standard error.
void say(std::string_view program, std::string_view what);

// ---- Numbers read the lenient way -------------------------------------------

// For an argument `name` that a program reads as "%lf" ("%ld" with the
// whole variants) would: warns when `text` holds no number, saying that
// `fallback` is what the program takes instead (e.g. "0 dB"), or when text
// follows what the scan reads, saying what was taken and what was left.
// Silent when the scan reads the whole argument (blanks after it aside).
void lenient_double(std::string_view program, std::string_view name, const char* text, std::string_view fallback);
void lenient_whole(std::string_view program, std::string_view name, const char* text, std::string_view fallback);

// The words of those warnings, nothing when the scan reads all of `text`.
std::string lenient_double_words(std::string_view name, const char* text, std::string_view fallback);
std::string lenient_whole_words(std::string_view name, const char* text, std::string_view fallback);

// ---- Headers taken as they come -------------------------------------------

// What a canonical header announces beyond mono 16-bit PCM at a rate above
// 0 Hz ("2 channels, 24-bit samples"), empty when it announces just that.
std::string header_oddity(const wav::Header& h);

// Warns that the file `path` (`which` says which input, e.g. "input file")
// announces `header_oddity(h)` and is read as mono 16-bit PCM all the same.
void odd_header(std::string_view program, std::string_view which, std::string_view path, const wav::Header& h);

// ---- Samples wrapped around -----------------------------------------------

// The samples of an output that wrapped around the 16-bit range.
struct Wraps {
  std::uint64_t count = 0;
  std::uint64_t first = 0;  // the frame of the first, when count > 0

  void add(std::uint64_t frame) {
    if (count++ == 0) first = frame;
  }
  // Adds the wraps of a later stretch whose frames start at `start`.
  void add(const Wraps& later, std::uint64_t start) {
    if (later.count == 0) return;
    if (count == 0) first = start + later.first;
    count += later.count;
  }
};

// Whether `v`, a scaled sample, lies beyond the 16-bit range, so that
// truncating it to 16 bits wraps it around (or, beyond 32 bits, makes it 0).
inline bool wraps(double v) { return v <= -32769.0 || v >= 32768.0; }

// Warns of `w` when it counts any: how many, and the time of the first at
// `rate` frames a second (its frame alone where the rate is not above 0).
void wrapped(std::string_view program, const Wraps& w, double rate);
std::string wrapped_words(const Wraps& w, double rate);

// The same for the samples of a 24-bit output that were clipped at its
// range (never wrapped), counted in a `Wraps`: "<n> samples clipped at the
// 24-bit range, the first at <seconds> s (frame <frame>)".
void clipped_24(std::string_view program, const Wraps& w, double rate);

// ---- Outputs named for another format ------------------------------------

// The warning for a WAV output whose name `path` ends in the extension of
// another audio format (".flac", ".aiff", ".mp3" and the like, in any
// case), which players and editors would then take it for; nothing for any
// other name.
std::optional<std::string> named_otherwise_words(std::string_view path);

}  // namespace warn
