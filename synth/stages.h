#pragma once
// The renderer's stages (synth/renderer.h puts them together), and the
// per-sample values of a chunk that they hand on to one another.
//
// Stage 1 (sequential): the LFO phases; then what varies over the chunk.
// Stage 2 (any slice, any thread): the coefficients, synth/coefficients.cpp.
// Stage 3 (sequential): the pitch phases and the random draws, and
// stage 4 (any slice): the excitation, synth/excitation.cpp.
// Stage 5 (sequential): the filters and the samples, synth/filter_stage.cpp.

#include <array>
#include <cstdint>
#include <memory>

#include "common/warn.h"
#include "synth/track_source.h"
#include "synth/variant.h"
#include "synth/voice.h"

namespace synth {

// Samples per chunk. The parallel stages get a whole chunk at a time, one
// parallel loop a chunk, so it must outweigh the waking of the threads for
// the loop; yet a stage reads what the stage before wrote on another core,
// and the pipeline's per-sample values (near 18 MiB) should stay in the
// shared cache.
constexpr int kChunk = 32768;
static_assert(kBlock % kChunk == 0, "a pass is whole chunks");

// One chunk of every track, in load order.
using TrackChunk = std::array<const float*, kTrackCount>;

// Which tracks hold the same bits all through a chunk.
using Stillness = std::array<bool, kTrackCount>;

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
  double level = 0;             // L, which only the air build reads apart from the scale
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
  explicit Chunk(int capacity)
      : v(capacity), pairs(capacity), scale(capacity), level(capacity), step(capacity),
        closing(capacity), noise(capacity), x(capacity), breath(capacity) {}
  int count = 0;
  Varies varies;
  SampleValues once;  // the values that hold for the whole chunk
  Values<double> v;   // LFO phase from stage 1, then the LFO value
  Values<std::array<Pair, 5>> pairs;
  Values<double> scale, level, step, closing;
  Values<float> noise;    // the air build's "FM" track, kept for stage 3
  Values<double> x;       // pulse time from stage 3, then the excitation
  Values<double> breath;  // smoothed noise of the air build

  double v_at(int i) const { return varies.v ? v[i] : once.v; }
  Pair pair_at(int i, int k) const { return varies.pairs ? pairs[i][k - 1] : once.pairs[k - 1]; }
  double scale_at(int i) const { return varies.scale ? scale[i] : once.scale; }
  double level_at(int i) const { return varies.level ? level[i] : once.level; }
  double step_at(int i) const { return varies.step ? step[i] : once.step; }
  double closing_at(int i) const { return varies.closing ? closing[i] : once.closing; }
};

// Stage 1, sequential: the LFO phase of every sample; `lfo_phase` runs on.
// `still` says that the `count` rates hold the bits of the first.
void lfo_phases(const float* lf, int count, double srate, bool still, double& lfo_phase,
                double* out);

// Whether all `count` values (at least one) hold the bits of the first.
bool still_track(const float* values, int count);

// Which of the tracks hold still over their first `count` values.
Stillness stillness(const TrackChunk& tracks, int count);

// Stage 1 still: finds what varies over the chunk and computes the rest
// once. Needs the LFO phases in `chunk.v` and which tracks hold still.
void classify(const TrackChunk& tracks, const Stillness& still, const Settings& settings,
              Chunk& chunk);

// Stage 2, any slice [begin, end) on any thread: the values that vary.
void coefficients(const TrackChunk& tracks, const Settings& settings, Chunk& chunk, int begin,
                  int end);

// Stage 3, sequential: pitch phase, jitter and noise draws of every sample;
// `noise` is the chunk's "FM" track, read by the air build only.
void phases(Chunk& chunk, const float* noise, const Variant& variant, ExcitationState& state);

// Stage 4, any slice: the excitation of every sample.
void excitations(Chunk& chunk, const Variant& variant, int begin, int end);

// Where stage 5 puts the samples of a chunk: wrapped into 16 bits, as the
// defined programs write them, or, for an output finer than 16 bits, as the
// values before the wrap (in 16-bit units).
struct Samples {
  Samples(std::int16_t* pcm16) : pcm16(pcm16) {}
  explicit Samples(double* values) : values(values) {}
  // The place of the sample `count` further on.
  Samples after(int count) const {
    return values != nullptr ? Samples(values + count) : Samples(pcm16 + count);
  }

  std::int16_t* pcm16 = nullptr;
  double* values = nullptr;
};

// Stage 5, sequential: the filters, and the samples. Answers the samples of
// the chunk that wrapped around the 16-bit range (none for values).
warn::Wraps filters(const Chunk& chunk, FilterStates& states, Pair radiation, Samples out);

}  // namespace synth
