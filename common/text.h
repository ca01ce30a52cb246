#pragma once
// The characters the suite's text readers take as blanks, and the mark some
// editors put in front of a text. One home, so that each format's set is
// named where it is used.

#include <string_view>

namespace text {

// The UTF-8 byte order mark that some editors put at the start of a text
// file; our own programs' readers skip it there.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// `text` without a byte order mark at its start.
inline std::string_view without_byte_order_mark(std::string_view text) {
  return text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
}

// White space of the C locale ("%f" and "%lf" skip it), the line end among it.
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The blanks between the words of one line: white space but the line end.
inline bool is_blank(char c) { return c != '\n' && is_space(c); }

// The two blanks of a tap list's fields.
inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

}  // namespace text
