// The generator's track loading: 17 tracks of any length and content read
// pass by pass as the driver reads them, and the header sizes that follow
// from the "N" track's length.
//
// Input layout: 17 bytes of track lengths (in 4-byte values, the low two
// bits adding 0 to 3 trailing bytes), a 64-bit length for the header
// check, then the track bytes one after the other.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/input.h"
#include "synth/generator.h"
#include "synth/tracks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  std::array<std::size_t, synth::kTrackCount> lengths{};
  for (std::size_t& n : lengths) {
    const auto b = input.take<std::uint8_t>();
    n = std::size_t(b >> 2) * 4 + (b & 3);
  }
  const auto long_track = input.take<std::uint64_t>();
  if (const auto announced = synth::announced_size(long_track)) {
    fuzz::require(std::uint64_t(*announced) + 36 <= 0xFFFFFFFFu && *announced == long_track / 2,
                  "the announced size is half the length and fits the RIFF size");
  }

  std::array<std::string, synth::kTrackCount> bytes;
  for (int t = 0; t < synth::kTrackCount; ++t) bytes[t] = input.take_bytes(lengths[t]);

  synth::Project project;
  std::size_t shortest = SIZE_MAX;
  for (int t = 0; t < synth::kTrackCount; ++t) {
    fuzz::MemFile f(bytes[t]);
    synth::Track& track = project.tracks[t];
    track.bytes = bytes[t].size();
    track.file.reset(f.release());
    shortest = std::min(shortest, bytes[t].size() / 4);
  }

  // Small blocks stand in for the driver's, so that passes and chunks are
  // both crossed within a short input.
  constexpr int kChunk = 7;
  std::vector<float> buffer(kChunk);
  std::size_t total = 0;
  for (;;) {
    // The values of the next pass: the fewest whole values left in any
    // track, at most kBlock.
    const int n = int(std::min<std::uint64_t>(synth::kBlock, project.left()));
    fuzz::require(n >= 0 && n <= synth::kBlock, "a block is at most kBlock values");
    if (n == 0) break;
    int done = 0;
    while (done < n) {
      const int want = std::min(kChunk, n - done);
      int got = want;
      for (synth::Track& track : project.tracks)
        got = std::min(got, synth::loadbuf(track, buffer.data(), want));
      fuzz::require(got == want, "a block never asks for more than every track holds");
      done += got;
    }
    total += std::size_t(n);
  }
  fuzz::require(total == shortest, "the passes end at the end of the shortest track");
  for (synth::Track& track : project.tracks)
    fuzz::require(synth::loadbuf(track, buffer.data(), 0) == 0, "a limit of 0 reads nothing");
  return 0;
}
