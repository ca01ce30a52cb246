#include "synth/driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "common/files.h"
#include "common/numbers.h"
#include "common/report.h"
#include "common/samples.h"

namespace synth {

const Variant kLarynth{0.01, false, "larynth - Voice tone generator 2.0\n\n",
                       "Use: larynth <projecttag> [leveladj] [samplerate]\n"};
const Variant kLarynthFine{0.005, false, kLarynth.banner, kLarynth.usage};
const Variant kLarynthAir{0.01, true, "larynth_air - Modified voice tone generator 2.0\n\n",
                          "Use: larynth_air <projecttag> [leveladj] [samplerate]\n"};

Params::Params(int capacity)
    : v(capacity), level(capacity), mod(capacity), step(capacity), e(capacity),
      noise(capacity) {
  for (int k = 1; k <= 5; ++k) {
    radius[k].resize(capacity);
    freq[k].resize(capacity);
  }
}

void compute_params(const TrackChunk& tracks, int count, double srate, bool air,
                    double& lfo_phase, Params& out) {
  for (int i = 0; i < count; ++i) {
    // v belongs to the phase before this sample's advance.
    const double v = (1 - std::cos(lfo_phase)) / 2;
    lfo_phase += double(tracks[kLF][i]) * kTwoPi / srate;
    if (lfo_phase > kTwoPi) lfo_phase -= kTwoPi;

    const double zm = tracks[kZM][i];
    for (int k = 1; k <= 5; ++k) {
      out.radius[k][i] = tracks[zr_index(k)][i];
      out.freq[k][i] = double(tracks[zf_index(k)][i]) * (1 - (1 - zm) * v);
    }
    const double n = tracks[kN][i];
    const double fm = tracks[kFM][i];
    out.v[i] = v;
    out.level[i] = std::pow(10.0, double(tracks[kA][i]) / 20);
    out.mod[i] = std::pow(10.0, -v * double(tracks[kAM][i]) / 20);
    out.step[i] = air ? kA440 * std::pow(2.0, (n - 69) / 12) / srate
                      : kA440 * std::pow(2.0, (n - 69 - fm * v / 100) / 12) / srate;
    out.e[i] = tracks[kE][i];
    out.noise[i] = fm;
  }
}

void run_recurrences(const Params& params, int count, const Variant& variant, double srate,
                     double gain, VoiceState& state, std::int16_t* out) {
  Voice& voice = state.voice;
  for (int i = 0; i < count; ++i) {
    for (int k = 1; k <= 5; ++k) {
      voice.z[k].radius = params.radius[k][i];
      voice.z[k].freq = params.freq[k][i];
    }
    const double L = params.level[i];
    const double M = params.mod[i];
    double s;
    if (variant.air) {
      const double y = osc(voice, state.phase, L, params.e[i], params.noise[i], variant.jitter,
                           srate);
      s = y * (gain * 32767.0 * M);
    } else {
      const double y = osc(voice, state.phase, params.e[i], variant.jitter, srate);
      s = y * (gain * 32767.0 * L * M);
    }
    out[i] = samples::wrap(s);
    state.phase += params.step[i];
    if (state.phase > kTwoPi) {
      state.phase -= kTwoPi;
      cbtask(voice);
    }
  }
}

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
    std::error_code ec;
    if (std::filesystem::equivalent(output, track.name, ec) && !ec) return track.name;
  }
  return std::nullopt;
}

// One chunk of every track.
struct Buffers {
  std::vector<float> b_n, b_a, b_fm, b_am, b_zm, b_e, b_lf;
  std::array<std::vector<float>, 6> b_zr, b_zf;  // row k is formant k; row 0 stays empty

  Buffers() {
    for (auto* b : {&b_n, &b_a, &b_fm, &b_am, &b_zm, &b_e, &b_lf}) b->resize(kChunk);
    for (int k = 1; k <= 5; ++k) {
      b_zr[k].resize(kChunk);
      b_zf[k].resize(kChunk);
    }
  }

  std::array<float*, kTrackCount> in_load_order() {
    std::array<float*, kTrackCount> load = {b_n.data(),  b_a.data(), b_fm.data(), b_am.data(),
                                            b_zm.data(), b_e.data(), b_lf.data()};
    for (int k = 1; k <= 5; ++k) {
      load[zr_index(k)] = b_zr[k].data();
      load[zf_index(k)] = b_zf[k].data();
    }
    return load;
  }
};

// The passes. Answers false as soon as a write fails; `count` is the number
// of samples handed to the output.
bool render(Project& project, const Variant& variant, const Arguments& args,
            files::OutFile& out, std::int32_t& count) {
  Buffers buffers;
  const std::array<float*, kTrackCount> load = buffers.in_load_order();
  TrackChunk chunk;
  for (int t = 0; t < kTrackCount; ++t) chunk[t] = load[t];
  Params params(kChunk);
  std::vector<std::int16_t> samples(kChunk);
  VoiceState state;
  double lfo_phase = 0.0;

  count = 0;
  bool more = true;
  while (more) {
    report::print(report::format("%8.3lf s\n", count / args.srate));
    const int n = block_length(project);
    int done = 0;
    while (done < n) {
      const int want = std::min(kChunk, n - done);
      int got = want;
      for (int t = 0; t < kTrackCount; ++t)
        got = std::min(got, loadbuf(project.tracks[t], load[t], want));
      compute_params(chunk, got, args.srate, variant.air, lfo_phase, params);
      run_recurrences(params, got, variant, args.srate, args.gain, state, samples.data());
      out.put_samples(samples.data(), std::size_t(got));
      done += got;
      count += got;
      if (!out.ok()) return false;
      // A read error ends the run where it struck, like the end of a track.
      if (got < want) break;
    }
    more = done == kBlock;
  }
  return true;
}

}  // namespace

int larynth_main(const Variant& variant, int argc, const char* const* argv) {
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
  files::OutFile out;
  if (!out.open(name, "wb")) return report::fail(3, "Cannot open output file '" + name + "'");
  hdr(out, *announced, args.srate);

  std::int32_t count = 0;
  bool ok = render(project, variant, args, out, count);
  ok = out.close() && ok;
  // A track shorter than "N" leaves fewer samples than announced.
  const std::uint32_t written = std::uint32_t(count) * 2;
  if (ok && written != *announced) ok = fix_sizes(name, written);
  if (!ok) return report::fail(4, "Cannot write output file '" + name + "'");

  report::print(report::format("%ld samples (%8.3lf s)\n", long(count), count / args.srate));
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return 4;
  return 0;
}

}  // namespace synth
