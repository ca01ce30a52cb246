// The singer's defaults as a listener hears them: one table of renders, each
// held to the property it stands for, measured on the rendered sound.
//
// - centred: the mean pitch over whole modulator cycles (the centroid of the
//   power spectrum around the fundamental, Hann window over exactly 11
//   cycles of the 5.5 Hz modulator) lies within 3 cents of the note;
// - even: the rms of the steady middle of each note of a sweep over a
//   voice's range differs by at most 2 dB from the note a semitone below,
//   and the ten vowels of a voice at one note lie within 8 dB;
// - whole: no sample wraps (a wrapped sample would stand about 65536 from
//   its neighbour), and the first and last half millisecond stay below
//   -60 dBFS;
// - smooth: the energy above 5 kHz in any 512 samples across a change
//   written as 1 sample or 1 ms lies within 6 dB of the steady parts';
// - breath: the breath noise (the difference of a render with breath and
//   one without, whose pulse and random draws are the same) stands to the
//   voice within 2 dB of one balance at 22050, 44100 and 96000 Hz, and
//   within 1 dB at a level 20 dB lower;
// - literal: a score with a literal line gives the bytes it always gave.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "common/report.h"
#include "synth/sing/sing.h"
#include "synth/trackmake/vowels.h"
#include "synth/trackmake/voice_response.h"
#include "tests/support/run.h"

namespace sing {
namespace {

constexpr double kPi = 3.141592653589793;

struct Sound {
  std::vector<std::int16_t> samples;
  double rate;
  double seconds(double t) const { return t * rate; }
};

Sound render(const testsupport::TempDir& dir, const std::string& score, const char* option, double rate) {
  testsupport::write_file(dir.file("r.score"), score);
  const std::string path = dir.file("r.score"), wav = dir.file("r.wav"), srate = report::format("%g", rate);
  std::vector<const char*> argv{"sing"};
  if (option != nullptr) argv.push_back(option);
  for (const std::string* a : {&path, &wav, &srate}) argv.push_back(a->c_str());
  EXPECT_EQ(run(int(argv.size()), argv.data()), 0) << score;
  return Sound{testsupport::read_samples(wav), rate};
}

double rms(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(to - from));
}

double db(double ratio) { return 20 * std::log10(ratio); }

// rms in dB of full scale over [from, to) seconds.
double level(const Sound& s, double from, double to) {
  return db(rms(s.samples, std::size_t(s.seconds(from)), std::size_t(s.seconds(to))) / 32767);
}

void expect_whole(const Sound& s, const std::string& what) {
  const std::size_t edge = std::size_t(s.seconds(0.0005));
  const double quiet = 32767 * std::pow(10.0, -60.0 / 20);
  ASSERT_GT(s.samples.size(), 2 * edge);
  for (std::size_t i = 0; i < edge; ++i) {
    ASSERT_LT(std::abs(s.samples[i]), quiet) << what << ": sample " << i << " of the fade in";
    const std::size_t j = s.samples.size() - 1 - i;
    ASSERT_LT(std::abs(s.samples[j]), quiet) << what << ": sample " << j << " of the fade out";
  }
  for (std::size_t i = 1; i < s.samples.size(); ++i) {
    ASSERT_LT(std::abs(int(s.samples[i]) - int(s.samples[i - 1])), 32768) << what << ": wraps at sample " << i;
  }
}

// The voices' ranges, as note numbers.
struct Voice {
  const char* name;
  int lowest, highest;
};
constexpr Voice kVoices[] = {{"male", 40, 69}, {"female", 53, 84}, {"child", 57, 86}};

// A sweep over the voice's range, each note `hold` seconds, written as
// steps of 1 ms.
std::string sweep(const Voice& voice, std::size_t vowel, double hold, const std::string& more = "") {
  std::string n = "N";
  double t = 0;
  for (int note = voice.lowest; note <= voice.highest; ++note, t += hold) {
    n += report::format(" %g %d %g %d", t, note, t + hold - 0.001, note);
  }
  return report::format("length %g\nvoice %s\nvowel 0 %s\n", t, voice.name,
                        std::string(trackmake::kVowelNames[vowel]).c_str()) +
         n + "\n" + more;
}

TEST(Singer, NotesAndVowelsAreEvenAndWhole) {
  testsupport::TempDir dir;
  constexpr double kHold = 0.25;
  for (const Voice& voice : kVoices) {
    const int middle = (voice.lowest + voice.highest) / 2;
    std::vector<double> at_middle;
    for (std::size_t v = 0; v < trackmake::kVowelCount; ++v) {
      const std::string what = std::string(voice.name) + " " + std::string(trackmake::kVowelNames[v]);
      const Sound s = render(dir, sweep(voice, v, kHold), nullptr, 44100);
      expect_whole(s, what);
      double before = 0;
      for (int note = voice.lowest; note <= voice.highest; ++note) {
        const double t = (note - voice.lowest) * kHold;
        const double here = level(s, t + 0.05, t + kHold - 0.03);
        if (note > voice.lowest) {
          EXPECT_NEAR(here, before, 2.0) << what << " at note " << note;
        }
        if (note == middle) at_middle.push_back(here);
        before = here;
      }
    }
    const auto [quietest, loudest] = std::minmax_element(at_middle.begin(), at_middle.end());
    EXPECT_LE(*loudest - *quietest, 8.0) << voice.name << " at note " << middle;
  }
}

TEST(Singer, NoBuildWrapsAtAnyRate) {
  testsupport::TempDir dir;
  struct Build {
    const char* option;
    double rate;
  };
  const Build builds[] = {{nullptr, 22050}, {nullptr, 96000}, {"--fine", 48000},
                          {"--air", 22050}, {"--air", 44100}, {"--air", 96000}};
  for (const Build& b : builds) {
    for (const Voice& voice : kVoices) {
      for (std::size_t v = 0; v < trackmake::kVowelCount; ++v) {
        const std::string what = report::format("%s %s %s at %g Hz", b.option ? b.option : "voiced", voice.name,
                                                std::string(trackmake::kVowelNames[v]).c_str(), b.rate);
        expect_whole(render(dir, sweep(voice, v, 0.1), b.option, b.rate), what);
      }
    }
  }
}

// The mean frequency of the power spectrum of `s` between `low` and `high`
// Hz, over `from` to `to` seconds.
double centroid(const Sound& s, double from, double to, double low, double high) {
  const std::size_t a = std::size_t(s.seconds(from)), n = std::size_t(s.seconds(to)) - a;
  std::size_t size = 1;
  while (size < 2 * n) size *= 2;
  std::vector<std::complex<double>> x(size);
  for (std::size_t i = 0; i < n; ++i) x[i] = (0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(n))) * s.samples[a + i];
  trackmake::fft(x);
  double sum = 0, weighted = 0;
  for (std::size_t k = 0; k < size / 2; ++k) {
    const double f = double(k) * s.rate / double(size);
    if (f < low || f > high) continue;
    sum += std::norm(x[k]);
    weighted += f * std::norm(x[k]);
  }
  return weighted / sum;
}

