#include "beat/stamps.h"

#include <cstring>

#include "common/files.h"
#include "common/numbers.h"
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
    if ((c >= '0' && c <= '9') || c == '.') return 1;
  }
  return 0;
}

std::optional<float> scan_float_plain(std::string_view text) {
  return num::lenient_float(std::string(text).c_str());
}

void append_time_plain(std::string& out, double time) { out += report::format("%12.6lf", time); }

BeatReader::BeatReader(std::FILE* f) : file_(f), block_(std::make_unique<float[]>(kBlock)) {}

bool BeatReader::refill() {
  before_ += long(len_);
  pos_ = 0;
  len_ = files::get_floats(file_, block_.get(), kBlock);
  if (len_ == 0 && std::ferror(file_)) failed_ = true;
  return len_ > 0;
}

bool BeatReader::next(float& value) {
  if (pos_ == len_ && !refill()) return false;
  value = block_[pos_++];
  return true;
}

void BeatReader::seek(float& value, float stamp) {
  while (value < stamp) {
    if (pos_ == len_ && !refill()) return;
    const float* block = block_.get();
    std::size_t k = pos_;
    while (k < len_ && block[k] < stamp) ++k;
    // The value that stopped the search is read too, or the block's last.
    const std::size_t last = k < len_ ? k : len_ - 1;
    value = block[last];
    pos_ = last + 1;
  }
}

Converter start_converter(long bcol, long ecol, double rate, BeatReader& track, const StampFormat& format) {
  Converter c{bcol, ecol, rate, &track, format};
  track.next(c.current);
  return c;
}

bool convert(Converter& c, std::string_view line, std::string& out) {
  // The text functions see the line up to its first zero byte.
  const void* zero = std::memchr(line.data(), '\0', line.size());
  const std::string_view text =
      zero != nullptr ? line.substr(0, std::size_t(static_cast<const char*>(zero) - line.data())) : line;
  std::optional<float> stamp;
  if (valid(text, c.bcol, c.ecol)) stamp = c.format.read(text.substr(std::size_t(c.bcol)));
  if (!stamp) {
    ++c.rejected;
    return false;
  }
  c.track->seek(c.current, *stamp);
  const double time = double(c.track->count()) / c.rate;

  const std::string_view head = text.substr(0, std::size_t(c.bcol));
  out += head.substr(0, head.find('\n'));
  c.format.write(out, time);
  out += ' ';
  if (c.ecol < long(text.size()) - 1) out += text.substr(std::size_t(c.ecol) + 1);
  return true;
}

}  // namespace beat
