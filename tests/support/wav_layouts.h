#pragma once
// WAV files as other tools write them, generated for the tests: the same
// 16-bit samples in every layout a reader must accept (extra chunks before
// and after fmt and data, odd sizes with their pad byte, the sizes a stream
// writer leaves, a data chunk cut short by the end of the file, the
// extensible fmt chunk), and the formats it must refuse, each with the words
// of the refusal that follow the file's name.
//
// Only the canonical layout has "data" at byte 36; every other one puts a
// chunk there, so programs that read the canonical header in their own way
// meet it through the chunk walk.

#include <cstdint>
#include <string>
#include <vector>

namespace wavlayouts {

inline std::string le16(unsigned v) { return {char(v & 0xff), char((v >> 8) & 0xff)}; }
inline std::string le32(std::uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }

// A chunk with its 8-byte head, `size` (the body's length unless given) and
// the pad byte after an odd body.
inline std::string chunk(const std::string& id, const std::string& body, std::int64_t size = -1) {
  const std::uint32_t declared = size < 0 ? std::uint32_t(body.size()) : std::uint32_t(size);
  return id + le32(declared) + body + (body.size() % 2 ? std::string(1, '\0') : std::string());
}

// "RIFF", its size (that of what follows unless given), "WAVE", `chunks`.
inline std::string riff(const std::string& chunks, std::int64_t size = -1) {
  return "RIFF" + le32(size < 0 ? std::uint32_t(4 + chunks.size()) : std::uint32_t(size)) + "WAVE" + chunks;
}

// The 16 bytes every fmt chunk begins with.
inline std::string fmt_body(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits) {
  const unsigned align = channels * ((bits + 7) / 8);
  return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

// An extensible fmt chunk body (40 bytes) whose subformat GUID begins with
// the plain format tag `subformat`.
inline std::string extensible_body(unsigned subformat, unsigned channels, std::uint32_t rate, unsigned bits) {
  const std::string guid_tail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  return fmt_body(0xFFFE, channels, rate, bits) + le16(22) + le16(bits) + le32(channels == 1 ? 4 : 3) +
         le16(subformat) + guid_tail;
}

inline std::string samples_of(const std::vector<std::int16_t>& samples) {
  std::string s;
  for (std::int16_t v : samples) s += le16(std::uint16_t(v));
  return s;
}

struct Layout {
  std::string name;
  std::string bytes;
};

// `samples` (interleaved, `channels` of them) in every accepted layout; the
// first is the canonical 44-byte-header file.
inline std::vector<Layout> accepted(unsigned channels, std::uint32_t rate, const std::vector<std::int16_t>& samples) {
  const std::string data = samples_of(samples);
  const std::string fmt = chunk("fmt ", fmt_body(1, channels, rate, 16));
  const std::string list = chunk("LIST", std::string("INFOISFT") + le32(14) + "Lavish 1.2.3" + std::string(2, '\0'));
  const std::string junk = chunk("JUNK", std::string(28, '\0'));
  const std::string fact = chunk("fact", le32(std::uint32_t(samples.size() / channels)));
  const std::string bext = chunk("bext", "odd-sized");  // 9 bytes and a pad byte
  return {
      {"canonical", riff(fmt + chunk("data", data))},
      {"LIST before fmt", riff(list + fmt + chunk("data", data))},
      {"LIST between fmt and data", riff(fmt + list + chunk("data", data))},
      {"LIST after data", riff(fmt + chunk("data", data) + list)},
      {"JUNK, fact and bext around fmt", riff(junk + fmt + fact + bext + chunk("data", data) + fact)},
      {"odd-sized chunk with its pad byte", riff(fmt + bext + chunk("data", data))},
      {"data before fmt", riff(chunk("data", data) + list + fmt)},
      {"fmt of 18 bytes", riff(chunk("fmt ", fmt_body(1, channels, rate, 16) + le16(0)) + chunk("data", data))},
      {"RIFF size 0", riff(fmt + list + chunk("data", data), 0)},
      {"data size 0, to the end", riff(fmt + list + chunk("data", data, 0), 0)},
      {"data size 0xFFFFFFFF, to the end", riff(fmt + list + chunk("data", data, 0xFFFFFFFF), 0xFFFFFFFF)},
      {"data past the end of the file", riff(fmt + list + chunk("data", data, std::int64_t(data.size()) + 4000))},
      {"extensible PCM", riff(chunk("fmt ", extensible_body(1, channels, rate, 16)) + chunk("data", data))},
  };
}

struct Refused {
  std::string name;
  std::string bytes;
  std::string problem;  // the words after "Input file '<name>' "
};

// Formats a reader of 16-bit PCM refuses, mono unless the name says more.
// `channels_read` is the program's phrase for what it reads ("mono", or
// "mono or stereo").
inline std::vector<Refused> refused(std::uint32_t rate, const std::string& channels_read) {
  const std::string list = chunk("LIST", std::string("INFOISFT") + le32(4) + "Lav" + std::string(1, '\0'));
  const auto file = [&](const std::string& fmt_chunk_body, const std::string& data) {
    return riff(chunk("fmt ", fmt_chunk_body) + list + chunk("data", data));
  };
  const std::string reads = "; this program reads 16-bit PCM";
  return {
      {"24-bit PCM", file(fmt_body(1, 1, rate, 24), std::string(12, '\1')), "holds 24-bit samples" + reads},
      {"32-bit float", file(fmt_body(3, 1, rate, 32), std::string(16, '\0')), "holds 32-bit float samples" + reads},
      {"8-bit PCM", file(fmt_body(1, 1, rate, 8), std::string(4, '\x80')), "holds 8-bit samples" + reads},
      {"6 channels", file(fmt_body(1, 6, rate, 16), std::string(24, '\0')),
       "has 6 channels; this program reads " + channels_read},
      {"A-law", file(fmt_body(6, 1, rate, 8), std::string(4, '\xd5')), "holds A-law samples" + reads},
      {"extensible float", file(extensible_body(3, 1, rate, 32), std::string(16, '\0')),
       "holds 32-bit float samples" + reads},
      {"extensible 24-bit PCM", file(extensible_body(1, 1, rate, 24), std::string(12, '\0')),
       "holds 24-bit samples" + reads},
  };
}

}  // namespace wavlayouts
