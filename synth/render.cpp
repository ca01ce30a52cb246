#include "synth/render.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "common/samples.h"

namespace synth {

const Variant kLarynth{0.01, false, "larynth - Voice tone generator 2.0\n\n",
                       "Use: larynth <projecttag> [leveladj] [samplerate]\n"};
const Variant kLarynthFine{0.005, false, kLarynth.banner, kLarynth.usage};
const Variant kLarynthAir{0.01, true, "larynth_air - Modified voice tone generator 2.0\n\n",
                          "Use: larynth_air <projecttag> [leveladj] [samplerate]\n"};

Chunk::Chunk(int capacity)
    : lfo(capacity), v(capacity), coef(capacity), level(capacity), mod(capacity),
      step(capacity), closing(capacity), noise(capacity), phase(capacity), ran1(capacity),
      breath(capacity), excitation(capacity) {}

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

void lfo_phases(const float* lf, int count, double srate, double& lfo_phase, double* out) {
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
struct Slice {
  Inputs<1> lfo, level, closing;
  Inputs<2> mod;
  Inputs<3> step;
  std::array<Inputs<4>, 5> formant;
  Memo lfo_cos, level_pow, mod_pow, step_pow;
  std::array<Memo, 5> formant_cos;
  double v = 0, L = 0, M = 0, step_value = 0, d = 0;
  std::array<Pair, 5> pairs{};
};

}  // namespace

void coefficients(const TrackChunk& tracks, const Settings& settings, Chunk& chunk, int begin,
                  int end) {
  Slice m;
  const double srate = settings.srate;
  for (int i = begin; i < end; ++i) {
    // v belongs to the phase before this sample's advance.
    if (!m.lfo.same(chunk.lfo[i])) m.v = (1 - m.lfo_cos(chunk.lfo[i], cosine)) / 2;
    const double v = m.v;
    const float zm = tracks[kZM][i];
    SampleCoefficients& c = chunk.coef[i];
    for (int k = 1; k <= 5; ++k) {
      const float zr = tracks[zr_index(k)][i];
      const float zf = tracks[zf_index(k)][i];
      if (!m.formant[k - 1].same(zr, zf, zm, v)) {
        const double freq = double(zf) * (1 - (1 - double(zm)) * v);
        const double cos_w = m.formant_cos[k - 1](pair_angle(freq, srate), cosine);
        m.pairs[k - 1] = pair_from_cos(zr, cos_w);
      }
      c.formant[k - 1] = m.pairs[k - 1];
    }
    const float a = tracks[kA][i];
    const float am = tracks[kAM][i];
    const float e = tracks[kE][i];
    const double n = tracks[kN][i];
    const double fm = tracks[kFM][i];
    if (!m.level.same(a)) m.L = m.level_pow(double(a) / 20, ten_to);
    if (!m.mod.same(v, am)) m.M = m.mod_pow(-v * double(am) / 20, ten_to);
    if (!m.step.same(n, fm, v)) {
      const double exponent = settings.air ? (n - 69) / 12 : (n - 69 - fm * v / 100) / 12;
      m.step_value = kA440 * m.step_pow(exponent, two_to) / srate;
    }
    if (!m.closing.same(e)) m.d = closing(e);
    // The air build applies L to the pulse alone, not to the noise.
    c.scale = settings.air ? settings.gain * 32767.0 * m.M : settings.gain * 32767.0 * m.L * m.M;
    chunk.v[i] = v;
    chunk.level[i] = m.L;
    chunk.mod[i] = m.M;
    chunk.step[i] = m.step_value;
    chunk.closing[i] = m.d;
    chunk.noise[i] = fm;
  }
}

void phases(Chunk& chunk, const Variant& variant, VoiceState& state) {
  Voice& voice = state.voice;
  for (int i = 0; i < chunk.count; ++i) {
    chunk.phase[i] = state.phase;
    chunk.ran1[i] = voice.ran1;
    // The noise value is drawn before the jitter draw of a wrap on the
    // same sample.
    if (variant.air) {
      const double r = double(voice.rng.random());
      const double n = chunk.noise[i] / 100 * r / kRandomScale;
      chunk.breath[i] = (voice.hp + n) / 2;
      voice.hp = n;
    }
    state.phase += chunk.step[i];
    if (state.phase > kTwoPi) {
      state.phase -= kTwoPi;
      cbtask(voice);
    }
  }
}

void excitations(Chunk& chunk, const Variant& variant, int begin, int end) {
  for (int i = begin; i < end; ++i) {
    const double g = pulse(chunk.phase[i], chunk.closing[i], variant.jitter, chunk.ran1[i]);
    chunk.excitation[i] = variant.air ? g * chunk.level[i] + chunk.breath[i] : g;
  }
}

void filters(const Chunk& chunk, Voice& voice, Pair radiation, std::int16_t* out) {
  // The states live in locals for the chunk: through memory, every step
  // would wait on the store of the step before.
  std::array<FilterState, 6> z = voice.z;
  for (int i = 0; i < chunk.count; ++i) {
    const SampleCoefficients& c = chunk.coef[i];
    double x = zero(z[0], radiation, chunk.excitation[i]);
    x = pole(z[1], c.formant[0], x);
    x = pole(z[2], c.formant[1], x);
    x = pole(z[3], c.formant[2], x);
    x = pole(z[4], c.formant[3], x);
    x = pole(z[5], c.formant[4], x);
    out[i] = samples::wrap(x * c.scale);
  }
  voice.z = z;
}

Renderer::Renderer(const Variant& variant, double srate, double gain, Workers& workers)
    : variant_(variant),
      settings_{srate, gain, variant.air},
      workers_(workers),
      radiation_(radiation_pair(srate)),
      chunks_{Chunk(kChunk), Chunk(kChunk), Chunk(kChunk)} {}

int Renderer::push(const TrackChunk& tracks, int count, std::int16_t* out) {
  pushed_ = (pushed_ + 1) % 3;
  Chunk& newest = slot(0);  // to get its coefficients, then its phases
  Chunk& before = slot(1);  // phases known: to get its excitation
  Chunk& oldest = slot(2);  // excitation known: to be filtered

  newest.count = count;
  lfo_phases(tracks[kLF], count, settings_.srate, lfo_phase_, newest.lfo.data());
  const int split = count;
  workers_.start(count + before.count, [&](int begin, int end) {
    if (begin < split) coefficients(tracks, settings_, newest, begin, std::min(end, split));
    if (end > split) excitations(before, variant_, std::max(begin, split) - split, end - split);
  });
  filters(oldest, state_.voice, radiation_, out);
  const int written = oldest.count;
  oldest.count = 0;
  workers_.finish();
  phases(newest, variant_, state_);
  return written;
}

int Renderer::flush(std::int16_t* out) {
  Chunk& newest = slot(0);
  Chunk& before = slot(1);
  filters(before, state_.voice, radiation_, out);
  workers_.run(newest.count,
               [&](int begin, int end) { excitations(newest, variant_, begin, end); });
  filters(newest, state_.voice, radiation_, out + before.count);
  const int written = before.count + newest.count;
  before.count = 0;
  newest.count = 0;
  return written;
}

}  // namespace synth
