#pragma once
// The beat track: the beat position reached at every sample, integrated from
// the tempo table one sample at a time. The running position is a 32-bit
// float that is both the value written and the accumulator, so rounding at
// every step is part of the result (at 2 beats/s and 44100 Hz the track from
// 0 to 4 has 88275 values where exact arithmetic gives 88201).
//
// Two integrations give the same values: `integrate_plain`, one step after
// the other (beat_track.cpp), and `integrate_fast` (beat_track_fast.cpp),
// which tempomap uses.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "beat/tempo_table.h"
#include "common/files.h"

namespace beat {

// A segment whose running position stopped advancing below its end: it
// would write values without end.
struct Stall {
  std::size_t segment;  // index of the entry the segment starts at
  float position;       // the position that did not advance
  double tempo;         // the tempo reached there
  double step;          // tempo / srate
};

// Where an integration puts the track: runs of values, in order.
class TrackSink {
 public:
  virtual ~TrackSink() = default;
  virtual void put(const float* values, std::size_t count) = 0;
};

// Gathers values into blocks for a sink.
class TrackBlocks {
 public:
  static constexpr std::size_t kBlock = 65536;

  explicit TrackBlocks(TrackSink& sink) : sink_(sink), block_(std::make_unique<float[]>(kBlock)) {}

  void push(float x) {
    block_[used_++] = x;
    if (used_ == kBlock) flush();
  }

  void push(const float* values, std::size_t count) {
    while (count > 0) {
      const std::size_t n = std::min(count, room());
      std::copy(values, values + n, free_space());
      commit(n);
      values += n;
      count -= n;
    }
  }

  // Room for up to `room()` values at `free_space()`; `commit(n)` takes the
  // first n of them.
  float* free_space() { return block_.get() + used_; }
  std::size_t room() const { return kBlock - used_; }
  void commit(std::size_t n) {
    used_ += n;
    if (used_ == kBlock) flush();
  }

  void flush() {
    if (used_ > 0) sink_.put(block_.get(), used_);
    used_ = 0;
  }

 private:
  TrackSink& sink_;
  std::unique_ptr<float[]> block_;
  std::size_t used_ = 0;
};

// The segment that starts at entry `i` of the table: from beat b0 at tempo
// t0 to beat b1 at tempo t1.
struct Segment {
  double b0, b1, t0, t1;
};
inline Segment segment(const TempoTable& table, std::size_t i) {
  return {table.tbeat[i], table.tbeat[i + 1], table.tempo[i], table.tempo[i + 1]};
}

// The tempo at beat position `x` on the segment from (b0, t0) to (b1, t1),
// interpolated linearly over the position.
inline double segment_tempo(float x, double b0, double b1, double t0, double t1) {
  const double f = (double(x) - b0) / (b1 - b0);
  return t0 + (t1 - t0) * f;
}

// One step of the recurrence on the segment: the tempo at the beat position
// reached, divided by the rate, added in double and rounded to float.
inline float step(float x, double b0, double b1, double t0, double t1, double srate) {
  return float(double(x) + segment_tempo(x, b0, b1, t0, t1) / srate);
}

// The stall met at `x`: its tempo and step as the recurrence computed them.
inline Stall stall_at(std::size_t segment, float x, double b0, double b1, double t0, double t1,
                      double srate) {
  const double t = segment_tempo(x, b0, b1, t0, t1);
  return Stall{segment, x, t, t / srate};
}

// Both integrations hand every value of the track to `sink` in order, the
// last one included, and answer nothing; or they answer the first stall,
// having handed on the values before it but not the track's last value. A
// segment whose end lies at or below its start gives no values.
std::optional<Stall> integrate_plain(const TempoTable& table, double srate, TrackSink& sink);
std::optional<Stall> integrate_fast(const TempoTable& table, double srate, TrackSink& sink);
using Integration = std::optional<Stall> (*)(const TempoTable& table, double srate, TrackSink& sink);

// The message that refuses a stalled segment.
std::string stall_message(const Stall& s, const TempoTable& table, const std::string& path);

// Writes the track through `integrate`; a stall stops it, and the caller
// then discards what was written.
std::optional<Stall> write_beat_track(const TempoTable& table, double srate, files::OutFile& out,
                                      Integration integrate = integrate_fast);

// The pieces of `integrate_fast`, for its tests.

// A stretch of a held-tempo segment whose values are x + j * delta for
// j = 0 .. count-1, each exact as a float, and whose following position is
// x + count * delta; a count of 0 where single steps must decide.
struct Stride {
  double delta = 0;
  std::size_t count = 0;
};
Stride stride(float x, double step, double b1);

// How many steps a ramp guesses at once.
constexpr int kGuesses = 32;

// The true positions from `x` on that the guess p[j] = x + j * delta
// confirms, below the segment's end b1: their number m, and in `next` the
// step from p[m - 1], the position that follows.
int confirm_guesses(float x, double delta, double b0, double b1, double t0, double t1, double srate,
                    float (&p)[kGuesses], float& next);

}  // namespace beat
