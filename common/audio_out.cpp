#include "common/audio_out.h"

#include <sndfile.h>
#include <unistd.h>

namespace audio {

void Output::Close::operator()(sf_private_tag* f) const { sf_close(f); }

bool Output::open(const std::string& path, std::uint16_t channels, std::uint32_t rate, Depth depth) {
  const int fd = staging_.open(path);
  if (fd < 0) return false;
  SF_INFO info{};
  info.samplerate = int(rate);
  info.channels = channels;
  info.format = SF_FORMAT_WAV | (depth == Depth::kFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
  file_.reset(sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE));
  if (!file_) {
    ::close(fd);
    staging_.discard();
    return false;
  }
  sf_command(file_.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  ok_ = true;
  return true;
}

void Output::put(const std::int32_t* samples, std::size_t frames) {
  if (ok_ && sf_writef_int(file_.get(), samples, sf_count_t(frames)) != sf_count_t(frames)) ok_ = false;
}

void Output::put(const float* samples, std::size_t frames) {
  if (ok_ && sf_writef_float(file_.get(), samples, sf_count_t(frames)) != sf_count_t(frames)) ok_ = false;
}

bool Output::close() {
  if (!file_) return false;
  if (sf_close(file_.release()) != 0) ok_ = false;
  if (!ok_) {
    staging_.discard();
    return false;
  }
  return staging_.commit();
}

}  // namespace audio
