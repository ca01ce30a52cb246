#pragma once
// wavmix: sums two or more audio files into one, frame by frame, the
// shorter ones padded with silence. Inputs that are all 16-bit PCM WAV of
// one channel count and rate, mixed into 16 bits at that rate, are summed
// as exact integers from the suite's own reader. Any other mix (24-bit,
// float, FLAC or AIFF inputs, mono with stereo, several rates, a 24-bit or
// float output, another rate) is read through libsndfile
// (common/audio_in.h), brought to the output's rate by libsoxr
// (common/resample.h, wavutil/mix_track.h) and summed in doubles, a mono
// input centred in a stereo mix at equal power. The sum never wraps: it is
// scaled to a peak of -1 dBFS, or to an integrated loudness (ITU-R
// BS.1770, measured by libebur128) under a ceiling of its true peak, or by
// a fixed gain and clipped (a float output is never clipped). Peak and
// loudness scaling need their measure before the first frame is written,
// so the inputs are read twice (once to measure, once for writing) through
// blocks of fixed size: memory does not depend on the files' lengths.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace wavmix {

enum class Status : int {
  kOk = 0,
  kUsage = 1,
  kCannotOpenInput = 2,
  kShortHeader = 3,
  kUnreadable = 4,
  kOutputIsInput = 7,
  kBadGain = 8,
  kTooLong = 9,
  kCannotOpenOutput = 10,
  kWriteFailed = 11,
  kReadFailed = 12,
  kNoMemory = 13,
  kBadLoudness = 14,
  kBadOutputFormat = 15,
};

// Whether `frames` frames of `channels` channels of `bytes` bytes a sample
// fit a WAV file's sizes.
bool fits(std::uint64_t frames, std::uint16_t channels, unsigned bytes = 2);

// The factor that puts a peak sum `peak` (not 0), in 16-bit units, at
// -1 dBFS of `full`: 32767 for a 16-bit output.
double normal_gain(double peak, double full = 32767.0);


// ---- Loudness -------------------------------------------------------------

// The accepted targets: integrated loudness in LUFS, the true-peak ceiling
// in dBTP, and the ceiling where none is given.
constexpr double kMinLoudness = -70.0;
constexpr double kMaxLoudness = 0.0;
constexpr double kMinCeiling = -20.0;
constexpr double kMaxCeiling = 0.0;
constexpr double kDefaultCeiling = -1.0;

struct LoudnessTarget {
  double lufs;
  double ceiling_dbtp;
};

// What the first pass measured of the sums, read as fractions of 32768
// (16-bit full scale).
struct SumLevels {
  double lufs;          // integrated; -inf where no block passes the gates
  double true_peak;     // linear, 1.0 being 0 dBTP
  double peak;          // the largest |sum|, in 16-bit units
};

// The gain that brings the sums to the target, and the line that says what
// it reached (with its line end). The gain is lowered where the target
// would lift the true peak above the ceiling or a sample beyond 16 bits,
// and the line then says so; sums without an integrated loudness keep a
// gain of 1, under the same limits.
struct Leveled {
  double gain;
  std::string line;
};
Leveled level(const SumLevels& sums, const LoudnessTarget& target);

// ---- Passes ---------------------------------------------------------------

// One input during a pass: its file positioned at its first sample.
struct Source {
  std::FILE* file;
  std::uint64_t frames;
  std::string path;  // named by the refusal of a failed read
};

constexpr std::size_t kBlockFrames = 16384;

// Sums of 32 bits are exact for up to 65536 inputs (65536 times -32768 is
// -2^31) and halve the memory traffic of 64; more inputs sum in 64 bits.
constexpr std::size_t kMaxNarrowInputs = 65536;

// Receives `count` interleaved exact sums.
template <typename Sum>
using Sink = std::function<void(const Sum* sums, std::size_t count)>;

// Hands all `frames` frames of the sum of `sources` to `sink`, block by
// block. A source that cannot be read is thrown as the refusal "Cannot read
// input file '<path>'" (Status::kReadFailed). `Sum` is std::int32_t (at
// most kMaxNarrowInputs sources) or std::int64_t.
template <typename Sum>
void run_pass(const std::vector<Source>& sources, std::uint16_t channels, std::uint64_t frames,
                    const Sink<Sum>& sink);

// The whole program over its command line; answers the exit status.
int run(int argc, const char* const* argv);

}  // namespace wavmix
