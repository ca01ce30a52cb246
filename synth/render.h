#pragma once
// The per-sample work of the generator, split by what it depends on.
//
// Everything that depends only on the tracks and the LFO phase (the LFO
// value, the resonators' coefficients, the level and modulation factors,
// the pitch step, the closing duration) is computed for a whole chunk
// ahead, on all threads: each sample's values are a pure function of its
// inputs, so the threads may cut the chunk anywhere. The running sums and
// the random draws (LFO phase, pitch phase, jitter, noise) and the filter
// recurrences stay sequential, in sample order, with the same operations
// in the same order as a plain per-sample loop, so the bits do not change.
//
// The renderer overlaps the two in a pipeline three chunks deep: while the
// pool computes the coefficients of the newest chunk and the excitation of
// the one before, the caller's thread runs the filters of the one before
// that. The output therefore trails the input by up to two chunks.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "synth/tracks.h"
#include "synth/voice.h"
#include "synth/workers.h"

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

// Samples per chunk: two chunks of per-sample values stay near 6 MiB.
constexpr int kChunk = 16384;

// One chunk of every track, in load order.
using TrackChunk = std::array<const float*, kTrackCount>;

// What the filter loop reads per sample, side by side.
struct SampleCoefficients {
  std::array<Pair, 5> formant;  // resonators 1 to 5
  double scale;                 // turns the last resonator's output into the sample value
};

struct Settings {
  double srate;
  double gain;  // level adjustment factor G
  bool air;
};

// Per-sample values of one chunk, in the order the stages fill them.
struct Chunk {
  explicit Chunk(int capacity);
  int count = 0;
  std::vector<double> lfo;                 // LFO phase before the sample's advance
  std::vector<double> v;                   // LFO value
  std::vector<SampleCoefficients> coef;
  std::vector<double> level;               // L
  std::vector<double> mod;                 // M
  std::vector<double> step;                // pitch phase step
  std::vector<double> closing;             // closing duration d
  std::vector<double> noise;               // "FM" value (noise level of the air build)
  std::vector<double> phase;               // pitch phase the pulse is taken at
  std::vector<double> ran1;                // jitter draw the pulse is taken with
  std::vector<double> breath;              // smoothed noise of the air build
  std::vector<double> excitation;          // input of the radiation filter
};

struct VoiceState {
  Voice voice = start_voice();
  double phase = 0.0;  // pitch phase
};

// Stage 1, sequential: the LFO phase of every sample; `lfo_phase` runs on.
void lfo_phases(const float* lf, int count, double srate, double& lfo_phase, double* out);

// Stage 2, any slice [begin, end) on any thread: needs `lfo` filled.
void coefficients(const TrackChunk& tracks, const Settings& settings, Chunk& chunk, int begin,
                  int end);

// Stage 3, sequential: pitch phase, jitter and noise draws of every sample.
void phases(Chunk& chunk, const Variant& variant, VoiceState& state);

// Stage 4, any slice: the excitation of every sample.
void excitations(Chunk& chunk, const Variant& variant, int begin, int end);

// Stage 5, sequential: the filters, and the 16-bit samples.
void filters(const Chunk& chunk, Voice& voice, Pair radiation, std::int16_t* out);

class Renderer {
 public:
  Renderer(const Variant& variant, double srate, double gain, Workers& workers);

  // Takes the next `count` (at most kChunk) values of every track, which the
  // caller may overwrite once this returns. Writes to `out` the samples of
  // the chunk pushed two calls before, and answers how many (at most
  // kChunk).
  int push(const TrackChunk& tracks, int count, std::int16_t* out);

  // Writes the samples still held back, at most 2 * kChunk; answers how
  // many.
  int flush(std::int16_t* out);

 private:
  Chunk& slot(unsigned age) { return chunks_[(pushed_ + 3 - age) % 3]; }

  const Variant& variant_;
  Settings settings_;
  Workers& workers_;
  Pair radiation_;
  VoiceState state_;
  double lfo_phase_ = 0.0;
  std::array<Chunk, 3> chunks_;
  unsigned pushed_ = 0;  // chunks pushed, modulo 3
};

}  // namespace synth
