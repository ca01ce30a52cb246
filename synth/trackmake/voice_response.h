#pragma once
// The generator's steady voice, worked out from its formulas rather than
// rendered: the glottal pulse's harmonics through the radiation filter and
// the five resonators, at one pitch, one set of formants and one closing
// parameter. The singer's level (singer.h) is set from it, and the warning
// of a level that would wrap the 16-bit samples.

#include <array>
#include <complex>
#include <map>
#include <vector>

namespace trackmake {

// The highest note whose pitch the singer works with: 10^26 Hz, far above
// half of any rate, where a higher note's pitch would overflow a double and
// its level and bandwidths become no number.
constexpr double kHighestNote = 1000;

// The fundamental in Hz of note number `note` (69 = 440 Hz), a note above
// kHighestNote taken as that one.
double fundamental(double note);

// In place, the length a power of two: a[k] = sum a[n] e^(-2 pi i k n / N).
void fft(std::vector<std::complex<double>>& a);

// What the voice is at one moment.
struct VoiceState {
  double note = 57;                     // N, the heard pitch
  double closing = 0.5;                 // E
  std::array<double, 5> frequency{};    // Hz
  std::array<double, 5> radius{};       // pole radii
};

// The steady voice at a level factor of 1 and no level adjustment, in
// sample units (full scale 32767): its rms, and the sum of its harmonics'
// amplitudes, which no sample of it can pass.
struct VoiceSize {
  double rms;
  double bound;
};

// Caches the pulse's harmonics for each closing parameter it meets.
class VoiceResponse {
 public:
  explicit VoiceResponse(double srate) : srate_(srate) {}
  VoiceSize size(const VoiceState& state);
  // The largest magnitude of the steady voice over a period.
  double peak(const VoiceState& state);
  // The rms of larynth_air's breath noise through the same filters where
  // the noise's values run from 0 to 1, in sample units.
  double noise_rms(const VoiceState& state) const;

 private:
  const std::vector<std::complex<double>>& harmonics(double closing);
  // The voice's harmonics at the output, from 0 up to half the rate.
  std::vector<std::complex<double>> output(const VoiceState& state);
  double srate_;
  std::map<double, std::vector<std::complex<double>>> pulses_;
};

}  // namespace trackmake
