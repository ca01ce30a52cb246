#include "synth/tracks.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace synth {

const std::array<std::string, kTrackCount>& track_extensions() {
  static const std::array<std::string, kTrackCount> extensions = [] {
    std::array<std::string, kTrackCount> names;
    for (std::size_t t = 0; t < names.size(); ++t) names[t] = std::string(kControlTracks[t].extension);
    return names;
  }();
  return extensions;
}

std::string makefn(const std::string& tag, const std::string& extension) {
  return tag + "." + extension;
}

std::string project_tag(const std::string& argument) {
  const std::size_t slash = argument.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = argument.find_last_of('.');
  // In "takes.v2/song" the last dot is at 5 but the name starts at 9, so nothing is cut.
  if (dot == std::string::npos || dot <= start) return argument;
  return argument.substr(0, dot);
}

std::optional<std::string> open_project(const std::string& tag, Project& project) {
  for (int i = 0; i < kTrackCount; ++i) {
    Track& track = project.tracks[i];
    track.name = makefn(tag, track_extensions()[i]);
    track.file = files::open_input(track.name);
    if (!track.file) return track.name;
    const auto bytes = files::length_of(track.file.get());
    if (!bytes) return track.name;
    track.bytes = *bytes;
    track.read = 0;
  }
  return std::nullopt;
}

std::uint64_t Project::left() const {
  std::uint64_t n = UINT64_MAX;
  for (const Track& track : tracks) {
    // A trailing partial value is not counted: 10 bytes hold 2 values. The test below keeps the
    // unsigned difference from wrapping if more was read than the length taken at opening.
    const std::uint64_t whole = track.bytes / 4;
    n = std::min(n, whole > track.read ? whole - track.read : 0);
  }
  return n;
}

int Project::read(int track, float* values, int count) {
  const int got = loadbuf(tracks[track], values, count);
  // A short count at the end of the file is passed on as it is; only a stream error becomes
  // kReadError.
  return got < count && std::ferror(tracks[track].file.get()) ? kReadError : got;
}

int loadbuf(Track& track, float* buffer, int limit) {
  if (limit <= 0) return 0;
  const std::size_t n = files::get_floats(track.file.get(), buffer, std::size_t(limit));
  track.read += n;
  return int(n);
}

}  // namespace synth
