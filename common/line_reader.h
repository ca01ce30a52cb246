#pragma once
// Whole text lines of any length from a stream, read in large blocks.
// Only lines that end with a line end count: text after the last line end
// of a file is not a line, so a file cut off mid-line loses only that part.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace lines {

class LineReader {
 public:
  enum class Result { Line, End, Error };

  explicit LineReader(std::FILE* f);

  // On `Line`, `line` holds the line with its line end.
  Result next(std::string& line);

  // The same, as a view that holds until the next call: into the block
  // where the line lies within it, else into a copy of the reader's own.
  Result next(std::string_view& line);

 private:
  bool refill();

  std::FILE* file_;
  std::unique_ptr<char[]> block_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  std::string pieces_;  // a line that spans blocks
};

// The line as the text functions see it: up to its first zero byte.
std::string_view text_of(const std::string& line);

}  // namespace lines
