/*
 * Builds and patches WAV headers byte by byte, so the fields come out little-endian whatever the
 * host's byte order. mono_header lays down the whole layout; canonical_header and pcm16_header
 * start from its result and overwrite the format fields that differ. The RIFF size and the data
 * size have to change together, which set_sizes does for a header already built.
 */
#include "common/wav_header.h"

#include <algorithm>
#include <cstring>


namespace wav {

std::uint32_t get_le32(const std::uint8_t* p) {
  // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would not
  // fit once shifted by 24.
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

std::uint16_t get_le16(const std::uint8_t* p) {
  return std::uint16_t(p[0] | p[1] << 8);
}

void put_le32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

void put_le16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}

Header mono_header(std::uint32_t data_size, double srate) {
  Header h{};
  std::memcpy(&h[0], "RIFF", 4);
  // The RIFF size leaves out its own tag and size field, so it counts 44 - 8 = 36 header bytes: 8
  // bytes of samples give 44 here.
  put_le32(&h[kRiffSize], data_size + 36);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  put_le32(&h[16], 16);
  put_le16(&h[20], 1);
  put_le16(&h[kChannels], 1);
  // Both rates pass through a signed 32-bit integer, so the doubled one too must stay below
  // 2147483648. A rate of 44100.9 gives 44100 and 88201.
  put_le32(&h[kSamplesPerSec], std::uint32_t(std::int32_t(srate)));
  put_le32(&h[kAvgBytesPerSec], std::uint32_t(std::int32_t(srate + srate)));
  put_le16(&h[kBlockAlign], 2);
  put_le16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  put_le32(&h[kDataSize], data_size);
  return h;
}

std::uint32_t data_size(const Header& h) { return get_le32(&h[kDataSize]); }

void set_sizes(Header& h, std::uint32_t size) {
  put_le32(&h[kRiffSize], size + 36);
  put_le32(&h[kDataSize], size);
}

Header canonical_header(const std::array<std::uint8_t, 16>& fmt, std::uint32_t data_size) {
  Header h = mono_header(data_size, 0.0);
  // These 16 bytes fill offsets 20 to 35, the zero rates among them, and bring the file's own tag
  // along, so the tag can be set to 1 only afterwards.
  std::copy(fmt.begin(), fmt.end(), &h[20]);
  put_le16(&h[20], 1);
  return h;
}

Header pcm16_header(std::uint16_t channels, std::uint32_t rate, std::uint32_t frames) {
  // Stereo at 44100 Hz gives 4 bytes a frame and 176400 a second.
  const std::uint32_t frame_bytes = 2u * channels;
  Header h = mono_header(frames * frame_bytes, 0.0);
  put_le16(&h[kChannels], channels);
  put_le32(&h[kSamplesPerSec], rate);
  put_le32(&h[kAvgBytesPerSec], rate * frame_bytes);
  put_le16(&h[kBlockAlign], std::uint16_t(frame_bytes));
  return h;
}

}  // namespace wav
