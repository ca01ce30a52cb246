#include "synth/render.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "common/samples.h"
#include "synth/filter_bank.h"

namespace synth {

const Variant kLarynth{0.01, false, "larynth - Voice tone generator 2.0\n\n",
                       "Use: larynth <projecttag> [leveladj] [samplerate]\n"};
const Variant kLarynthFine{0.005, false, kLarynth.banner, kLarynth.usage};
const Variant kLarynthAir{0.01, true, "larynth_air - Modified voice tone generator 2.0\n\n",
                          "Use: larynth_air <projecttag> [leveladj] [samplerate]\n"};

Chunk::Chunk(int capacity)
    : v(capacity), pairs(capacity), scale(capacity), level(capacity), step(capacity),
      closing(capacity), x(capacity), breath(capacity) {}

namespace {

// The last input and result of one library function: a run of equal
// inputs, as a constant track gives, costs a single call. The call is a
// pure function of its argument's bits, so comparing bits is exact; a NaN
// compares equal to the same NaN bits, and simply recomputes otherwise.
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

double cosine(double x) { return std::cos(x); }
double ten_to(double x) { return std::pow(10.0, x); }
double two_to(double x) { return std::pow(2.0, x); }

}  // namespace

namespace {

// The LFO phases of a rate that holds still: one step for all.
void still_lfo_phases(double step, int count, double& lfo_phase, double* out) {
  double phase = lfo_phase;
  for (int i = 0; i < count; ++i) {
    out[i] = phase;
    phase += step;
    if (phase > kTwoPi) phase -= kTwoPi;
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
      still_lfo_phases(double(lf[0]) * kTwoPi / srate, count, lfo_phase, out);
    return;
  }
  Inputs<1> same_lf;
  double step = 0;
  for (int i = 0; i < count; ++i) {
    out[i] = lfo_phase;
    if (!same_lf.same(lf[i])) step = double(lf[i]) * kTwoPi / srate;
    lfo_phase += step;
    if (lfo_phase > kTwoPi) lfo_phase -= kTwoPi;
  }
}

namespace {

// The running state of one slice of `coefficients`: each value with the
// inputs it was last computed from.
class Slice {
 public:
  explicit Slice(const Settings& settings) : settings_(settings) {}

  // v belongs to the phase before this sample's advance.
  double lfo_value(double phase) {
    if (!lfo_.same(phase)) v_ = (1 - lfo_cos_(phase, cosine)) / 2;
    return v_;
  }

  const std::array<Pair, 5>& formants(const TrackChunk& tracks, int i, double v) {
    const float zm = tracks[kZM][i];
    for (int k = 1; k <= 5; ++k) {
      const float zr = tracks[zr_index(k)][i];
      const float zf = tracks[zf_index(k)][i];
      if (!formant_[k - 1].same(zr, zf, zm, v)) {
        const double freq = double(zf) * (1 - (1 - double(zm)) * v);
        const double cos_w = formant_cos_[k - 1](pair_angle(freq, settings_.srate), cosine);
        pairs_[k - 1] = pair_from_cos(zr, cos_w);
      }
    }
    return pairs_;
  }

  double level(float a) {
    if (!level_.same(a)) L_ = level_pow_(double(a) / 20, ten_to);
    return L_;
  }

  double scale(float a, float am, double v) {
    if (!mod_.same(v, am)) M_ = mod_pow_(-v * double(am) / 20, ten_to);
    return scaled(a, M_);
  }

  // The sample scale for the modulation factor `m`.
  double scaled(float a, double m) {
    // The air build applies L to the pulse alone, not to the noise.
    return settings_.air ? settings_.gain * 32767.0 * m : settings_.gain * 32767.0 * level(a) * m;
  }

  double step(double n, double fm, double v) {
    if (!step_.same(n, fm, v)) {
      const double exponent = settings_.air ? (n - 69) / 12 : (n - 69 - fm * v / 100) / 12;
      step_value_ = kA440 * step_pow_(exponent, two_to) / settings_.srate;
    }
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
  Memo lfo_cos_, level_pow_, mod_pow_, step_pow_;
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

Stillness stillness(const TrackChunk& tracks, int count) {
  Stillness still{};
  if (count > 0)
    for (int t = 0; t < kTrackCount; ++t) still[t] = constant(tracks[t], count);
  return still;
}

}  // namespace

bool still_track(const float* values, int count) { return constant(values, count); }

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
  varies.level = !still[kA];
  varies.step = !(still[kN] && (settings.air || still[kFM]) && free_of_v(step_needs_v));
  varies.closing = !still[kE];
  varies.fresh_pairs = varies.v && pairs_need_v;
  varies.fresh_scale = varies.v && scale_needs_v;
  varies.fresh_step = varies.v && step_needs_v;