TEST(Singer, VibratoIsCentredOnTheNote) {
  testsupport::TempDir dir;
  for (const char* option : {static_cast<const char*>(nullptr), "--fine"}) {
    for (double depth : {0.0, 15.0, 50.0, 100.0}) {
      // 2 s are 11 cycles of the modulator at 5.5 Hz; A2 is 110 Hz.
      const Sound s = render(dir, report::format("length 2.2\nN 0 45\nFM 0 %g\n", depth), option, 44100);
      const double heard = centroid(s, 0, 2, 90, 130);
      EXPECT_NEAR(1200 * std::log2(heard / 110.0), 0.0, 3.0) << "FM " << depth;
    }
  }
}

// The energy above 5 kHz of 512 samples at each hop of 256 from `from` to
// `to` seconds, in dB.
std::vector<double> treble(const Sound& s, double from, double to) {
  std::vector<double> out;
  constexpr std::size_t kSize = 512;
  for (std::size_t a = std::size_t(s.seconds(from)); a + kSize <= std::size_t(s.seconds(to)); a += kSize / 2) {
    std::vector<std::complex<double>> x(kSize);
    for (std::size_t i = 0; i < kSize; ++i) x[i] = (0.5 - 0.5 * std::cos(2 * kPi * double(i) / kSize)) * s.samples[a + i];
    trackmake::fft(x);
    double e = 0;
    for (std::size_t k = std::size_t(5000.0 * kSize / s.rate); k < kSize / 2; ++k) e += std::norm(x[k]);
    out.push_back(10 * std::log10(e + 1e-9));
  }
  return out;
}

