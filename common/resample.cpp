#include "common/resample.h"

#include <soxr.h>

#include <new>

namespace resample {

std::uint64_t length(std::uint64_t frames, std::uint32_t from, std::uint32_t to) {
  // Exact in integers: frames and rates both fit 32 bits of a WAV file's
  // sizes, so the product fits 64.
  return (frames * to + from / 2) / from;
}

void Converter::Delete::operator()(soxr* s) const { soxr_delete(s); }

Converter::Converter(unsigned channels, std::uint32_t from, std::uint32_t to)
    : channels_(channels), ratio_(double(to) / double(from)) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_.reset(soxr_create(double(from), double(to), channels, &error, &io, &quality, &runtime));
  if (error != nullptr || !soxr_) throw std::bad_alloc();
}

void Converter::process(const double* in, std::size_t frames, std::vector<double>& out) {
  // Room for what `frames` give at the ratio, and for what the filter holds.
  const std::size_t room = std::size_t(double(frames) * ratio_) + 1024;
  for (;;) {
    const std::size_t at = out.size();
    out.resize(at + room * channels_);
    std::size_t used = 0, made = 0;
    if (soxr_process(soxr_.get(), in, frames, &used, out.data() + at, room, &made) != nullptr) throw std::bad_alloc();
    out.resize(at + made * channels_);
    if (in != nullptr) {
      in += used * channels_;
      frames -= used;
      if (frames == 0 && made < room) return;
    } else if (made == 0) {
      return;
    }
  }
}

void Converter::put(const double* in, std::size_t frames, std::vector<double>& out) {
  if (frames > 0) process(in, frames, out);
}

void Converter::finish(std::vector<double>& out) { process(nullptr, 0, out); }

void Converter::restart() { soxr_clear(soxr_.get()); }

}  // namespace resample
