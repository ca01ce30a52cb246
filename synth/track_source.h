#pragma once
// The 17 control tracks of a project: one table of what each one is, where
// the generator, trackmake and sing read the names, the load order, the
// defaults and the ways a score sets it; and the interface of anything that
// hands out their values. Track files are one source (synth/tracks.h); a
// score computed on the fly is another, which needs no files at all.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace synth {

// How a track's default arises, and what a score may give for it beyond its
// own line of breakpoints.
enum class TrackKind {
  kPitch,      // the default is `value`; a score may name notes ("C#4")
  kLevel,      // the default follows the pitch: `value` dB at note 57 and 44100 Hz
  kPlain,      // the default is `value`
  kRadius,     // the default is the radius of a bandwidth of `value` Hz; a score
               // may give bandwidths (`bandwidths`) or vowels instead
  kFrequency,  // the default is `value` Hz; a score may give vowels instead
};

struct ControlTrack {
  std::string_view extension;
  TrackKind kind;
  double value;
  int formant = 0;                    // k of ZkR and ZkF, 0 for the others
  std::string_view bandwidths = "";  // the score line of a radius in Hz
};

// In load order. The defaults are a plain sung "ah" with a gentle vibrato,
// the same at every sample rate.
inline constexpr std::array<ControlTrack, 17> kControlTracks = {{
    {"N", TrackKind::kPitch, 57.0},
    {"A", TrackKind::kLevel, -12.0},
    {"FM", TrackKind::kPlain, 15.0},
    {"AM", TrackKind::kPlain, 0.0},
    {"ZM", TrackKind::kPlain, 1.0},
    {"E", TrackKind::kPlain, 0.5},
    {"LF", TrackKind::kPlain, 5.5},
    {"Z1R", TrackKind::kRadius, 110.0, 1, "Z1B"},
    {"Z1F", TrackKind::kFrequency, 730.0, 1},
    {"Z2R", TrackKind::kRadius, 120.0, 2, "Z2B"},
    {"Z2F", TrackKind::kFrequency, 1090.0, 2},
    {"Z3R", TrackKind::kRadius, 150.0, 3, "Z3B"},
    {"Z3F", TrackKind::kFrequency, 2440.0, 3},
    {"Z4R", TrackKind::kRadius, 200.0, 4, "Z4B"},
    {"Z4F", TrackKind::kFrequency, 3400.0, 4},
    {"Z5R", TrackKind::kRadius, 250.0, 5, "Z5B"},
    {"Z5F", TrackKind::kFrequency, 4500.0, 5},
}};

constexpr int kTrackCount = int(kControlTracks.size());

// Sample rates lie below 2^30: from there on the doubled rate no longer fits
// the 32-bit field of the generator's WAV header.
constexpr double kRateLimit = 1073741824.0;

// Values per pass of the generator; a pass shorter than this is the last
// one.
constexpr int kBlock = 1048576;

// Track indices in load order, as the generator's formulas name them.
enum TrackIndex { kN, kA, kFM, kAM, kZM, kE, kLF };
constexpr int zr_index(int k) { return 7 + 2 * (k - 1); }  // formant k = 1..5
constexpr int zf_index(int k) { return 8 + 2 * (k - 1); }

constexpr bool indices_fit_the_table() {
  const char* names[] = {"N", "A", "FM", "AM", "ZM", "E", "LF"};
  for (int t = kN; t <= kLF; ++t) {
    if (kControlTracks[std::size_t(t)].extension != names[t]) return false;
  }
  for (int k = 1; k <= 5; ++k) {
    const ControlTrack& r = kControlTracks[std::size_t(zr_index(k))];
    const ControlTrack& f = kControlTracks[std::size_t(zf_index(k))];
    if (r.kind != TrackKind::kRadius || r.formant != k || f.kind != TrackKind::kFrequency || f.formant != k) {
      return false;
    }
  }
  return true;
}
static_assert(indices_fit_the_table());

// "N", "A", ..., "Z5R", "Z5F", in load order.
const std::array<std::string, kTrackCount>& track_extensions();

// The values of a project's 17 tracks, handed out in order, track by track.
//
// The generator asks for the values of one pass at a time: `left()` first,
// then `read()` for every track in pieces of at most 16384 values. The
// reads of different tracks may run at the same time on different threads;
// those of one track come one after the other, in order, never at once.
class TrackSource {
 public:
  // What `read` answers for a read error: the run ends with status 8.
  static constexpr int kReadError = -1;

  virtual ~TrackSource() = default;

  // The length in bytes the "N" track has (as a file of float32 values
  // would): the WAV header announces half of it before any sample is
  // rendered, and the sizes are set right at the end if fewer follow.
  virtual std::uint64_t n_track_bytes() const = 0;

  // The fewest whole values any track has left to hand out.
  virtual std::uint64_t left() const = 0;

  // Writes the next values of track `track` (load order) into `values`, at
  // most `count` of them; answers how many it wrote, or kReadError. Fewer
  // than asked (without an error) ends the run as a track's end does.
  virtual int read(int track, float* values, int count) = 0;

  // The track's name in messages, such as "song.Z3F".
  virtual std::string track_name(int track) const = 0;
};

}  // namespace synth
