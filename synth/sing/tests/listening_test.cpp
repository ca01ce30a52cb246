// The vowels as a listener's instrument hears them: each vowel of the table
// sung by each voice type, and the peaks of the rendered sound's spectral
// envelope held to the table's first three formants.
//
// The voice is sung at 20 Hz, so that its harmonics sample the envelope
// every 20 Hz, and with a pulse that closes at once (E 1.8, where the
// closing would last less than nothing): a pulse that closes over d of a
// period puts a ripple of its own, 1 / (d T) apart, into the spectrum,
// about 200 Hz apart at this pitch, which no analysis tells from formants. The power spectrum of 1.5 s (Hann window) is
// smoothed with a Hann kernel 160 Hz wide, which leaves no trace of the
// harmonics and keeps apart formants 270 Hz apart with their bandwidths of
// 50 and 70 Hz. A peak is a maximum of that envelope over 100 Hz on either
// side.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "synth/sing/sing.h"
#include "synth/trackmake/voice_response.h"
#include "synth/trackmake/vowels.h"
#include "tests/support/run.h"

namespace sing {
namespace {

constexpr double kRate = 44100.0;
constexpr std::size_t kWindow = 65536;
constexpr double kPi = 3.141592653589793;

using trackmake::fft;

// The smoothed power spectrum, one value per FFT bin up to half the rate.
std::vector<double> envelope(const std::vector<std::int16_t>& samples, std::size_t from) {
  std::vector<std::complex<double>> a(kWindow);
  for (std::size_t i = 0; i < kWindow; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(kWindow));
    a[i] = hann * samples[from + i];
  }
  fft(a);
  const std::size_t bins = kWindow / 2;
  std::vector<double> power(bins);
  for (std::size_t i = 0; i < bins; ++i) power[i] = std::norm(a[i]);
  const double bin_hz = kRate / double(kWindow);
  const int half = int(80.0 / bin_hz);
  std::vector<double> kernel(std::size_t(2 * half + 1));
  for (int k = -half; k <= half; ++k) {
    kernel[std::size_t(k + half)] = 0.5 + 0.5 * std::cos(kPi * k / half);
  }
  std::vector<double> smooth(bins, 0.0);
  for (int i = half; i + half < int(bins); ++i) {
    double sum = 0;
    for (int k = -half; k <= half; ++k) sum += kernel[std::size_t(k + half)] * power[std::size_t(i + k)];
    smooth[std::size_t(i)] = sum;
  }
  return smooth;
}

// Frequencies of the envelope's peaks between 150 Hz and 6 kHz, rising.
std::vector<double> peaks(const std::vector<double>& env) {
  const double bin_hz = kRate / double(kWindow);
  const int reach = int(100.0 / bin_hz);
  std::vector<double> found;
  for (int i = int(150 / bin_hz); i < int(6000 / bin_hz); ++i) {
    bool top = true;
    for (int k = -reach; k <= reach && top; ++k) {
      if (k != 0 && env[std::size_t(i + k)] >= env[std::size_t(i)]) top = false;
    }
    if (top) found.push_back(i * bin_hz);
  }
  return found;
}

std::string listed(const std::vector<double>& values) {
  std::string text;
  for (double v : values) {
    text.push_back(' ');
    text.append(std::to_string(std::lround(v)));
  }
  return text;
}

TEST(Listening, EnvelopePeaksLieAtTheTableFormants) {
  using trackmake::VoiceType;
  const std::pair<VoiceType, const char*> voices[] = {
      {VoiceType::kMale, "male"}, {VoiceType::kFemale, "female"}, {VoiceType::kChild, "child"}};
  testsupport::TempDir dir;
  for (const auto& [voice, voice_name] : voices) {
    for (std::size_t v = 0; v < trackmake::kVowelCount; ++v) {
      const std::string name(trackmake::kVowelNames[v]);
      testsupport::write_file(dir.file("v.score"), "length 2\nvoice " + std::string(voice_name) +
                                                      "\nvowel 0 " + name +
                                                      "\nN 0 15.4868\nFM 0 0\nE 0 1.8\nA 0 -30\n");
      const std::string score = dir.file("v.score"), wav = dir.file("v.wav");
      const char* argv[] = {"sing", score.c_str(), wav.c_str()};
      ASSERT_EQ(run(3, argv), 0);
      const auto samples = testsupport::read_samples(wav);
      int loudest = 0;
      for (std::int16_t s : samples) loudest = std::max(loudest, std::abs(int(s)));
      ASSERT_LT(loudest, 30000) << voice_name << " " << name << ": the render must not wrap";

      const std::vector<double> found = peaks(envelope(samples, 0x4000));
      const trackmake::Formants table = trackmake::vowel_formants(v, voice);
      ASSERT_GE(found.size(), 3u) << voice_name << " " << name << ":" << listed(found);
      for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(found[k] / table.frequency[k], 1.0, 0.08)
            << voice_name << " " << name << " F" << k + 1 << " " << table.frequency[k]
            << " Hz; peaks:" << listed(found);
      }
    }
  }
}

}  // namespace
}  // namespace sing
