#include "synth/trackmake/voice_response.h"

#include <algorithm>
#include <cmath>

namespace trackmake {

namespace {

constexpr double kPi = 3.141592653589793;
// Points per period at which the pulse is sampled for its harmonics: far
// more than the harmonics below half of any rate the voice is sung at need.
constexpr std::size_t kPulsePoints = 8192;

// The harmonics of fundamental f0 below half the rate, at most `most`.
std::size_t harmonic_count(std::size_t most, double f0, double srate) {
  const double below = srate / 2 / f0;
  return below < double(most) ? std::size_t(below) : most;
}

double slope(double u) { return (1 + 1.25 * (u - 0.2 * std::pow(u, 5.0))) / 2; }

// The glottal pulse at position t of the period, as the generator forms it
// (without the jitter, which moves the pulse by at most a hundredth of a
// period).
double pulse(double t, double closing) {
  const double d = 0.2 - 0.15 * std::sqrt(closing);
  if (t < 0.3) return slope(2 * t / 0.3 - 1);
  if (t < 0.3 + d) return slope(1 - 2 * (t - 0.3) / d);
  return 0;
}

// The radiation filter and the five resonators of one state, at any angle
// per sample.
class Response {
 public:
  Response(const VoiceState& state, double srate) {
    for (std::size_t k = 0; k < 5; ++k) {
      const double r = state.radius[k];
      p_[k] = 2 * r * std::cos(state.frequency[k] * 2 * kPi / srate);
      q_[k] = r * r;
    }
  }
  std::complex<double> at(double w) const {
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
    std::complex<double> h = 8.0 * (-0.9 + 0.9025 * z1);
    std::complex<double> den = 1.0;
    double gain = 1;
    for (std::size_t k = 0; k < 5; ++k) {
      gain *= 1 - p_[k] + q_[k];
      den *= 1.0 - p_[k] * z1 + q_[k] * z2;
    }
    return h * gain / den;
  }
  // |at(w)|^2, from the cosine alone: with s^2 = 1 - c^2 each pole pair's
  // denominator 1 - p e^(-iw) + q e^(-2iw) has the squared magnitude
  // (1 - p c + q (2c^2 - 1))^2 + (1 - c^2) (p - 2 q c)^2.
  double power_at(double w) const {
    const double c = std::cos(w), ss = 1 - c * c;
    double power = 64.0 * (0.81 - 2 * 0.9 * 0.9025 * c + 0.9025 * 0.9025);
    for (std::size_t k = 0; k < 5; ++k) {
      const double g = 1 - p_[k] + q_[k];
      const double re = 1 - p_[k] * c + q_[k] * (2 * c * c - 1), im = p_[k] - 2 * q_[k] * c;
      power *= g * g / (re * re + ss * im * im);
    }
    return power;
  }

 private:
  std::array<double, 5> p_{}, q_{};
};

}  // namespace

double fundamental(double note) { return 440.0 * std::pow(2.0, (std::min(note, kHighestNote) - 69) / 12); }

void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * kPi / double(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1;
      for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

const std::vector<std::complex<double>>& VoiceResponse::harmonics(double closing) {
  auto found = pulses_.find(closing);
  if (found != pulses_.end()) return found->second;
  std::vector<std::complex<double>> a(kPulsePoints);
  for (std::size_t i = 0; i < kPulsePoints; ++i) a[i] = pulse(double(i) / double(kPulsePoints), closing);
  fft(a);
  a.resize(kPulsePoints / 2);
  for (auto& c : a) c /= double(kPulsePoints);
  return pulses_.emplace(closing, std::move(a)).first->second;
}

std::vector<std::complex<double>> VoiceResponse::output(const VoiceState& state) {
  const std::vector<std::complex<double>>& pulse = harmonics(state.closing);
  const double f0 = fundamental(state.note);
  const std::size_t count = harmonic_count(pulse.size() - 1, f0, srate_);
  const Response response(state, srate_);
  std::vector<std::complex<double>> y(count + 1);
  for (std::size_t h = 0; h <= count; ++h) {
    y[h] = 32767.0 * pulse[h] * response.at(2 * kPi * double(h) * f0 / srate_);
  }
  return y;
}

VoiceSize VoiceResponse::size(const VoiceState& state) {
  const std::vector<std::complex<double>>& pulse = harmonics(state.closing);
  const double f0 = fundamental(state.note);
  const std::size_t count = harmonic_count(pulse.size() - 1, f0, srate_);
  const Response response(state, srate_);
  double power = 0, bound = 0;
  for (std::size_t h = 0; h <= count; ++h) {
    const double both = h == 0 ? 1.0 : 2.0;  // h and -h
    const double y2 = 32767.0 * 32767.0 * std::norm(pulse[h]) * response.power_at(2 * kPi * double(h) * f0 / srate_);
    power += both * y2;
    bound += both * std::sqrt(y2);
  }
  return VoiceSize{std::sqrt(power), bound};
}

double VoiceResponse::peak(const VoiceState& state) {
  // One period from its harmonics, on enough points to find its peak.
  const std::vector<std::complex<double>> y = output(state);
  std::size_t points = 64;
  while (points < 4 * y.size()) points *= 2;
  std::vector<std::complex<double>> period(points);
  // Conjugated so that the forward transform sums y e^(+i h theta).
  for (std::size_t h = 0; h < y.size(); ++h) period[h] = (h == 0 ? 1.0 : 2.0) * std::conj(y[h]);
  fft(period);
  double most = 0;
  for (const auto& v : period) most = std::max(most, std::fabs(v.real()));
  return most;
}

double VoiceResponse::noise_rms(const VoiceState& state) const {
  // Values drawn evenly from 0 to 1 (variance 1/12), each averaged with the
  // one before (gain cos(w/2)): the power over the band, on a grid finer
  // than the narrowest resonance (the midpoints of a periodic function).
  const std::size_t points = std::size_t(std::min(srate_ / 2 / 20.0, 65536.0)) + 1;
  const Response response(state, srate_);
  double sum = 0;
  for (std::size_t j = 0; j < points; ++j) {
    const double w = kPi * (double(j) + 0.5) / double(points);
    const double half = std::cos(w / 2);
    sum += half * half * response.power_at(w);
  }
  return 32767.0 * std::sqrt(sum / double(points) / 12.0);
}

}  // namespace trackmake
