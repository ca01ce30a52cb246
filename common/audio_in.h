#pragma once
// The one library-backed reader of audio files, for our own programs (the
// defined programs keep their own WAV reading): WAV of 8-, 16-, 24- or
// 32-bit integer or 32- or 64-bit float samples (WAVE_FORMAT_EXTENSIBLE
// too), AIFF and AIFF-C of the same, and FLAC, mono or stereo, read through
// libsndfile as doubles in fractions of full scale (a 16-bit sample s is
// s / 32768, a 24-bit one s / 8388608, a float one as it is).
//
// Usage, in a program that owns its statuses:
//
//   program::Checked<audio::Input> in = audio::Input::open(path, {Status::kBadInput, Status::kReadFailed});
//   if (!in) return program::refuse(in.refusal());
//   in->read(block, frames);  // interleaved, in->format().channels per frame
//
// A file libsndfile cannot open, or one it opens that holds anything else,
// is refused with one line that names the file and the reason:
//
//   Input file 'x.flac' cannot be read as WAV, AIFF or FLAC: <libsndfile's reason>
//   Input file 'x.wav' holds IMA ADPCM samples; this program reads ...
//   Input file 'x.wav' is damaged: data : 6000 (should be 2920)
//
// A file that announces more than it holds (a chunk past its end) is
// damaged; one whose decoder fails, or that ends before the frames it
// announced, or holds a sample beyond kMaxMagnitude, is refused as it is
// read ("Cannot read input file 'x.flac': flac decoder lost sync").

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/program.h"

struct sf_private_tag;

namespace audio {

// A reason libsndfile gives, as the end of one of our lines: without its
// full stop or its "Error : " or "System error : " at the start.
std::string library_reason(const char* text);

// The statuses a program gives the two kinds of refusal.
struct Statuses {
  int not_audio;    // cannot be opened as audio, or holds what is not read
  int read_failed;  // "Cannot read input file '<path>': <reason>"

  template <typename S>
  Statuses(S n, S r) : not_audio(int(n)), read_failed(int(r)) {}
};

struct Format {
  std::uint16_t channels;
  std::uint32_t rate;
  std::uint64_t frames;
};

// The highest rate taken: an output of any channel count and depth the
// suite writes (8 bytes a frame at most) keeps its byte rate within 32 bits.
constexpr std::uint32_t kMaxRate = 0xFFFFFFFFu / 8;

// The largest magnitude of a sample read, in fractions of full scale: 120
// dB of headroom above it for float files, and a bound that keeps every sum
// of a mix finite. A float sample beyond it, or one that is not a number,
// is refused as it is read.
constexpr double kMaxMagnitude = 1e6;

class Input {
 public:
  static program::Checked<Input> open(const std::string& path, const Statuses& statuses);

  const Format& format() const { return format_; }
  const std::string& path() const { return path_; }

  // Reads up to `frames` frames, interleaved, into `into`; answers how many
  // (fewer only at the end of the file). A failed read is thrown as the
  // refusal "Cannot read input file '<path>': <reason>".
  std::size_t read(double* into, std::size_t frames);

  // Back to the first frame, for another pass. A decoder that cannot seek
  // back (a damaged FLAC stream may read to its end and still fail to) is
  // thrown as the same refusal as a failed read.
  void rewind();

 private:
  struct Close {
    void operator()(sf_private_tag* f) const;
  };
  Input(std::unique_ptr<sf_private_tag, Close> file, Format format, std::string path, int read_failed)
      : file_(std::move(file)), format_(std::move(format)), path_(std::move(path)), read_failed_(read_failed) {}

  program::Refusal cannot_read(const std::string& reason) const;

  std::unique_ptr<sf_private_tag, Close> file_;
  Format format_;
  std::string path_;
  int read_failed_;
  std::uint64_t read_ = 0;       // frames read since the start
  std::size_t log_seen_ = 0;     // of libsndfile's log, the part read at the open
};

}  // namespace audio
