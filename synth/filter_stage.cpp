// Stage 5: the radiation filter and the five resonators, in sample order,
// and the samples.

#include "synth/stages.h"

#include <algorithm>
#include <type_traits>

#include "common/samples.h"
#include "synth/filter_bank.h"

namespace synth {

namespace {

// The six filters, skewed: on step i the radiation filter takes sample i
// and resonator k sample i - k, so the six recurrences of a step do not
// wait on one another. Each filter still sees its samples in order, with
// the same operations, so the bits are those of running one sample through
// all six before the next.
//
// In the middle of the chunk the resonators go in pairs, one in each lane
// of a vector: P holds resonators 1 and 4, Q 2 and 5, R 3 and a spare lane.
// Scalar, the ten states, five inputs and fifteen coefficients do not fit
// in the registers, and every step would wait on a reload. With this
// layout the outputs of P are the next inputs of Q and those of Q the next
// inputs of R, lane for lane; only resonator 3's output has to cross to
// the other lane on its way to 4, once in three steps. The radiation
// filter has no feedback, and stays scalar beside them.
template <bool kPairsVary, bool kScaleVary, class Sample>
class SkewedFilters {
 public:
  SkewedFilters(const Chunk& chunk, Pair radiation, Sample* out)
      : chunk_(chunk), radiation_(radiation), out_(out) {}

  warn::Wraps run(FilterStates& states) {
    const int n = chunk_.count;
    z_ = states;
    int i = 0;
    for (; i < std::min(5, n); ++i) edge(i);
    if (i < n) {
      middle(i, n);
      i = n;
    }
    for (; i < n + 5; ++i) edge(i);
    states = z_;
    return wraps_;
  }

 private:
  const std::array<Pair, 5>& pairs(int i) const {
    if constexpr (kPairsVary)
      return chunk_.pairs[i];
    else
      return chunk_.once.pairs;
  }

  double scale(int i) const {
    if constexpr (kScaleVary)
      return chunk_.scale[i];
    else
      return chunk_.once.scale;
  }

  // Sample i of the chunk: the value itself, or wrapped into 16 bits and
  // counted if it wraps.
  Sample sample(int i, double v) {
    if constexpr (std::is_same_v<Sample, double>) {
      return v;
    } else {
      if (warn::wraps(v)) wraps_.add(std::uint64_t(i));
      return samples::wrap(v);
    }
  }

  // The first and last five steps, where the skew runs off the chunk.
  void edge(int i) {
    const int n = chunk_.count;
    const auto in = [n](int j) { return j >= 0 && j < n; };
    std::array<double, 5> y = x_;
    if (in(i)) y[0] = zero(z_[0], radiation_, chunk_.x[i]);
    for (int k = 1; k < 5; ++k)
      if (in(i - k)) y[k] = pole(z_[k], pairs(i - k)[k - 1], x_[k - 1]);
    if (in(i - 5)) out_[i - 5] = sample(i - 5, pole(z_[5], pairs(i - 5)[4], x_[4]) * scale(i - 5));
    x_ = y;
  }

  // The coefficients of P, Q and R on step i.
  lanes::Coefficients coefficients_p(int i) const {
    return lanes::resonators(lanes::load(pairs(i - 1)[0]), lanes::load(pairs(i - 4)[3]));
  }
  lanes::Coefficients coefficients_q(int i) const {
    return lanes::resonators(lanes::load(pairs(i - 2)[1]), lanes::load(pairs(i - 5)[4]));
  }
  lanes::Coefficients coefficients_r(int i) const {
    // The spare lane only passes its input on, and nothing reads it.
    return lanes::resonators(lanes::load(pairs(i - 3)[2]), lanes::two(0, 0));
  }

  // Steps [from, to), with every filter's sample inside the chunk.
  void middle(int from, int to) {
    using lanes::two;
    lanes::States p{two(z_[1].s1, z_[4].s1), two(z_[1].s2, z_[4].s2)};
    lanes::States q{two(z_[2].s1, z_[5].s1), two(z_[2].s2, z_[5].s2)};
    lanes::States r{two(z_[3].s1, 0), two(z_[3].s2, 0)};
    lanes::Two xp = two(x_[0], x_[3]), xq = two(x_[1], x_[4]), xr = two(x_[2], 0);
    // Loop constants where the pairs hold still: the same expressions,
    // computed once.
    const lanes::Coefficients cp = coefficients_p(from), cq = coefficients_q(from),
                              cr = coefficients_r(from);
    for (int i = from; i < to; ++i) {
      // The radiation filter's states are its last two inputs: they come
      // from the chunk, and no register has to carry them.
      FilterState z0{chunk_.x[i - 1], 0};
      const double y0 = zero(z0, radiation_, chunk_.x[i]);
      lanes::Two yp, yq, yr;
      if constexpr (kPairsVary) {
        yp = lanes::step(p, coefficients_p(i), xp);
        yq = lanes::step(q, coefficients_q(i), xq);
        yr = lanes::step(r, coefficients_r(i), xr);
      } else {
        yp = lanes::step(p, cp, xp);
        yq = lanes::step(q, cq, xq);
        yr = lanes::step(r, cr, xr);
      }
      out_[i - 5] = sample(i - 5, yq[1] * scale(i - 5));
      xp = lanes::lows(two(y0, y0), yr);
      xq = yp;
      xr = yq;
    }
    z_[0] = {chunk_.x[to - 1], chunk_.x[to - 2]};
    z_[1] = {p.s1[0], p.s2[0]};
    z_[2] = {q.s1[0], q.s2[0]};
    z_[3] = {r.s1[0], r.s2[0]};
    z_[4] = {p.s1[1], p.s2[1]};
    z_[5] = {q.s1[1], q.s2[1]};
    x_ = {xp[0], xq[0], xr[0], xp[1], xq[1]};
  }

  const Chunk& chunk_;
  const Pair radiation_;
  Sample* const out_;
  FilterStates z_{};
  // The inputs waiting for resonators 1 to 5.
  std::array<double, 5> x_{};
  warn::Wraps wraps_;
};

template <bool kPairsVary, bool kScaleVary, class Sample>
warn::Wraps filter_loop(const Chunk& chunk, FilterStates& states, Pair radiation, Sample* out) {
  return SkewedFilters<kPairsVary, kScaleVary, Sample>(chunk, radiation, out).run(states);
}

template <class Sample>
warn::Wraps filters_into(const Chunk& chunk, FilterStates& states, Pair radiation, Sample* out) {
  const Varies& varies = chunk.varies;
  if (varies.pairs)
    return varies.scale ? filter_loop<true, true>(chunk, states, radiation, out)
                        : filter_loop<true, false>(chunk, states, radiation, out);
  return varies.scale ? filter_loop<false, true>(chunk, states, radiation, out)
                      : filter_loop<false, false>(chunk, states, radiation, out);
}

}  // namespace

warn::Wraps filters(const Chunk& chunk, FilterStates& states, Pair radiation, Samples out) {
  if (out.values != nullptr) return filters_into(chunk, states, radiation, out.values);
  return filters_into(chunk, states, radiation, out.pcm16);
}

}  // namespace synth
