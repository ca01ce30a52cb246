#pragma once
// The 17 control tracks of a project, as the generator takes them: their
// load order, and the interface of anything that hands out their values.
// Track files are one source (synth/tracks.h); a score computed on the fly
// is another, which needs no files at all.

#include <array>
#include <cstdint>
#include <string>

namespace synth {

constexpr int kTrackCount = 17;

// Sample rates lie below 2^30: from there on the doubled rate no longer fits
// the 32-bit field of the generator's WAV header.
constexpr double kRateLimit = 1073741824.0;

// Values per pass of the generator; a pass shorter than this is the last
// one.
constexpr int kBlock = 1048576;

// Track indices in load order.
enum TrackIndex { kN, kA, kFM, kAM, kZM, kE, kLF };
constexpr int zr_index(int k) { return 7 + 2 * (k - 1); }  // formant k = 1..5
constexpr int zf_index(int k) { return 8 + 2 * (k - 1); }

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
