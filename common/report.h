#pragma once
// Every message of the suite is one line on standard output; this is where
// the lines are built and printed.

#include <string>
#include <string_view>

namespace report {

// ---- Building a line ------------------------------------------------------

// printf-style formatting into a string, for messages built from the
// suite's own format texts.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// `text` between single quotes, as messages show names and arguments.
std::string quoted(std::string_view text);

// ---- Printing -------------------------------------------------------------

// Prints `line` and a line end, and returns `status` so that a refusal reads
// `return report::fail(3, "...");`.
int fail(int status, std::string_view line);

// Prints `text` exactly as given (banners, usage texts, summaries).
void print(std::string_view text);

// Whether everything printed so far reached standard output: a summary lost
// to a full disk is a failed run, not a complete one.
bool printed();

// Says on standard error, the one channel left, that standard output could
// not be written, and returns `status`.
int lost(int status);

}  // namespace report
