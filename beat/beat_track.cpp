#include "beat/beat_track.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/report.h"
#include "common/vector_clones.h"

namespace beat {

// Two or four guesses at a time where the machine's vector units allow.
SUITE_VECTOR_CLONES int confirm_guesses(
    float x, double delta, double b0, double b1, double t0, double t1, double srate, float (&p)[kGuesses],
    float& next) {
  float n[kGuesses];
  for (int j = 0; j < kGuesses; ++j) p[j] = float(double(x) + double(j) * delta);
  for (int j = 0; j < kGuesses; ++j) n[j] = step(p[j], b0, b1, t0, t1, srate);
  // All tests at once, then the first that fails.
  bool holds[kGuesses];
  for (int j = 1; j < kGuesses; ++j) holds[j] = (n[j - 1] == p[j]) & (p[j] > p[j - 1]) & (double(p[j]) < b1);
  int m = 1;
  while (m < kGuesses && holds[m]) ++m;
  next = n[m - 1];
  return m;
}

std::string stall_message(const Stall& s, const TempoTable& table, const std::string& path) {
  const long from = table.line[s.segment];
  const long to = table.line[s.segment + 1];
  const double end = table.tbeat[s.segment + 1];
  const double at = double(s.position);
  if (s.tempo <= 0) {
    return report::format(
        "Tempo file '%s' line %ld: the tempo falls to zero or below at beat %.9g, "
        "so the segment to beat %.9g on line %ld never ends.",
        path.c_str(), from, at, end, to);
  }
  if (std::isfinite(at) && std::isfinite(s.step)) {
    return report::format(
        "Tempo file '%s' line %ld: at beat %.9g a step of %.9g beats no longer moves the "
        "32-bit beat position, so the segment to beat %.9g on line %ld never ends.",
        path.c_str(), from, at, s.step, end, to);
  }
  return report::format(
      "Tempo file '%s' line %ld: the beat position leaves the range of 32-bit floats, "
      "so the segment to beat %.9g on line %ld never ends.",
      path.c_str(), from, end, to);
}

namespace {

// Gathers the track into blocks for the output file. Whole strides are
// filled in one loop without a chain from value to value.
class BlockSink {
 public:
  explicit BlockSink(files::OutFile& out) : out_(out), block_(std::make_unique<float[]>(kBlock)) {}

  void operator()(float x) {
    block_[used_++] = x;
    if (used_ == kBlock) flush();
  }

  void values(const float* v, int count) {
    const std::size_t n = std::size_t(count);
    if (used_ + n > kBlock) flush();
    std::copy(v, v + n, block_.get() + used_);
    used_ += n;
  }

  void stretch(double x0, const Stride& s) {
    // A stride lies within one binade, so its count is below 2^24 and its
    // indices fit an int, which converts to double in vector registers.
    std::size_t done = 0;
    while (done < s.count) {
      const int n = int(std::min(s.count - done, kBlock - used_));
      const int first = int(done);
      float* dst = block_.get() + used_;
      for (int k = 0; k < n; ++k) dst[k] = float(x0 + double(first + k) * s.delta);
      used_ += std::size_t(n);
      done += std::size_t(n);
      if (used_ == kBlock) flush();
    }
  }

  void flush() {
    out_.put_floats(block_.get(), used_);
    used_ = 0;
  }

 private:
  static constexpr std::size_t kBlock = 65536;
  files::OutFile& out_;
  std::unique_ptr<float[]> block_;
  std::size_t used_ = 0;
};

}  // namespace

std::optional<Stall> write_beat_track(const TempoTable& table, double srate, files::OutFile& out) {
  BlockSink sink(out);
  if (auto stall = integrate(table, srate, sink)) return stall;
  sink.flush();
  return std::nullopt;
}

}  // namespace beat
