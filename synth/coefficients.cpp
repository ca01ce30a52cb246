// Stages 1 and 2: the LFO phases, what varies over a chunk, and the
// coefficients of every sample.

#include "synth/stages.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace synth {

namespace {

// The last argument and result of one library function, for a call whose
// inputs may change while its argument does not (a radius that moves under
// a fixed frequency, a modulation depth times a zero v): that costs a
// single call. The call is a pure function of its argument's bits, so
// comparing bits is exact; a NaN compares equal to the same NaN bits, and
// simply recomputes otherwise.
class Memo {
 public:
  template <class F>
  double operator()(double x, F f) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    if (!known_ || bits != bits_) {
      bits_ = bits;
      result_ = f(x);
      known_ = true;
    }
    return result_;
  }

 private:
  std::uint64_t bits_ = 0;
  double result_ = 0;
  bool known_ = false;
};

// The bits of the inputs a value was last computed from. Every value here
// is a pure function of its inputs, so inputs with the same bits as the
// sample before give that sample's value again, without even the
// divisions that lead up to the library call.
template <int N>
class Inputs {
 public:
  // Answers whether `now` holds the same bits as the last call's inputs.
  template <class... T>
  bool same(T... now) {
    const std::array<std::uint64_t, N> key = {bits(now)...};
    // A hit stores nothing: the next sample's compare would otherwise wait
    // for this store.
    if (known_ && key == key_) return true;
    key_ = key;
    known_ = true;
    return false;
  }

 private:
  static std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }
  static std::uint64_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }
  std::array<std::uint64_t, N> key_{};
  bool known_ = false;
};

// The LFO phases of a rate that holds still: one step for all.
void still_lfo_phases(double step, int count, double& lfo_phase, double* out) {
  double phase = lfo_phase;
  for (int i = 0; i < count; ++i) {
    out[i] = phase;
    advance(phase, step);
  }
  lfo_phase = phase;
}

}  // namespace

void lfo_phases(const float* lf, int count, double srate, bool still, double& lfo_phase,
                double* out) {
  if (still && count > 0) {
    // A rate of zero (either sign) steps by a zero, which leaves the phase
    // as it is, bits and all; unless the phase lies above 2 pi, when every
    // sample takes 2 pi off it again.
    if (lf[0] == 0.0f && !(lfo_phase > kTwoPi))
      std::fill(out, out + count, lfo_phase);
    else
      still_lfo_phases(lfo_step(lf[0], srate), count, lfo_phase, out);
    return;
  }
  Inputs<1> same_lf;
  double step = 0;
  for (int i = 0; i < count; ++i) {
    out[i] = lfo_phase;
    if (!same_lf.same(lf[i])) step = lfo_step(lf[i], srate);
    advance(lfo_phase, step);
  }
}

namespace {

// The running state of one slice of `coefficients`: each value with the
// inputs it was last computed from. Where different inputs can lead to the
// same argument of a library call (a radius that changes under a fixed
// frequency, a modulation depth times a zero v), the call keeps its own
// memo of its last argument too.
class Slice {
 public:
  explicit Slice(const Settings& settings) : settings_(settings) {}

  // v belongs to the phase before this sample's advance.
  double v_at(double phase) {
    if (!lfo_.same(phase)) v_ = lfo_value_at(phase);
    return v_;
  }

  const std::array<Pair, 5>& formants(const TrackChunk& tracks, int i, double v) {
    const float zm = tracks[kZM][i];
    for (int k = 1; k <= 5; ++k) {
      const float zr = tracks[zr_index(k)][i];
      const float zf = tracks[zf_index(k)][i];
      if (!formant_[k - 1].same(zr, zf, zm, v)) {
        const double angle = formant_angle(zf, zm, v, settings_.srate);
        pairs_[k - 1] = pair_from_cos(zr, formant_cos_[k - 1](angle, cosine));
      }
    }
    return pairs_;
  }

  double level(float a) {
    if (!level_.same(a)) L_ = level_factor(a);
    return L_;
  }

  double scale(float a, float am, double v) {
    if (!mod_.same(v, am)) M_ = mod_pow_(modulation_exponent(v, am), ten_to);
    return scaled(a, M_);
  }

  // The sample scale for the modulation factor `m`.
  double scaled(float a, double m) {
    if (settings_.air) return sample_scale(settings_.gain, 0, m, true);
    return sample_scale(settings_.gain, level(a), m, false);
  }

