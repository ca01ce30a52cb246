#include "beat/stamps.h"

#include <cstring>

#include "beat/line_reader.h"
#include "common/files.h"
#include "common/report.h"

namespace beat {

namespace {

constexpr std::size_t kBlock = 65536;

char column(std::string_view text, long col) {
  return std::size_t(col) < text.size() ? text[std::size_t(col)] : '\0';
}

}  // namespace

int valid(std::string_view text, long bcol, long ecol) {
  if (bcol < 0) return 0;
  for (long col = bcol; col <= ecol; ++col) {
    const char c = column(text, col);
    if (c == '\n' || c == '\0') return 0;
    if (std::strchr("0123456789.", c) != nullptr) return 1;
  }
  return 0;
}

BeatReader::BeatReader(std::FILE* f) : file_(f), block_(std::make_unique<float[]>(kBlock)) {}

bool BeatReader::next(float& value) {
  if (pos_ == len_) {
    pos_ = 0;
    len_ = files::get_floats(file_, block_.get(), kBlock);
    if (len_ == 0) {
      if (std::ferror(file_)) failed_ = true;
      return false;
    }
  }
  value = block_[pos_++];
  ++count_;
  return true;
}

Converter start_converter(long bcol, long ecol, double rate, BeatReader& track) {
  Converter c{bcol, ecol, rate, &track};
  track.next(c.current);
  return c;
}

std::optional<std::string> convert(Converter& c, const std::string& line) {
  const std::string_view text = text_of(line);
  float stamp = 0;
  if (!valid(text, c.bcol, c.ecol) ||
      std::sscanf(line.c_str() + c.bcol, "%f", &stamp) != 1) {
    ++c.rejected;
    return std::nullopt;
  }
  while (c.current < stamp) {
    if (!c.track->next(c.current)) break;
  }
  const double time = double(c.track->count()) / c.rate;

  std::string out;
  for (long col = 0; col < c.bcol; ++col) {
    const char ch = column(text, col);
    if (ch == '\n' || ch == '\0') break;
    out += ch;
  }
  out += report::format("%12.6lf ", time);
  if (c.ecol < long(text.size()) - 1) out += text.substr(std::size_t(c.ecol) + 1);
  return out;
}

}  // namespace beat
