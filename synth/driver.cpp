#include "synth/driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/direct_out.h"
#include "common/files.h"
#include "common/numbers.h"
#include "common/report.h"
#include "common/samples.h"
#include "common/wav_header.h"

namespace synth {

namespace {

// 2^30: from here on the doubled rate no longer fits its 32-bit field.
constexpr double kRateLimit = 1073741824.0;

struct Arguments {
  double gain = 1.0;
  double srate = 44100.0;
  std::string tag;
};

// Answers an exit status if the arguments are refused.
std::optional<int> parse_arguments(int argc, const char* const* argv, Arguments& args) {
  double leveladj = 0.0;
  if (argc > 2) {
    if (const auto v = num::scan_double(argv[2])) leveladj = *v;
  }
  if (argc > 3) {
    if (const auto v = num::scan_double(argv[3])) {
      if (!(*v > 0 && *v < kRateLimit))
        return report::fail(5, report::format("Bad sample rate '%s': it must lie above 0 and "
                                              "below 1073741824 Hz",
                                              argv[3]));
      args.srate = *v;
    }
  }
  args.gain = std::pow(10.0, leveladj / 20);
  args.tag = project_tag(argv[1]);
  return std::nullopt;
}

// The track that `output` already is, under another name (a link), if any:
// creating the output would truncate it before it is read.
std::optional<std::string> track_named_by(const std::string& output, const Project& project) {
  for (const Track& track : project.tracks) {
    if (files::same_file(output, track.name)) return track.name;
  }
  return std::nullopt;
}

// One chunk of every track, with what the reader found on the way.
struct Loaded {
  // Left unwritten until a read fills them: a short project never touches
  // most of their pages.
  std::array<std::unique_ptr<float[]>, kTrackCount> load;  // in load order
  std::array<int, kTrackCount> got{};                       // whole values read into each
  Stillness still{};                                        // over the `got` values

  Loaded() {
    for (auto& buffer : load) buffer.reset(new float[kChunk]);
  }

  TrackChunk chunk() const {
    TrackChunk c;
    for (int t = 0; t < kTrackCount; ++t) c[t] = load[t].get();
    return c;
  }
};

// Reads the next `want` values of track `t`; the scan for stillness runs
// while the values are still in this core's cache.
void load_track(Track& track, Loaded& into, int t, int want) {
  into.got[t] = loadbuf(track, into.load[t].get(), want);
  into.still[t] = into.got[t] > 0 && still_track(into.load[t].get(), into.got[t]);
}

// Reading the next `want` values of every track into `into`: one piece per
// track, so that each file is read in order. The copies out of the file
// cache cost about as much as the synthesis of constant tracks, so the
// pool shares them out with the renderer's work on the chunk before.
Extra reading(Project& project, Loaded& into, int want) {
  return {kTrackCount, [&project, &into, want](int t) { load_track(project.tracks[t], into, t, want); }};
}

// Hands the samples the renderer gives back to the output; false once a
// write has failed.
bool put(files::DirectOut& out, std::vector<std::int16_t>& samples, int count) {
  files::swap_if_big_endian(samples.data(), std::size_t(count));
  out.write(samples.data(), std::size_t(count) * sizeof(std::int16_t));
  return out.ok();
}

// The passes. Answers false as soon as a write fails; `count` is the number
// of samples handed to the output.
bool render(Project& project, const Variant& variant, const Arguments& args, Workers& workers,
            files::DirectOut& out, std::int32_t& count) {
  std::array<Loaded, 2> loaded;
  Renderer renderer(variant, args.srate, args.gain, workers);
  std::vector<std::int16_t> samples(2 * kChunk);

  count = 0;
  bool more = true;
  int now = 0;  // the Loaded that holds, or is to hold, the next chunk
  while (more) {
    report::print(report::format("%8.3lf s\n", count / args.srate));
    // No read runs ahead across passes: the next pass's length depends on
    // where every track stands.
    const int n = block_length(project);
    if (n > 0) {
      const Extra first = reading(project, loaded[now], std::min(kChunk, n));
      workers.run(first.pieces, first.task);
    }
    int done = 0;
    while (done < n) {
      const int want = std::min(kChunk, n - done);
      const Loaded& chunk = loaded[now];
      int got = want;
      for (int t = 0; t < kTrackCount; ++t) got = std::min(got, chunk.got[t]);
      // A chunk cut short leaves the stillness to the renderer: it was found
      // over more values than the renderer takes.
      const Stillness* still = got == want ? &chunk.still : nullptr;
      now = 1 - now;
      const int ahead = std::min(kChunk, n - done - want);
      const Extra next = reading(project, loaded[now], ahead);
      const Extra* extra = got == want && ahead > 0 ? &next : nullptr;
      if (!put(out, samples, renderer.push(chunk.chunk(), got, samples.data(), still, extra)))
        return false;
      done += got;
      count += got;
      // A read error ends the run where it struck, like the end of a track.
      if (got < want) {
        more = false;
        break;
      }
    }
    // The pass ends with all its samples in the output.
    if (!put(out, samples, renderer.flush(samples.data()))) return false;
    more = more && done == kBlock;
  }
  return true;
}

}  // namespace

int larynth_main(const Variant& variant, int argc, const char* const* argv, int threads) {
  report::print(variant.banner);
  if (argc < 2) {
    report::print(variant.usage);
    return 1;
  }
  Arguments args;
  if (const auto refused = parse_arguments(argc, argv, args)) return *refused;

  Project project;
  if (const auto missing = open_project(args.tag, project))
    return report::fail(2, "Cannot open track file '" + *missing + "'");
  const auto announced = announced_size(project.tracks[kN].bytes);
  if (!announced)
    return report::fail(6, "Project '" + args.tag + "' is too long for a WAV file");

  const std::string name = args.tag + ".WAV";
  if (const auto track = track_named_by(name, project))
    return report::fail(7, "Output file '" + name + "' is the track file '" + *track + "'");
  files::DirectOut out;
  if (!out.open(name)) return report::fail(3, "Cannot open output file '" + name + "'");
  out.reserve(wav::kHeaderSize + std::uint64_t(*announced));
  hdr(out, *announced, args.srate);

  Workers workers(threads);
  std::int32_t count = 0;
  bool ok = render(project, variant, args, workers, out, count);
  // A track shorter than "N" leaves fewer samples than announced.
  const std::uint32_t written = std::uint32_t(count) * 2;
  if (ok && written != *announced) fix_sizes(out, written);
  ok = out.close() && ok;
  if (!ok) return report::fail(4, "Cannot write output file '" + name + "'");

  report::print(report::format("%ld samples (%8.3lf s)\n", long(count), count / args.srate));
  if (!report::printed()) return report::lost(4);
  return 0;
}

}  // namespace synth
