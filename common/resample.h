#pragma once
// The one sample-rate converter of our own programs: libsoxr at its high
// quality (SOXR_HQ: 20-bit precision, a pass band to 91% of the lower
// Nyquist frequency, linear phase), streaming interleaved doubles through a
// converter on one thread, so that a second pass over the same input gives
// the same values.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct soxr;

namespace resample {

// The frames at `to` Hz that `frames` frames at `from` Hz become: the
// length in time kept, rounded to the nearest frame.
std::uint64_t length(std::uint64_t frames, std::uint32_t from, std::uint32_t to);

class Converter {
 public:
  // Throws std::bad_alloc where libsoxr cannot make the converter.
  Converter(unsigned channels, std::uint32_t from, std::uint32_t to);

  // Takes `frames` interleaved frames and appends to `out` what they give
  // at the new rate so far.
  void put(const double* in, std::size_t frames, std::vector<double>& out);

  // Appends what the converter still holds once the input has ended.
  void finish(std::vector<double>& out);

  // Ready for the input anew from its start.
  void restart();

 private:
  struct Delete {
    void operator()(soxr* s) const;
  };
  void process(const double* in, std::size_t frames, std::vector<double>& out);

  std::unique_ptr<soxr, Delete> soxr_;
  unsigned channels_;
  double ratio_;
};

}  // namespace resample