  // The first sample's values stand for the chunk's constant ones.
  Slice slice(settings);
  SampleValues& once = chunk.once;
  once.v = v_needed ? slice.lfo_value(chunk.v[0]) : 0.0;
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
      const double freq = double(zf[i]) * (1 - (1 - double(zm[i])) * chunk.v[i]);
      cos_w[k - 1][i - from] = pair_angle(freq, srate);
    }
    for (int i = from; i < to; ++i) cos_w[k - 1][i - from] = std::cos(cos_w[k - 1][i - from]);
  }
  for (int i = from; i < to; ++i)
    for (int k = 1; k <= 5; ++k)
      chunk.pairs[i][k - 1] = pair_from_cos(tracks[zr_index(k)][i], cos_w[k - 1][i - from]);
}

// The modulation factor M of every sample of a batch, into `m`.
void fresh_modulation(const float* am, const Chunk& chunk, int from, int to, double* m) {
  for (int i = from; i < to; ++i) m[i - from] = -chunk.v[i] * double(am[i]) / 20;
  for (int i = from; i < to; ++i) m[i - from] = ten_to(m[i - from]);
}

// The pitch steps of a batch; only the builds whose pitch follows the
// modulator get here.
void fresh_steps(const TrackChunk& tracks, double srate, Chunk& chunk, int from, int to) {
  for (int i = from; i < to; ++i) {
    const double n = tracks[kN][i], fm = tracks[kFM][i];
    chunk.step[i] = (n - 69 - fm * chunk.v[i] / 100) / 12;
  }
  for (int i = from; i < to; ++i) chunk.step[i] = kA440 * two_to(chunk.step[i]) / srate;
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
      for (int i = from; i < to; ++i) chunk.v[i] = slice.lfo_value(chunk.v[i]);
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

namespace {

template <bool kStepVaries, bool kAir>
void phase_loop(Chunk& chunk, const float* noise, double jitter, VoiceState& state) {
  Voice& voice = state.voice;
  double phase = state.phase;
  for (int i = 0; i < chunk.count; ++i) {
    chunk.x[i] = pulse_time(phase, jitter, voice.ran1);
    // The noise value is drawn before the jitter draw of a wrap on the
    // same sample.
    if constexpr (kAir) {
      const double r = double(voice.rng.random());
      const double n = double(noise[i]) / 100 * r / kRandomScale;
      chunk.breath[i] = (voice.hp + n) / 2;
      voice.hp = n;
    }
    if constexpr (kStepVaries)
      phase += chunk.step[i];
    else
      phase += chunk.once.step;
    if (phase > kTwoPi) {
      phase -= kTwoPi;
      cbtask(voice);
    }
  }
  state.phase = phase;
}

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
template <bool kPairsVary, bool kScaleVary>
class SkewedFilters {
 public:
  SkewedFilters(const Chunk& chunk, Pair radiation, std::int16_t* out)
      : chunk_(chunk), radiation_(radiation), out_(out) {}

  void run(Voice& voice) {
    const int n = chunk_.count;
    z_ = voice.z;
    int i = 0;
    for (; i < std::min(5, n); ++i) edge(i);
    if (i < n) {
      middle(i, n);
      i = n;
    }
    for (; i < n + 5; ++i) edge(i);
    voice.z = z_;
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

  // The first and last five steps, where the skew runs off the chunk.
  void edge(int i) {
    const int n = chunk_.count;
    const auto in = [n](int j) { return j >= 0 && j < n; };
    std::array<double, 5> y = x_;
    if (in(i)) y[0] = zero(z_[0], radiation_, chunk_.x[i]);
    for (int k = 1; k < 5; ++k)
      if (in(i - k)) y[k] = pole(z_[k], pairs(i - k)[k - 1], x_[k - 1]);
    if (in(i - 5)) out_[i - 5] = samples::wrap(pole(z_[5], pairs(i - 5)[4], x_[4]) * scale(i - 5));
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
      out_[i - 5] = samples::wrap(yq[1] * scale(i - 5));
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
  std::int16_t* const out_;
  std::array<FilterState, 6> z_{};
  // The inputs waiting for resonators 1 to 5.
  std::array<double, 5> x_{};
};

template <bool kPairsVary, bool kScaleVary>
void filter_loop(const Chunk& chunk, Voice& voice, Pair radiation, std::int16_t* out) {
  SkewedFilters<kPairsVary, kScaleVary>(chunk, radiation, out).run(voice);
}

}  // namespace

void phases(Chunk& chunk, const float* noise, const Variant& variant, VoiceState& state) {
  const bool step = chunk.varies.step;
  if (variant.air)
    step ? phase_loop<true, true>(chunk, noise, variant.jitter, state)
         : phase_loop<false, true>(chunk, noise, variant.jitter, state);
  else
    step ? phase_loop<true, false>(chunk, noise, variant.jitter, state)
         : phase_loop<false, false>(chunk, noise, variant.jitter, state);
}

void excitations(Chunk& chunk, const Variant& variant, int begin, int end) {
  for (int i = begin; i < end; ++i) {
    const double g = pulse_at(chunk.x[i], chunk.closing_at(i));
    chunk.x[i] = variant.air ? g * chunk.level_at(i) + chunk.breath[i] : g;
  }
}

void filters(const Chunk& chunk, Voice& voice, Pair radiation, std::int16_t* out) {
  const Varies& varies = chunk.varies;
  if (varies.pairs)
    varies.scale ? filter_loop<true, true>(chunk, voice, radiation, out)
                 : filter_loop<true, false>(chunk, voice, radiation, out);
  else
    varies.scale ? filter_loop<false, true>(chunk, voice, radiation, out)
                 : filter_loop<false, false>(chunk, voice, radiation, out);
}

Renderer::Renderer(const Variant& variant, double srate, double gain, Workers& workers)
    : variant_(variant),
      settings_{srate, gain, variant.air},
      workers_(workers),
      radiation_(radiation_pair(srate)),
      chunks_{Chunk(kChunk), Chunk(kChunk), Chunk(kChunk)} {}

namespace {

// Samples per piece of work handed to a thread: a piece must outweigh the
// hand-off, and a pulse alone costs far less than the coefficients.
constexpr int kCoefficientGrain = 256;
constexpr int kPulseGrain = 2048;

// Threads woken for a chunk with no coefficients to compute: its pieces
// are light, and more threads would cost more wake-ups than they save.
constexpr int kLightThreads = 6;

}  // namespace

void Renderer::run_alone(const TrackChunk& tracks, const Stillness& still, int count,
                         std::int16_t* out) {
  Chunk& chunk = chunks_[0];
  chunk.count = count;
  lfo_phases(tracks[kLF], count, settings_.srate, still[kLF], lfo_phase_, chunk.v.data());
  classify(tracks, still, settings_, chunk);
  if (chunk.varies.any()) coefficients(tracks, settings_, chunk, 0, count);
  phases(chunk, tracks[kFM], variant_, state_);
  excitations(chunk, variant_, 0, count);
  filters(chunk, state_.voice, radiation_, out);
  chunk.count = 0;
}

int Renderer::push(const TrackChunk& tracks, int count, std::int16_t* out,
                   const Stillness* given, const Extra* extra) {
  // The tracks were read into memory just before, so a scan here finds
  // them in the cache: one thread does it sooner than a hand-off to others.
  const Stillness still = given ? *given : stillness(tracks, count);
  const int extras = extra ? extra->pieces : 0;
  if (workers_.threads() == 1) {
    run_alone(tracks, still, count, out);
    for (int piece = 0; piece < extras; ++piece) extra->task(piece);
    return count;
  }
  pushed_ = (pushed_ + 1) % 3;
  Chunk& newest = slot(0);  // to get its coefficients, then its phases
  Chunk& before = slot(1);  // phases known: to get its excitation
  Chunk& oldest = slot(2);  // excitation known: to be filtered

  newest.count = count;
  lfo_phases(tracks[kLF], count, settings_.srate, still[kLF], lfo_phase_, newest.v.data());
  classify(tracks, still, settings_, newest);
  // With a step that holds for the chunk, the pitch phases need nothing of
  // stage 2, and a worker runs them as one more piece while the filters
  // run here: they touch the phase and the draws, the filters only their
  // states. It is the longest piece, so it comes first, where it cannot
  // hold up the end of the task.
  const int early = newest.varies.step ? 0 : 1;
  const Cut coefficient_cut{newest.varies.any() ? count : 0, kCoefficientGrain};
  const Cut pulse_cut{before.count, kPulseGrain};
  const int coefficients_from = early + extras;
  const int pulses_from = coefficients_from + coefficient_cut.pieces();
  workers_.start(pulses_from + pulse_cut.pieces(), [&](int piece) {
    if (piece < early) {
      phases(newest, tracks[kFM], variant_, state_);
    } else if (piece < coefficients_from) {
      extra->task(piece - early);
    } else if (piece < pulses_from) {
      const int p = piece - coefficients_from;
      coefficients(tracks, settings_, newest, coefficient_cut.begin(p), coefficient_cut.end(p));
    } else {
      const int p = piece - pulses_from;
      excitations(before, variant_, pulse_cut.begin(p), pulse_cut.end(p));
    }
  }, coefficient_cut.pieces() > 0 ? 0 : kLightThreads);
  filters(oldest, state_.voice, radiation_, out);
  const int written = oldest.count;
  oldest.count = 0;
  workers_.finish();
  if (!early) phases(newest, tracks[kFM], variant_, state_);
  return written;
}

int Renderer::flush(std::int16_t* out) {
  Chunk& newest = slot(0);
  Chunk& before = slot(1);
  const Cut pulse_cut{newest.count, kPulseGrain};
  workers_.start(pulse_cut.pieces(), [&](int p) {
    excitations(newest, variant_, pulse_cut.begin(p), pulse_cut.end(p));
  });
  filters(before, state_.voice, radiation_, out);
  workers_.finish();
  filters(newest, state_.voice, radiation_, out + before.count);
  const int written = before.count + newest.count;
  before.count = 0;
  newest.count = 0;
  return written;
}

}  // namespace synth
