#pragma once
// The canonical 44-byte RIFF/WAVE header in front of 16-bit PCM samples.

#include <array>
#include <cstddef>
#include <cstdint>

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
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;
constexpr bool fits_riff(std::uint64_t data_bytes) { return data_bytes <= kMaxDataBytes; }

// Rewrites the data size and the RIFF size (data size + 36) in place.
void set_sizes(Header& h, std::uint32_t data_size);

// The canonical header in front of the samples of a file whose fmt chunk
// begins with `fmt` (16 bytes): its format tag made 1 (PCM, as an
// extensible one of 16-bit PCM is), the other fields as they are.
Header canonical_header(const std::array<std::uint8_t, 16>& fmt, std::uint32_t data_size);

// A canonical 16-bit PCM header of `channels` channels at `rate` Hz
// announcing `frames` frames; the caller guarantees the sizes fit 32 bits.
Header pcm16_header(std::uint16_t channels, std::uint32_t rate, std::uint32_t frames);

// The channel counts a program reads.
enum class Channels { kMono, kMonoOrStereo };

}  // namespace wav
