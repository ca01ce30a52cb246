#pragma once
// The characters the suite's text readers take as blanks. One home, so that
// each format's set is named where it is used.

namespace text {

// White space of the C locale ("%f" and "%lf" skip it), the line end among it.
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The blanks between the words of one line: white space but the line end.
inline bool is_blank(char c) { return c != '\n' && is_space(c); }

// The two blanks of a tap list's fields.
inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

}  // namespace text
