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
// that. The output therefore trails the input by up to two chunks. Alone,
// the caller's thread runs the stages one after the other, without the
// pool's hand-offs.
//
// Tracks that hold still cost next to nothing: a value whose inputs are
// constant over a chunk is computed once for the chunk, and the stages
// read it in place of an array.

#include <array>
#include <cstdint>
#include <memory>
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

// Samples per chunk. The parallel stages get a whole chunk at a time, so
// it must outweigh the hand-offs; yet a stage reads what the stage before
// wrote on another core, and three chunks of per-sample values (near
// 7 MiB) stay in the shared cache where larger ones would not.
constexpr int kChunk = 16384;

// One chunk of every track, in load order.
using TrackChunk = std::array<const float*, kTrackCount>;

struct Settings {
  double srate;
  double gain;  // level adjustment factor G
  bool air;
};

// The values of one sample that depend only on the tracks and the LFO
// phase.
struct SampleValues {
  double v = 0;                 // LFO value
  std::array<Pair, 5> pairs{};  // resonators 1 to 5
  double scale = 0;             // turns the last resonator's output into the sample value
  double level = 0;             // L
  double step = 0;              // pitch phase step
  double closing = 0;           // closing duration d
};

// Which of those values change within a chunk. A value that does not is
// computed once, and its array is neither written nor read.
struct Varies {
  bool v = true, pairs = true, scale = true, level = true, step = true, closing = true;
  // Where v varies and these values depend on it, no input of theirs
  // repeats from one sample to the next, and looking for repeats only costs.
  bool fresh_pairs = false, fresh_scale = false, fresh_step = false;
  bool any() const { return v || pairs || scale || level || step || closing; }
};

// Room for the values of one chunk, left unwritten: a page that no stage
// writes (the arrays of values that never vary) is never made resident.
template <class T>
class Values {
 public:
  explicit Values(int capacity) : values_(new T[std::size_t(capacity)]) {}
  T& operator[](int i) { return values_[std::size_t(i)]; }
  const T& operator[](int i) const { return values_[std::size_t(i)]; }
  T* data() { return values_.get(); }
  const T* data() const { return values_.get(); }

 private:
  std::unique_ptr<T[]> values_;
};

// Per-sample values of one chunk, in the order the stages fill them.
struct Chunk {
  explicit Chunk(int capacity);
  int count = 0;
  Varies varies;
  SampleValues once;                          // the values that hold for the whole chunk
  Values<double> v;                      // LFO phase from stage 1, then the LFO value
  Values<std::array<Pair, 5>> pairs;
  Values<double> scale, level, step, closing;
  Values<double> x;                      // pulse time from stage 3, then the excitation
  Values<double> breath;                 // smoothed noise of the air build

  double v_at(int i) const { return varies.v ? v[i] : once.v; }
  Pair pair_at(int i, int k) const { return varies.pairs ? pairs[i][k - 1] : once.pairs[k - 1]; }
  double scale_at(int i) const { return varies.scale ? scale[i] : once.scale; }
  double level_at(int i) const { return varies.level ? level[i] : once.level; }
  double step_at(int i) const { return varies.step ? step[i] : once.step; }
  double closing_at(int i) const { return varies.closing ? closing[i] : once.closing; }
};

struct VoiceState {
  Voice voice = start_voice();
  double phase = 0.0;  // pitch phase
};

// Stage 1, sequential: the LFO phase of every sample; `lfo_phase` runs on.
// `still` says that the `count` rates hold the bits of the first.
void lfo_phases(const float* lf, int count, double srate, bool still, double& lfo_phase,
                double* out);

// Which tracks hold the same bits all through a chunk.
using Stillness = std::array<bool, kTrackCount>;

// Whether all `count` values (at least one) hold the bits of the first.
bool still_track(const float* values, int count);

// Stage 1 still: finds what varies over the chunk and computes the rest
// once. Needs the LFO phases in `chunk.v` and which tracks hold still.
void classify(const TrackChunk& tracks, const Stillness& still, const Settings& settings,
              Chunk& chunk);

// Stage 2, any slice [begin, end) on any thread: the values that vary.
void coefficients(const TrackChunk& tracks, const Settings& settings, Chunk& chunk, int begin,
                  int end);

// Stage 3, sequential: pitch phase, jitter and noise draws of every sample;
// `noise` is the chunk's "FM" track, read by the air build only.
void phases(Chunk& chunk, const float* noise, const Variant& variant, VoiceState& state);

// Stage 4, any slice: the excitation of every sample.
void excitations(Chunk& chunk, const Variant& variant, int begin, int end);

// Stage 5, sequential: the filters, and the 16-bit samples.
void filters(const Chunk& chunk, Voice& voice, Pair radiation, std::int16_t* out);

// Work of the caller's that shares the pool with a chunk, such as reading
// the next one: `pieces` pieces, each run by `task(piece)` on any thread,
// at the same time as the renderer's own work.
struct Extra {
  int pieces = 0;
  Workers::Task task;
};

class Renderer {
 public:
  Renderer(const Variant& variant, double srate, double gain, Workers& workers);

  // Takes the next `count` (at most kChunk) values of every track, which the
  // caller may overwrite once this returns. Writes to `out` the samples
  // that are ready: with a pool, those of the chunk pushed two calls
  // before; alone, those of this chunk. Answers how many (at most kChunk).
  // `still`, if given, says which tracks hold still over the chunk (as
  // `still_track` finds): a reader that scans each track as it loads it
  // spares the renderer a second pass over the chunk. `extra`, if given,
  // is done when this returns.
  int push(const TrackChunk& tracks, int count, std::int16_t* out,
           const Stillness* still = nullptr, const Extra* extra = nullptr);

  // Writes the samples still held back, at most 2 * kChunk; answers how
  // many.
  int flush(std::int16_t* out);

 private:
  Chunk& slot(unsigned age) { return chunks_[(pushed_ + 3 - age) % 3]; }

  void run_alone(const TrackChunk& tracks, const Stillness& still, int count, std::int16_t* out);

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
