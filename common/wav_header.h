#pragma once
// The canonical 44-byte RIFF/WAVE header in front of 16-bit PCM samples.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace wav {

constexpr std::size_t kHeaderSize = 44;
using Header = std::array<std::uint8_t, kHeaderSize>;

// Byte offsets of the fields a program reads or rewrites.
constexpr std::size_t kRiffSize = 4;
constexpr std::size_t kChannels = 22;
constexpr std::size_t kSamplesPerSec = 24;
constexpr std::size_t kAvgBytesPerSec = 28;
constexpr std::size_t kBlockAlign = 32;
constexpr std::size_t kDataSize = 40;

std::uint32_t get_le32(const std::uint8_t* p);
std::uint16_t get_le16(const std::uint8_t* p);
void put_le32(std::uint8_t* p, std::uint32_t v);
void put_le16(std::uint8_t* p, std::uint16_t v);

// Mono 16-bit header announcing `data_size` bytes of samples at `srate` Hz.
// The rate fields are `srate` and `srate + srate` truncated toward zero; the
// caller guarantees both fit 32 bits.
Header mono_header(std::uint32_t data_size, double srate);

std::uint32_t data_size(const Header& h);

// Whether a data chunk of `data_bytes` fits a WAV file: the RIFF size, 36
// bytes more, must fit its 32 bits. The one place that limit is written.
constexpr bool fits_riff(std::uint64_t data_bytes) { return data_bytes <= 0xFFFFFFFFull - 36; }

// Rewrites the data size and the RIFF size (data size + 36) in place.
void set_sizes(Header& h, std::uint32_t data_size);

// A canonical 16-bit PCM header of `channels` channels at `rate` Hz
// announcing `frames` frames; the caller guarantees the sizes fit 32 bits.
Header pcm16_header(std::uint16_t channels, std::uint32_t rate, std::uint32_t frames);

// What a usable 16-bit PCM input tells: its format and its whole frames,
// those the data size announces or as many as the file holds if it ends
// sooner. Otherwise `problem` says why the file is refused (the caller puts
// the file's name before it).
struct Pcm16 {
  std::uint16_t channels;
  std::uint32_t rate;
  std::uint64_t frames;
};
struct Pcm16Check {
  std::optional<Pcm16> format;
  std::string problem;
};

enum class Channels { kMono, kMonoOrStereo };

// Checks the canonical layout, PCM, the channel count and 16-bit samples of
// a header, and that the byte rate of an output of `output_channels`
// channels at the input's rate fits 32 bits (0: as many as the input has).
// `file_bytes` is the length of the whole file, header included.
Pcm16Check check_pcm16(const Header& h, std::uint64_t file_bytes, Channels allowed,
                       std::uint16_t output_channels);

}  // namespace wav
