#include "common/line_reader.h"

#include <cstring>

namespace lines {

namespace {
constexpr std::size_t kBlock = 1 << 16;
}

LineReader::LineReader(std::FILE* f) : file_(f), block_(std::make_unique<char[]>(kBlock)) {}

bool LineReader::refill() {
  pos_ = 0;
  len_ = std::fread(block_.get(), 1, kBlock, file_);
  return len_ > 0;
}

LineReader::Result LineReader::next(std::string& line) {
  line.clear();
  for (;;) {
    if (pos_ == len_ && !refill()) {
      return std::ferror(file_) ? Result::Error : Result::End;
    }
    const char* start = block_.get() + pos_;
    const std::size_t avail = len_ - pos_;
    const void* end = std::memchr(start, '\n', avail);
    if (end != nullptr) {
      const std::size_t n = std::size_t(static_cast<const char*>(end) - start) + 1;
      line.append(start, n);
      pos_ += n;
      return Result::Line;
    }
    line.append(start, avail);
    pos_ = len_;
  }
}

LineReader::Result LineReader::next(std::string_view& line) {
  if (pos_ < len_) {
    const char* start = block_.get() + pos_;
    const void* end = std::memchr(start, '\n', len_ - pos_);
    if (end != nullptr) {
      const std::size_t n = std::size_t(static_cast<const char*>(end) - start) + 1;
      pos_ += n;
      line = std::string_view(start, n);
      return Result::Line;
    }
  }
  const Result r = next(pieces_);
  line = pieces_;
  return r;
}

std::string_view text_of(const std::string& line) {
  return std::string_view(line.c_str());
}

}  // namespace lines
