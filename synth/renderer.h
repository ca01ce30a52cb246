#pragma once
// The voice renderer: the fast path of the generator, which must give the
// bits of the plain per-sample model in synth/plain_model.h, sample for
// sample, on any number of threads.
//
// The per-sample work is split by what it depends on (synth/stages.h).
// Everything that depends only on the tracks and the LFO phase (the LFO
// value, the resonators' coefficients, the level and modulation factors,
// the pitch step, the closing duration) is computed for a whole chunk
// ahead, on all threads: each sample's values are a pure function of its
// inputs, so the threads may cut the chunk anywhere. The running sums and
// the random draws (LFO phase, pitch phase, jitter, noise) and the filter
// recurrences stay sequential, in sample order, with the same operations
// in the same order as the plain loop (the formulas of synth/voice.h), so
// the bits do not change.
//
// The renderer overlaps the stages in a pipeline four chunks deep: one
// parallel loop per chunk runs the filters of the oldest chunk as its first
// piece while the other pieces compute the coefficients of the newest
// chunk, the pitch phases of the one before and the excitation of the one
// before that. No piece waits on another: each reads only what an earlier
// loop wrote. The output therefore trails the input by up to three chunks.
// Alone, the caller's thread runs the stages one after the other, without
// the loop's hand-offs.
//
// Tracks that hold still cost next to nothing: a value whose inputs are
// constant over a chunk is computed once for the chunk, and the stages
// read it in place of an array.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>

#include "common/parallel.h"
#include "synth/stages.h"
#include "synth/variant.h"
#include "synth/voice.h"

namespace synth {

// Work of the caller's that shares the parallel loop of a chunk, such as
// reading the next one: `pieces` pieces, each run by `task(piece)` on any
// thread, at the same time as the renderer's own work.
struct Extra {
  int pieces = 0;
  std::function<void(int piece)> task;
};

// Cutting `count` items into pieces of `grain` (the last one shorter).
struct Cut {
  int count;
  int grain;
  int pieces() const { return count <= 0 ? 0 : int((std::int64_t(count) + grain - 1) / grain); }
  int begin(int piece) const { return piece * grain; }
  int end(int piece) const { return std::min(count, (piece + 1) * grain); }
};

// The pieces of the parallel loop of one chunk that follow the filters of
// the oldest chunk (the loop's first piece, and its longest), in the order
// they are handed out: the pitch phases of the chunk before the newest (as
// the longest piece after the filters they go next, where they cannot hold
// up the end of the loop), the caller's extra pieces, the coefficients of
// the newest chunk, and the excitation of the chunk whose phases the loop
// before found.
struct ChunkPlan {
  enum class Kind { kPhases, kExtra, kCoefficients, kExcitation };
  struct Piece {
    Kind kind;
    int index;  // among the pieces of its kind
  };

  int phases = 0;  // 0 or 1
  int extras = 0;
  Cut coefficients{0, 1};
  Cut excitation{0, 1};

  int pieces() const { return phases + extras + coefficients.pieces() + excitation.pieces(); }
  Piece piece(int p) const;
};

// Samples per piece of work handed to a thread: a piece must outweigh the
// hand-off, and a pulse alone costs far less than the coefficients.
constexpr int kCoefficientGrain = 256;
constexpr int kPulseGrain = 2048;

// The plan of one chunk: `phases` where a chunk's pitch phases are a piece
// of the loop, `extras` pieces of the caller's, the coefficients of
// `coefficient_samples` samples (0 where none varies) and the excitation of
// `pulses` samples.
ChunkPlan plan_chunk(bool phases, int extras, int coefficient_samples, int pulses);

class Renderer {
 public:
  Renderer(const Variant& variant, double srate, double gain, parallel::Workers& workers);

  // Takes the next `count` (at most kChunk) values of every track, which the
  // caller may overwrite once this returns. Writes to `out` the samples
  // that are ready: with more than one thread, those of the chunk pushed
  // three calls before; alone, those of this chunk. Answers how many (at
  // most kChunk).
  // `still`, if given, says which tracks hold still over the chunk (as
  // `still_track` finds): a reader that scans each track as it loads it
  // spares the renderer a second pass over the chunk. `extra`, if given,
  // is done when this returns.
  int push(const TrackChunk& tracks, int count, Samples out,
           const Stillness* still = nullptr, const Extra* extra = nullptr);

  // Writes the samples still held back, at most kHeldBack; answers how
  // many.
  int flush(Samples out);
  static constexpr int kHeldBack = 3 * kChunk;

  // The samples written so far that wrapped around the 16-bit range.
  const warn::Wraps& wraps() const { return wraps_; }

 private:
  static constexpr unsigned kDepth = 4;
  Chunk& slot(unsigned age) { return chunks_[(pushed_ + kDepth - age) % kDepth]; }

  void run_alone(const TrackChunk& tracks, const Stillness& still, int count, Samples out);
  // Stage 5 of `chunk`, its wraps counted. The chunks are filtered one at a
  // time, in order, whatever thread runs them.
  void filter(const Chunk& chunk, Samples out);

  const Variant& variant_;
  Settings settings_;
  parallel::Workers& workers_;
  Pair radiation_;
  // Written by stage 3, which may run in one piece of a loop while another
  // runs stage 5 on `filter_states_`.
  ExcitationState excitation_ = start_excitation();
  FilterStates filter_states_{};
  double lfo_phase_ = 0.0;
  std::array<Chunk, kDepth> chunks_;
  unsigned pushed_ = 0;  // chunks pushed, modulo kDepth
  warn::Wraps wraps_;
  std::uint64_t filtered_ = 0;  // samples filtered so far
};

}  // namespace synth
