#pragma once
// The generator driver shared by larynth, larynth_fine and larynth_air.
// Per-sample work is split in two: `compute_params` turns a chunk of track
// values into the parameters of every sample (independent per sample but
// for the running LFO phase), and `run_recurrences` runs the strictly
// sequential work (pitch phase, jitter, filters, conversion) over them.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "synth/tracks.h"
#include "synth/voice.h"

namespace synth {

// What tells the three builds apart.
struct Variant {
  double jitter;  // J: the largest jitter delay as a fraction of a period
  bool air;       // noise excitation from the "FM" track, no pitch modulation
  std::string_view banner;
  std::string_view usage;
};

extern const Variant kLarynth;
extern const Variant kLarynthFine;
extern const Variant kLarynthAir;

// Samples per chunk of a pass: small enough that the buffers stay a few
// MiB whatever the project length.
constexpr int kChunk = 65536;

// Per-sample parameters of one chunk.
struct Params {
  explicit Params(int capacity);
  std::vector<double> v;                        // LFO value
  std::array<std::vector<double>, 6> radius;    // rows 1..5
  std::array<std::vector<double>, 6> freq;      // rows 1..5
  std::vector<double> level;                    // L
  std::vector<double> mod;                      // M
  std::vector<double> step;                     // pitch phase step
  std::vector<double> e;                        // closing parameter E
  std::vector<double> noise;                    // "FM" value (noise level)
};

// One chunk of every track, in load order.
using TrackChunk = std::array<const float*, kTrackCount>;

// Fills params[0, count) and advances the LFO phase by `count` samples.
void compute_params(const TrackChunk& tracks, int count, double srate, bool air,
                    double& lfo_phase, Params& out);

struct VoiceState {
  Voice voice = start_voice();
  double phase = 0.0;  // pitch phase
};

void run_recurrences(const Params& params, int count, const Variant& variant, double srate,
                     double gain, VoiceState& state, std::int16_t* out);

// The whole program: arguments, files, passes, messages; answers the exit
// status.
int larynth_main(const Variant& variant, int argc, const char* const* argv);

}  // namespace synth
