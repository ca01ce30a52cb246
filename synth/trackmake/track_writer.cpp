#include "synth/trackmake/track_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "common/files.h"
#include "common/parallel.h"
#include "synth/tracks.h"

namespace trackmake {

namespace {

// Writers beyond this many only contend in the kernel's page cache, for
// no shorter run.
constexpr int kWriters = 8;

std::string track_path(const std::string& tag, std::size_t track) {
  return synth::makefn(tag, synth::track_extensions()[track]);
}

// Generates and writes one whole track, and closes its temporary.
bool write_track(files::OutFile& out, const TrackPlan& plan, double srate, std::int64_t samples) {
  TrackValues values(plan, srate);
  const auto block = std::make_unique<float[]>(kBlockSamples);
  for (std::int64_t done = 0; done < samples && out.ok();) {
    const std::size_t n = std::size_t(std::min<std::int64_t>(samples - done, kBlockSamples));
    values.fill(done, block.get(), n);
    out.put_floats(block.get(), n);
    done += std::int64_t(n);
  }
  return out.finish();
}

}  // namespace

std::optional<program::Refusal> ProjectWriter::write(const ScoreProject& project, int threads) {
  for (std::size_t track = 0; track < kTrackCount; ++track) {
    if (!outs_[track].open(track_path(tag_, track), "wb")) {
      return program::failed_call(Status::kCannotCreateTrack,
                              "Cannot create track file '" + track_path(tag_, track) + "'");
    }
  }

  // The tracks are independent: each thread takes the next one unwritten.
  // A failed write is named after all have ended, the first in load order,
  // with the reason its own thread's errno held.
  std::array<bool, kTrackCount> written{};
  std::array<int, kTrackCount> reasons{};
  parallel::Workers writers(std::min(threads > 0 ? threads : kWriters, int(kTrackCount)));
  writers.parallel_for(int(kTrackCount), [&](int track) {
    const std::size_t t = std::size_t(track);
    errno = 0;
    written[t] = write_track(outs_[t], project.plan[t], project.srate, project.samples);
    if (!written[t]) reasons[t] = errno;
  });

  for (std::size_t track = 0; track < kTrackCount; ++track) {
    if (!written[track]) {
      errno = reasons[track];
      return program::failed_call(Status::kCannotWriteTrack,
                              "Cannot write track file '" + track_path(tag_, track) + "'");
    }
  }
  return std::nullopt;
}

std::optional<program::Refusal> ProjectWriter::commit() {
  for (std::size_t track = 0; track < kTrackCount; ++track) {
    if (!outs_[track].commit()) {
      return program::failed_call(Status::kCannotWriteTrack,
                              "Cannot write track file '" + track_path(tag_, track) + "'");
    }
  }
  return std::nullopt;
}

}  // namespace trackmake
