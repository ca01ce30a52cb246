#pragma once
// The passes of a render: the input runs through the convolver batch by
// batch, each block of exact sums is (by default) cleared of DC and
// subsonic content, and the result is scaled, rounded and written.
//
// Peak normalisation needs the peak of the whole result before the first
// sample is written. The first pass keeps what the writing pass needs: up to
// kHeldFrames frames in memory, the rest in an unnamed temporary file beside
// the output, so memory stays bounded whatever the input's length; the
// writing pass reads them back instead of convolving again. The sums are
// kept exact (a sum can need more than 32 bits, up to 2^15 times the
// channel's gain weight, and a double would lose whole units beyond 2^53),
// and with them the clean-room filter's state at the start of every piece:
// the writing pass filters each piece again from its state, all pieces side
// by side, to the same bits.
//
// Each pass runs in plain steps: a batch through the convolver's phases,
// then its two channels side by side (the filter runs in order, so a
// channel is one piece), then the caller writes. The writing pass of the
// default mode then runs its pieces in runs: a parallel_for fills a run's
// frames, the caller writes them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/audio_out.h"
#include "common/files.h"
#include "common/mix_output.h"
#include "common/parallel.h"
#include "common/program.h"
#include "common/samples.h"
#include "taps/tapverb/convolver.h"

namespace tapverb {

// 2^24 frames (6.3 min at 44100 Hz) take at most 256 MiB as two values of
// up to 8 bytes.
constexpr std::uint64_t kHeldFrames = std::uint64_t(1) << 24;

// Frames filtered, scaled and measured at a time, and the pieces the
// writing pass shares among the threads.
constexpr std::size_t kPiece = std::size_t(1) << 14;

// The peak the default gain aims at: -1 dBFS of 32767.
double normal_peak();

// The output value of a value v of the render (an exact sum, or the
// filtered sum): first the 16-bit scale's 1/32767, then the gain, each a
// rounded double operation in this order.
double scaled(double v, double gain);

// The gain that puts a peak value of `peak` (above 0) at normal_peak().
double normal_gain(double peak);
// The same at -1 dBFS of the depth's full scale (audio::full_scale): for
// 16 bits the gain above, to the bit.
double normal_gain(double peak, audio::Depth depth);

// tan x for 0 < x <= pi/8 by its series to the x^15 term, in Horner's
// order: closer than 1e-9 relative, and the same bits everywhere, which the
// library's tan does not promise.
double series_tan(double x);

// The clean room: a second-order Butterworth high-pass at 20 Hz (at rates
// below 160 Hz, at an eighth of the rate), by the bilinear transform, in
// direct form I. Its coefficients come from + - * / and a square root
// alone, so every machine computes the same bits.
struct HighPass {
  double b0 = 1, a1 = 0, a2 = 0;  // b1 = -2 b0, b2 = b0
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double step(double x) {
    const double y = b0 * (x - 2.0 * x1 + x2) - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};
HighPass high_pass(std::uint32_t rate);

// Exact sums of magnitude at most `largest` in the fewest whole bytes
// (little-endian, the top byte carrying the sign): holding minutes of frames
// costs mostly the first touch of their memory, and a room's sums need 5 of
// the 8 bytes.
int sum_width(std::int64_t largest);
void pack_sums(const std::int64_t* v, std::size_t count, int width, std::uint8_t* out);
void unpack_sums(const std::uint8_t* in, std::size_t count, int width, std::int64_t* out);

// The exact sums of one channel, kept in order: the first `held` in memory,
// the rest in an unnamed temporary file in `folder`, made at once. The
// constructor takes all the memory (throwing std::bad_alloc where it cannot
// be had) for pushes of up to `most_pushed` sums at a time; push and get
// allocate nothing. Answers false on a failing write or read of the file.
class KeptSums {
 public:
  KeptSums(std::uint64_t count, std::uint64_t held, std::int64_t largest, const std::string& folder,
           std::size_t most_pushed);
  ~KeptSums();
  KeptSums(const KeptSums&) = delete;
  KeptSums& operator=(const KeptSums&) = delete;

  // The bytes one sum takes.
  int width() const { return width_; }

  bool push(const std::int64_t* v, std::size_t count);
  // Once all are pushed: false if the file could not take them.
  bool finish();
  // `count` of them from `from` on; any number of threads at once, once
  // finished, each with a `spilled` buffer of its own for what is read
  // back from the file (grown to count * width() bytes where it is less).
  bool get(std::uint64_t from, std::size_t count, std::int64_t* v, std::vector<std::uint8_t>& spilled) const;

 private:
  int width_;
  std::uint64_t count_;
  std::uint64_t held_;
  std::uint64_t pushed_ = 0;
  std::unique_ptr<std::uint8_t[]> memory_;  // left untouched until pushed
  std::vector<std::uint8_t> chunk_;
  std::vector<char> file_buffer_;
  std::FILE* spill_ = nullptr;
};

// Reads up to `count` mono 16-bit samples of the input into `into` and
// answers how many; a failed read is thrown.
using ReadSamples = std::function<std::size_t(std::int16_t* into, std::size_t count)>;

// What a render is asked for.
struct Mix {
  std::FILE* in;          // at the first of its `samples` samples, where `read` is not given
  std::uint64_t samples;
  std::uint64_t frames;   // output frames
  std::uint32_t rate;
  std::optional<double> gain_db;  // none: normalise to the peak
  bool clean = true;              // the clean-room high-pass
  std::uint64_t held_limit = kHeldFrames;
  std::string spill_folder = ".";
  audio::Depth depth = audio::Depth::kPcm16;
  ReadSamples read = {};  // the samples of an input that is not 16-bit mono PCM, converted
};

// Output samples of one depth: 16-bit, 24-bit (in the top 24 bits of an
// int, as audio::Output takes them) or float.
class OutSamples {
 public:
  OutSamples() = default;
  OutSamples(audio::Depth depth, std::size_t count);