TEST(Singer, ChangesDoNotClick) {
  testsupport::TempDir dir;
  const char* changes[] = {
      "vowel 0 a 0.5 a 0.50002 i\nN 0 57\n",   // a vowel in one sample
      "vowel 0 a 0.5 a 0.501 i\nN 0 57\n",     // in 1 ms
      "vowel 0 a\nN 0 A3 0.5 A3 0.50002 E4\n",  // a note in one sample
      "vowel 0 a\nN 0 A3 0.5 A3 0.501 E4\nlevel 0 0 0.5 0 0.501 -10\n",
  };
  for (const char* option : {static_cast<const char*>(nullptr), "--air"}) {
    for (const char* change : changes) {
      const Sound s = render(dir, std::string("length 1\n") + change, option, 44100);
      std::vector<double> steady = treble(s, 0.1, 0.4), after = treble(s, 0.6, 0.9);
      steady.insert(steady.end(), after.begin(), after.end());
      const double most = *std::max_element(steady.begin(), steady.end());
      for (double e : treble(s, 0.4, 0.6)) EXPECT_LE(e, most + 6.0) << (option ? option : "") << " " << change;
    }
  }
}

TEST(Singer, BreathKeepsItsBalanceAtEveryRateAndLevel) {
  testsupport::TempDir dir;
  // Noise to voice in dB, of a breath of 60 against none.
  auto balance = [&](double rate, double level_db) {
    const std::string score = report::format("length 1\nvowel 0 a\nN 0 A3\nlevel 0 %g\n", level_db);
    const Sound voice = render(dir, score + "breath 0 0\n", "--air", rate);
    const Sound breathy = render(dir, score + "breath 0 60\n", "--air", rate);
    std::vector<std::int16_t> noise(voice.samples.size());
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::int16_t(breathy.samples[i] - voice.samples[i]);
    const std::size_t a = std::size_t(voice.seconds(0.1)), b = std::size_t(voice.seconds(0.9));
    return db(rms(noise, a, b) / rms(voice.samples, a, b));
  };
  const double reference = balance(44100, 0);
  EXPECT_NEAR(balance(22050, 0), reference, 2.0);
  EXPECT_NEAR(balance(96000, 0), reference, 2.0);
  EXPECT_NEAR(balance(44100, -20), reference, 1.0);
}

// FNV-1a of a file's bytes.
std::uint64_t fnv(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3u;
  return h;
}

TEST(Singer, ALiteralScoreKeepsItsBytes) {
  testsupport::TempDir dir;
  struct Case {
    const char* score;
    const char* option;
    double rate;
    std::uint64_t hash;
  };
  const char* vowels = "literal\nlength 0.3\nvoice female\nN 0 A3 0.1 A3 0.1001 E4\nvowel 0 a 0.15 i\n";
  const char* levels = "literal\nlength 0.3\nN 0 C4\nFM 0 40\nA 0 -10 0.2 -3\nE 0 0.3\n";
  const Case cases[] = {
      {vowels, nullptr, 44100, 0xeb5cc146b0d439b0u}, {vowels, "--air", 48000, 0x81acf5bc7f63e0b9u},
      {vowels, "--fine", 44100, 0x8c65c2ed9a3cc22eu}, {levels, nullptr, 44100, 0x268ecd36dd1a3aabu},
      {levels, "--air", 48000, 0xef47ba34d9aaea43u},  {levels, "--fine", 44100, 0xeca7ee18289ff3b5u},
  };
  for (const Case& c : cases) {
    render(dir, c.score, c.option, c.rate);
    EXPECT_EQ(fnv(testsupport::read_bytes(dir.file("r.wav"))), c.hash) << c.score << (c.option ? c.option : "");
  }
  // trackmake's tracks of the same scores at 22050 Hz, in load order.
  const std::pair<const char*, std::uint64_t> tracks[] = {{vowels, 0x777f1055d156d6c7u}, {levels, 0x8d78b107fbd4a9aeu}};
  for (const auto& [score, hash] : tracks) {
    testsupport::write_file(dir.file("t.score"), score);
    ASSERT_EQ(testsupport::run(testsupport::program("trackmake"), {"t.score", "t", "22050"}, dir.path()).status, 0);
    std::vector<std::uint8_t> all;
    for (const std::string& ext : synth::track_extensions()) {
      const auto bytes = testsupport::read_bytes(dir.file("t." + ext));
      all.insert(all.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(fnv(all), hash) << score;
  }
}

}  // namespace
}  // namespace sing
