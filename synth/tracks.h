#pragma once
// A project: the 17 control tracks that share one project tag, held open
// for the whole run and read block by block, and the WAV header of the
// output they describe.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/direct_out.h"
#include "common/files.h"

namespace synth {

// Values per pass; a pass shorter than this is the last one.
constexpr int kBlock = 1048576;

constexpr int kTrackCount = 17;

// Track indices in load order.
enum TrackIndex { kN, kA, kFM, kAM, kZM, kE, kLF };
constexpr int zr_index(int k) { return 7 + 2 * (k - 1); }  // formant k = 1..5
constexpr int zf_index(int k) { return 8 + 2 * (k - 1); }

// "N", "A", ..., "Z5R", "Z5F", in load order.
const std::array<std::string, kTrackCount>& track_extensions();

std::string makefn(const std::string& tag, const std::string& extension);

// The first argument with its extension cut off. Only the last path
// component is cut, and never at a "." that begins it, so "takes.v2/song.N"
// keeps its folder and "./song" or ".hidden" stay whole.
std::string project_tag(const std::string& argument);

struct Track {
  std::string name;
  files::InFile file;
  std::uint64_t bytes = 0;  // length of the file when it was opened
  std::uint64_t read = 0;   // whole values read so far
};

struct Project {
  std::array<Track, kTrackCount> tracks;
};

// Opens every track of `tag`; on failure answers the name of the first track
// that cannot be opened (a directory counts as one).
std::optional<std::string> open_project(const std::string& tag, Project& project);

// Values of the next pass: the fewest whole values left in any track, at
// most kBlock.
int block_length(const Project& project);

// Reads the next `limit` values of the track into `buffer`; answers how many
// whole values it got (fewer only at a read error or an end of file).
int loadbuf(Track& track, float* buffer, int limit);

// The data size the header announces for an "N" track of `bytes` bytes, or
// nothing if the WAV would not fit the 32-bit RIFF size or its sample count
// would not fit a 32-bit signed count.
std::optional<std::uint32_t> announced_size(std::uint64_t bytes);

void hdr(files::DirectOut& out, std::uint32_t data_size, double srate);

// Rewrites both size fields of the header already written to `out`.
void fix_sizes(files::DirectOut& out, std::uint32_t data_size);

}  // namespace synth