  // Puts at `i` the sample of the scaled value `v` (in 16-bit units): 16 or
  // 24 bits rounded and clipped, the clipped ones counted, or float
  // v / 32768, never clipped, its largest magnitude kept in `peak`.
  void put(std::size_t i, double v, std::uint64_t& clipped, double& peak) {
    switch (depth_) {
      case audio::Depth::kPcm16:
        pcm16_[i] = samples::round_clip(v, clipped);
        return;
      case audio::Depth::kPcm24:
        pcm24_[i] = samples::round_clip24(v * 256.0, clipped) * 256;
        return;
      case audio::Depth::kFloat:
        floats_[i] = float(v / 32768.0);
        peak = std::max(peak, double(std::fabs(floats_[i])));
        return;
    }
  }
  // Sample `at` of `from` to `to`.
  void copy(std::size_t to, const OutSamples& from, std::size_t at);

  // The first `count` samples (`channels` a frame) to `out`, or the
  // 16-bit ones to `pcm16`; false where the write failed.
  bool write(files::OutFile& pcm16, audio::Output* studio, std::size_t count, unsigned channels) const;

 private:
  audio::Depth depth_ = audio::Depth::kPcm16;
  std::vector<std::int16_t> pcm16_;
  std::vector<std::int32_t> pcm24_;
  std::vector<float> floats_;
};

// Creates the output and writes its header; false if it cannot be created.
using OpenOutput = std::function<bool()>;

// Takes one channel's frames of a batch: channel 0 (left) or 1 (right),
// `count` exact sums. Throws to end the pass (a failing write).
using ChannelSink = std::function<void(int channel, const std::int64_t* sums, std::size_t count)>;

// Takes the count of a batch's frames once both channels have taken them.
using Written = std::function<void(std::size_t count)>;

// The refusals a render ends with where it fails.
struct Faults {
  program::Refusal read_failed;   // the input ends short of its samples
  program::Refusal cannot_open;   // the output cannot be made
  program::Refusal cannot_write;  // the output (or the file of kept sums) cannot take the frames
  // A float output beyond the range of 32-bit float (a fixed gain).
  program::Refusal beyond_float = {};
};

// The render of a mix: its passes and every buffer they use.
class Render {
 public:
  // Takes all the memory the passes use, or throws std::bad_alloc.
  Render(const Mix& mix, Convolver& conv, parallel::Workers& workers);
  ~Render();
  Render(const Render&) = delete;
  Render& operator=(const Render&) = delete;

  // Writes all frames of the mix to `out`, which `open` makes (once), and
  // answers the gain and the clip count, or throws one of `faults`. A
  // failure to make the output is refused only after every failure of
  // reading or measuring the input, as it was always refused.
  mixout::Applied run(const OpenOutput& open, files::OutFile& out, const Faults& faults);
  // The same for a 24-bit or float output, written to `studio`.
  mixout::Applied run(const OpenOutput& open, audio::Output& studio, const Faults& faults);

  // The largest magnitude of a float output's values written.
  double written_peak() const;

  // Runs the whole input through the convolver, batch by batch. After each
  // batch, `sink` takes each channel's frames, the two channels side by
  // side, and then `written` takes their count on the caller's thread.
  // An input that ends short is thrown as `read_failed`; whatever `sink`
  // or `written` throws ends the pass with it.
  void convolve_all(const ChannelSink& sink, const Written& written, const program::Refusal& read_failed);

 private:
  struct Channel;
  struct Scratch;
  // A channel's frames of a batch: with a fixed gain filtered and scaled,
  // else filtered, measured and kept.
  mixout::Applied run_to(const OpenOutput& open, files::OutFile& out, audio::Output* studio, const Faults& faults);
  void take(Channel& ch, const std::int64_t* sums, std::size_t count, double gain);
  bool keep(Channel& ch, const std::int64_t* sums, std::size_t count);
  bool write_frames(files::OutFile& out, audio::Output* studio, std::size_t count);
  bool write_kept(files::OutFile& out, audio::Output* studio, double gain);
  void write_piece(std::size_t piece, std::uint64_t run_start, double gain, Scratch& s);

  const Mix mix_;
  Convolver& conv_;
  parallel::Workers& workers_;
  std::uint64_t pieces_;  // of kPiece frames, the last one shorter
  std::size_t run_pieces_;
  std::vector<std::int16_t> input_;
  OutSamples frames_;
  std::vector<std::unique_ptr<Channel>> channels_;
  std::vector<Scratch> scratch_;
  std::vector<std::uint64_t> clipped_;  // per piece and channel, in the writing pass
  std::vector<double> peaks_;           // likewise, of a float output
  std::vector<char> written_;           // per piece of a run: read back in whole
};

}  // namespace tapverb
