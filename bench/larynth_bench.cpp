// larynth_bench project <tag> <modulated|fading|constant> <seconds>
//   writes the 17 tracks of a benchmark project;
// larynth_bench reference <tag>
//   renders it with the plain per-sample loop into <tag>.REF.WAV;
// larynth_bench fast <tag> <threads>
//   runs the larynth program itself on that many threads (0: all cores);
// larynth_bench inmemory <tag> <threads> <runs>
//   holds the project in memory and prints the best time of the reference
//   and of the renderer on that many threads, after checking that their
//   samples agree: the cost of the synthesis without the file traffic.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/parallel.h"
#include "common/wav_header.h"
#include "synth/larynth.h"
#include "synth/plain_model.h"
#include "synth/renderer.h"
#include "synth/tracks.h"

namespace {

using namespace synth;

constexpr double kRate = 44100.0;

// A sung phrase: a new note and level every quarter second, a new vowel
// every half second; with `modulated` a 5.5 Hz modulator lowers pitch,
// level and formants, so the LFO value changes on every sample; `fading`
// is that with a level that falls on every sample too. Without them every
// track holds one value throughout.
plain::Tracks make_project(bool modulated, bool fading, double seconds) {
  const std::size_t n = std::size_t(seconds * kRate);
  const float vowels[3][10] = {{0.99f, 730, 0.99f, 1090, 0.985f, 2440, 0.98f, 3400, 0.98f, 4200},
                               {0.99f, 270, 0.99f, 2290, 0.985f, 3010, 0.98f, 3400, 0.98f, 4200},
                               {0.99f, 300, 0.99f, 870, 0.985f, 2240, 0.98f, 3400, 0.98f, 4200}};
  const float notes[8] = {57, 59, 60, 62, 64, 62, 60, 59};
  plain::Tracks t;
  for (auto& track : t) track.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t quarter = modulated ? i / 11025 : 0;
    const float* vowel = vowels[(quarter / 2) % 3];
    t[kN][i] = notes[quarter % 8];
    t[kA][i] = -30.0f - float(quarter % 3) - (fading ? float(i) / float(n) * 20 : 0.0f);
    t[kFM][i] = modulated ? 40 : 0;
    t[kAM][i] = modulated ? 3 : 0;
    t[kZM][i] = modulated ? 0.95f : 1;
    t[kE][i] = 0.5f;
    t[kLF][i] = modulated ? 5.5f : 0;
    for (int k = 0; k < 10; ++k) t[7 + k][i] = vowel[k];
  }
  return t;
}

bool write_tracks(const std::string& tag, const plain::Tracks& tracks) {
  for (int t = 0; t < kTrackCount; ++t) {
    files::OutFile out;
    if (!out.open(makefn(tag, track_extensions()[t]))) return false;
    out.put_floats(tracks[t].data(), tracks[t].size());
    if (!out.close()) return false;
  }
  return true;
}

bool read_tracks(const std::string& tag, plain::Tracks& tracks) {
  for (int t = 0; t < kTrackCount; ++t) {
    const std::string name = makefn(tag, track_extensions()[t]);
    const auto bytes = files::file_length(name);
    files::InFile in = files::open_input(name);
    if (!bytes || !in) return false;
    tracks[t].resize(*bytes / 4);
    if (files::get_floats(in.get(), tracks[t].data(), tracks[t].size()) != tracks[t].size())
      return false;
  }
  return true;
}

int reference_render(const std::string& tag) {
  plain::Tracks tracks;
  if (!read_tracks(tag, tracks)) {
    std::printf("Cannot read the project '%s'\n", tag.c_str());
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::int16_t> samples = plain::render(kLarynth, tracks, kRate, 1.0);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  files::OutFile out;
  const std::string name = tag + ".REF.WAV";
  bool ok = out.open(name);
  const wav::Header h = wav::mono_header(std::uint32_t(samples.size() * 2), kRate);
  out.write(h.data(), h.size());
  out.put_samples(samples.data(), samples.size());
  if (!out.close() || !ok) {
    std::printf("Cannot write '%s'\n", name.c_str());
    return 3;
  }
  std::printf("rendered in %.3f s\n", took.count());
  return 0;
}

// `out` has room for the whole project and the samples held back, written
// before the clock starts, so that the figure holds no page faults of it.
void render_in_memory(const plain::Tracks& tracks, int threads,
                      std::vector<std::int16_t>& out) {
  const std::size_t n = tracks[kN].size();
  parallel::Workers workers(threads);
  Renderer renderer(kLarynth, kRate, 1.0, workers);
  std::size_t done = 0;
  for (std::size_t at = 0; at < n; at += kChunk) {
    const int count = int(std::min<std::size_t>(kChunk, n - at));
    TrackChunk chunk;
    for (int t = 0; t < kTrackCount; ++t) chunk[t] = tracks[t].data() + at;
    done += std::size_t(renderer.push(chunk, count, out.data() + done));
  }
  done += std::size_t(renderer.flush(out.data() + done));
  out.resize(done);
}

// The best of `runs` runs of `f`, which answers the time it took.
template <class F>
double best_time(int runs, F f) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const std::chrono::duration<double> took = f();
    best = std::min(best, took.count());
  }
  return best;
}

int in_memory(const std::string& tag, int threads, int runs) {
  plain::Tracks tracks;
  if (!read_tracks(tag, tracks)) {
    std::printf("Cannot read the project '%s'\n", tag.c_str());
    return 2;
  }
  std::vector<std::int16_t> plain, fast;
  const double t_plain = best_time(runs, [&] {
    const auto start = std::chrono::steady_clock::now();
    plain = plain::render(kLarynth, tracks, kRate, 1.0);
    return std::chrono::steady_clock::now() - start;
  });
  const std::size_t room = tracks[kN].size() + Renderer::kHeldBack;
  const double t_fast = best_time(runs, [&] {
    fast.assign(room, 0);
    const auto start = std::chrono::steady_clock::now();
    render_in_memory(tracks, threads, fast);
    return std::chrono::steady_clock::now() - start;
  });
  if (plain != fast) {
    std::printf("The renderer and the reference disagree\n");
    return 3;
  }
  std::printf("%.4f %.4f\n", t_plain, t_fast);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "project" && argc == 5) {
    const std::string kind = argv[3];
    if (!write_tracks(argv[2], make_project(kind != "constant", kind == "fading",
                                          std::atof(argv[4])))) {
      std::printf("Cannot write the project '%s'\n", argv[2]);
      return 2;
    }
    return 0;
  }
  if (mode == "reference" && argc == 3) return reference_render(argv[2]);
  if (mode == "fast" && argc == 4) {
    const char* args[] = {"larynth", argv[2]};
    return larynth_main(kLarynth, 2, args, std::atoi(argv[3]));
  }
  if (mode == "inmemory" && argc == 5)
    return in_memory(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  std::printf("Use: larynth_bench project <tag> <modulated|fading|constant> <seconds>\n"
              "     larynth_bench reference <tag>\n"
              "     larynth_bench fast <tag> <threads>\n"
              "     larynth_bench inmemory <tag> <threads> <runs>\n");
  return 1;
}
