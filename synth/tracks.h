#pragma once
// A project on disk: the 17 track files that share one project tag, held
// open for the whole run and read block by block.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/files.h"
#include "synth/track_source.h"

namespace synth {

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

// The track files as a source of values for the generator.
struct Project : TrackSource {
  std::array<Track, kTrackCount> tracks;

  std::uint64_t n_track_bytes() const override { return tracks[kN].bytes; }
  std::uint64_t left() const override;
  int read(int track, float* values, int count) override;
  std::string track_name(int track) const override { return tracks[track].name; }
};

// Opens every track of `tag`; on failure answers the name of the first track
// that cannot be opened (a directory counts as one).
std::optional<std::string> open_project(const std::string& tag, Project& project);

// Reads the next `limit` values of the track into `buffer`; answers how many
// whole values it got (fewer only at a read error or an end of file).
int loadbuf(Track& track, float* buffer, int limit);

}  // namespace synth