  double step(double n, double fm, double v) {
    if (!step_.same(n, fm, v))
      step_value_ = pitch_step(step_pow_(pitch_exponent(n, fm, v, settings_.air), two_to), settings_.srate);
    return step_value_;
  }

  double closing_of(float e) {
    if (!closing_.same(e)) d_ = closing(e);
    return d_;
  }

 private:
  const Settings& settings_;
  Inputs<1> lfo_, level_, closing_;
  Inputs<2> mod_;
  Inputs<3> step_;
  std::array<Inputs<4>, 5> formant_;
  Memo mod_pow_, step_pow_;
  std::array<Memo, 5> formant_cos_;
  double v_ = 0, L_ = 0, M_ = 0, step_value_ = 0, d_ = 0;
  std::array<Pair, 5> pairs_{};
};

// Whether every value holds the same bits as the first. The scan has no
// early exit within a stretch, so that it runs as wide compares; a
// stretch that differs ends it.
template <class T>
bool constant(const T* values, int count) {
  using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
  constexpr int kStretch = 1024;
  const Bits first = std::bit_cast<Bits>(values[0]);
  for (int from = 0; from < count; from += kStretch) {
    const int to = std::min(count, from + kStretch);
    Bits differ = 0;
    for (int i = from; i < to; ++i) differ |= std::bit_cast<Bits>(values[i]) ^ first;
    if (differ != 0) return false;
  }
  return true;
}

}  // namespace

bool still_track(const float* values, int count) { return constant(values, count); }

Stillness stillness(const TrackChunk& tracks, int count) {
  Stillness still{};
  if (count > 0)
    for (int t = 0; t < kTrackCount; ++t) still[t] = constant(tracks[t], count);
  return still;
}

void classify(const TrackChunk& tracks, const Stillness& still, const Settings& settings,
              Chunk& chunk) {
  const int n = chunk.count;
  Varies& varies = chunk.varies;
  if (n == 0) {
    varies = Varies{false, false, false, false, false, false};
    return;
  }

  // The LFO phase is a running sum: once it is infinite or not a number it
  // stays so (inf plus anything finite is inf, inf minus inf is NaN), so a
  // finite last phase means finite phases all through, and v in [0, 1].
  const bool finite_v = std::isfinite(chunk.v[n - 1]);
  // For a finite v, these tracks held constant take v out of a value
  // exactly:
  //   ZM == 1: 1 - ZM is +0, +0 * v is +0, 1 - +0 is 1, and ZkF * 1 is ZkF;
  //   AM == 0 (either sign): -v * AM / 20 is a zero, and 10 to a zero is 1;
  //   FM == 0 (either sign): FM * v / 100 is a zero, and N - 69 minus a
  //     zero is N - 69 to the bit (+0 - -0 is +0, a NaN stays that NaN);
  // and the air build's pitch never reads v.
  const bool pairs_need_v = !(still[kZM] && tracks[kZM][0] == 1.0f);
  const bool scale_needs_v = !(still[kAM] && tracks[kAM][0] == 0.0f);
  const bool step_needs_v = !settings.air && !(still[kFM] && tracks[kFM][0] == 0.0f);
  const bool v_needed = !finite_v || pairs_need_v || scale_needs_v || step_needs_v;
  // A chunk that needs no v computes its values with v = 0: by the
  // identities above, any finite v gives the same bits, and 0 costs no
  // cosine.
  varies.v = v_needed && !constant(chunk.v.data(), n);
  const auto free_of_v = [&](bool needs) { return !varies.v || (finite_v && !needs); };

  bool formant_tracks_still = still[kZM];
  for (int k = 1; k <= 5; ++k)
    formant_tracks_still = formant_tracks_still && still[zr_index(k)] && still[zf_index(k)];
  varies.pairs = !(formant_tracks_still && free_of_v(pairs_need_v));
  varies.scale = !((settings.air || still[kA]) && still[kAM] && free_of_v(scale_needs_v));
  // Apart from the scale, only the air build reads the level.
  varies.level = settings.air && !still[kA];
  varies.step = !(still[kN] && (settings.air || still[kFM]) && free_of_v(step_needs_v));
  varies.closing = !still[kE];
  varies.fresh_pairs = varies.v && pairs_need_v;
  varies.fresh_scale = varies.v && scale_needs_v;
  varies.fresh_step = varies.v && step_needs_v;

  // The first sample's values stand for the chunk's constant ones.
  Slice slice(settings);
  SampleValues& once = chunk.once;
  once.v = v_needed ? slice.v_at(chunk.v[0]) : 0.0;
  once.pairs = slice.formants(tracks, 0, once.v);
  once.scale = slice.scale(tracks[kA][0], tracks[kAM][0], once.v);
  once.level = slice.level(tracks[kA][0]);
  once.step = slice.step(tracks[kN][0], tracks[kFM][0], once.v);
  once.closing = slice.closing_of(tracks[kE][0]);
}

