#include "common/audio_out.h"

#include <sndfile.h>
#include <unistd.h>

#include <cmath>

#include "common/audio_in.h"
#include "common/report.h"
#include "common/wav_header.h"

namespace audio {

std::optional<Depth> depth_named(std::string_view text) {
  if (text == "16") return Depth::kPcm16;
  if (text == "24") return Depth::kPcm24;
  if (text == "float") return Depth::kFloat;
  return std::nullopt;
}

std::string not_a_depth(std::string_view text) { return "Bits " + report::quoted(text) + " is not 16, 24 or float"; }

double full_scale(Depth depth) {
  switch (depth) {
    case Depth::kPcm16:
      return 32767.0;
    case Depth::kPcm24:
      return 8388607.0 / 256.0;
    case Depth::kFloat:
      break;
  }
  return 32768.0;
}

double dbfs(double linear) { return 20.0 * std::log10(linear) + 0.0; }

bool fits(std::uint64_t frames, std::uint16_t channels, Depth depth) {
  constexpr std::uint64_t kLongerHeader = 48;
  switch (depth) {
    case Depth::kPcm16:
      return wav::fits_riff(frames * 2 * channels);
    case Depth::kPcm24:
      return wav::fits_riff(frames * 3 * channels + kLongerHeader);
    case Depth::kFloat:
      break;
  }
  return wav::fits_riff(frames * 4 * channels + kLongerHeader);
}

void Output::Close::operator()(sf_private_tag* f) const { sf_close(f); }

bool Output::open(const std::string& path, std::uint16_t channels, std::uint32_t rate, Depth depth) {
  const int fd = staging_.open(path);
  if (fd < 0) return false;
  SF_INFO info{};
  info.samplerate = int(rate);
  info.channels = channels;
  info.format = SF_FORMAT_WAV | (depth == Depth::kFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
  ok_ = true;
  file_.reset(sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE));
  if (!file_) {
    // The file was created: libsndfile failed to write its header to it,
    // or cannot write this format there (a pipe).
    failure_ = library_reason(sf_strerror(nullptr));
    ::close(fd);
    staging_.discard();
    ok_ = false;
    return true;
  }
  sf_command(file_.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  return true;
}

void Output::put(const std::int32_t* samples, std::size_t frames) {
  if (ok_ && sf_writef_int(file_.get(), samples, sf_count_t(frames)) != sf_count_t(frames)) fail();
}

void Output::put(const float* samples, std::size_t frames) {
  if (ok_ && sf_writef_float(file_.get(), samples, sf_count_t(frames)) != sf_count_t(frames)) fail();
}

void Output::fail() {
  failure_ = library_reason(sf_strerror(file_.get()));
  ok_ = false;
}

bool Output::close() {
  if (!file_) return false;
  if (const int error = sf_close(file_.release()); error != 0 && ok_) {
    failure_ = library_reason(sf_error_number(error));
    ok_ = false;
  }
  if (!ok_) {
    staging_.discard();
    return false;
  }
  return staging_.commit();
}

}  // namespace audio
