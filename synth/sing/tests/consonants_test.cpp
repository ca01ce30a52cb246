// The consonants as the rendered sound shows them: a closure gap before
// every plosive's burst, frication whose band lies highest for s, lower
// for sh and lowest for f, and a nasal murmur weaker than its vowel.
// Times come from the phoneme table: the onset consonants end at the
// note's time, each at its inherent duration.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "synth/sing/sing.h"
#include "synth/trackmake/phonemes.h"
#include "tests/support/run.h"

namespace sing {
namespace {

constexpr double kRate = 44100.0;
constexpr double kPi = 3.141592653589793;
constexpr double kNote = 0.6;  // the time of the syllable under test

// The render of a score that sings "ah" at 0.2 s and `syllable` at kNote.
std::vector<std::int16_t> sung(const testsupport::TempDir& dir, const std::string& syllable) {
  const std::string score = dir.file("c.score"), wav = dir.file("c.wav");
  testsupport::write_file(score, "length 1.2\nN 0 D3\nFM 0 0\nlyrics 0.2 [AA1] " + std::to_string(kNote) + " " +
                                     syllable + "\n");
  const char* argv[] = {"sing", score.c_str(), wav.c_str()};
  EXPECT_EQ(run(3, argv), 0);
  return testsupport::read_samples(wav);
}

// The level in dB (re full scale) of the samples from `from` to `to` s.
double level(const std::vector<std::int16_t>& s, double from, double to) {
  double sum = 0;
  const auto a = std::size_t(from * kRate), b = std::size_t(to * kRate);
  for (std::size_t i = a; i < b; ++i) sum += double(s[i]) * s[i];
  return 10 * std::log10(sum / double(b - a) / (32768.0 * 32768.0) + 1e-30);
}

// The spectral centroid in Hz of the samples from `from` to `to` s
// (Hann window, a plain transform every 50 Hz up to 10 kHz).
double centroid(const std::vector<std::int16_t>& s, double from, double to) {
  const auto a = std::size_t(from * kRate), n = std::size_t((to - from) * kRate);
  double weighted = 0, total = 0;
  for (double f = 50; f <= 10000; f += 50) {
    double re = 0, im = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(n));
      re += w * s[a + i] * std::cos(2 * kPi * f * double(i) / kRate);
      im -= w * s[a + i] * std::sin(2 * kPi * f * double(i) / kRate);
    }
    const double power = re * re + im * im;
    weighted += f * power;
    total += power;
  }
  return weighted / total;
}

trackmake::Phoneme table(const char* name) { return *trackmake::phoneme(name); }

TEST(Consonants, EveryPlosiveBurstsAfterAClosureGap) {
  testsupport::TempDir dir;
  for (const char* name : {"P", "T", "K", "B", "D", "G"}) {
    const trackmake::Phoneme p = table(name);
    const auto s = sung(dir, std::string("[") + name + ".AA1]");
    const double burst = kNote - p.release;
    const double closure = level(s, burst - 0.6 * p.duration, burst - 0.2 * p.duration);
    const double vowel = level(s, 0.3, 0.4);
    const double released = level(s, burst, burst + 0.008);
    // A voiced closure keeps a voice bar; a voiceless one is silent.
    EXPECT_LT(closure, vowel - (p.voiced ? 15.0 : 40.0)) << name;
    EXPECT_GT(released, closure + 10.0) << name;
  }
}

TEST(Consonants, FricationLiesHighestForSThenShThenF) {
  testsupport::TempDir dir;
  double centroids[3];
  int i = 0;
  for (const char* name : {"S", "SH", "F"}) {
    const double d = table(name).duration;
    const auto s = sung(dir, std::string("[") + name + ".AA1]");
    centroids[i++] = centroid(s, kNote - d + 0.02, kNote - 0.02);
  }
  EXPECT_GT(centroids[0], centroids[1] + 500) << "s " << centroids[0] << ", sh " << centroids[1];
  EXPECT_GT(centroids[1], centroids[2] + 300) << "sh " << centroids[1] << ", f " << centroids[2];
}

TEST(Consonants, ANasalMurmurIsWeakerThanItsVowel) {
  testsupport::TempDir dir;
  for (const char* name : {"M", "N", "NG"}) {
    const double d = table(name).duration;
    const auto s = sung(dir, std::string("[") + name + ".AA1]");
    const double murmur = level(s, kNote - 0.75 * d, kNote - 0.25 * d);
    EXPECT_LT(murmur, level(s, kNote + 0.1, kNote + 0.3) - 6.0) << name;
    EXPECT_GT(murmur, level(s, 0.3, 0.4) - 30.0) << name << ": a murmur, not silence";
  }
}

// Noise consonants one after another ("ts", "ks", "bs") and vowels that
// follow vowels: where the resonances moved or stepped while they rang,
// the render jumped far beyond full scale and wrapped. A word sings under
// -1 dBFS, in every voice.
TEST(Consonants, ClustersAndVowelsInARowStayWithinFullScale) {
  testsupport::TempDir dir;
  const std::string score = dir.file("w.score"), wav = dir.file("w.wav");
  for (const char* voice : {"male D3", "female C4", "child G4"}) {
    const std::string type(voice, std::string_view(voice).find(' '));
    for (const char* word : {"nexus", "sightsee", "absorb", "vaccinated", "naive", "jazz"}) {
      testsupport::write_file(score, "length 1.2\nvoice " + type + "\nN 0 " + std::string(voice + type.size() + 1) +
                                         "\nlyrics 0.3 " + word + "\n");
      const char* argv[] = {"sing", "-q", score.c_str(), wav.c_str()};
      ASSERT_EQ(run(4, argv), 0);
      int peak = 0;
      for (const std::int16_t v : testsupport::read_samples(wav)) peak = std::max(peak, std::abs(int(v)));
      EXPECT_LT(peak, 29204) << word << ", " << voice;  // -1 dBFS
    }
  }
}

}  // namespace
}  // namespace sing