namespace {

// Samples per batch of the values that change on every sample. Each value
// goes through a batch in steps: first the arguments of the library calls
// for the whole batch, in loops the compiler vectorises, then the calls
// back to back, then what is made of their results. A batch's arguments
// stay in the first-level cache.
constexpr int kBatch = 64;

// The cosines of the five resonators, for samples [from, to) of a batch.
void fresh_formants(const TrackChunk& tracks, double srate, Chunk& chunk, int from, int to) {
  double cos_w[5][kBatch];
  const float* zm = tracks[kZM];
  for (int k = 1; k <= 5; ++k) {
    const float* zf = tracks[zf_index(k)];
    for (int i = from; i < to; ++i) {
      cos_w[k - 1][i - from] = formant_angle(zf[i], zm[i], chunk.v[i], srate);
    }
    for (int i = from; i < to; ++i) cos_w[k - 1][i - from] = cosine(cos_w[k - 1][i - from]);
  }
  for (int i = from; i < to; ++i)
    for (int k = 1; k <= 5; ++k)
      chunk.pairs[i][k - 1] = pair_from_cos(tracks[zr_index(k)][i], cos_w[k - 1][i - from]);
}

// The modulation factor M of every sample of a batch, into `m`.
void fresh_modulation(const float* am, const Chunk& chunk, int from, int to, double* m) {
  for (int i = from; i < to; ++i) m[i - from] = modulation_exponent(chunk.v[i], am[i]);
  for (int i = from; i < to; ++i) m[i - from] = ten_to(m[i - from]);
}

// The pitch steps of a batch; only the builds whose pitch follows the
// modulator get here.
void fresh_steps(const TrackChunk& tracks, double srate, Chunk& chunk, int from, int to) {
  for (int i = from; i < to; ++i)
    chunk.step[i] = pitch_exponent(tracks[kN][i], tracks[kFM][i], chunk.v[i], false);
  for (int i = from; i < to; ++i) chunk.step[i] = pitch_step(two_to(chunk.step[i]), srate);
}

}  // namespace

void coefficients(const TrackChunk& tracks, const Settings& settings, Chunk& chunk, int begin,
                  int end) {
  Slice slice(settings);
  const Varies varies = chunk.varies;
  for (int from = begin; from < end; from += kBatch) {
    const int to = std::min(end, from + kBatch);
    // The LFO value takes the place of the phase it comes from.
    if (varies.v)
      for (int i = from; i < to; ++i) chunk.v[i] = slice.v_at(chunk.v[i]);
    const auto v = [&](int i) { return varies.v ? chunk.v[i] : chunk.once.v; };
    if (varies.fresh_pairs)
      fresh_formants(tracks, settings.srate, chunk, from, to);
    else if (varies.pairs)
      for (int i = from; i < to; ++i) chunk.pairs[i] = slice.formants(tracks, i, v(i));
    if (varies.fresh_scale) {
      double m[kBatch];
      fresh_modulation(tracks[kAM], chunk, from, to, m);
      for (int i = from; i < to; ++i) chunk.scale[i] = slice.scaled(tracks[kA][i], m[i - from]);
    } else if (varies.scale) {
      for (int i = from; i < to; ++i) chunk.scale[i] = slice.scale(tracks[kA][i], tracks[kAM][i], v(i));
    }
    if (varies.level)
      for (int i = from; i < to; ++i) chunk.level[i] = slice.level(tracks[kA][i]);
    if (varies.fresh_step)
      fresh_steps(tracks, settings.srate, chunk, from, to);
    else if (varies.step)
      for (int i = from; i < to; ++i) chunk.step[i] = slice.step(tracks[kN][i], tracks[kFM][i], v(i));
    if (varies.closing)
      for (int i = from; i < to; ++i) chunk.closing[i] = slice.closing_of(tracks[kE][i]);
  }
}

}  // namespace synth
