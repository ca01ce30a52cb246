// wavmix beyond 16-bit PCM WAV of one kind: files that sox and ffmpeg made
// (wavutil/tests/data), mono with stereo, several rates, 24-bit and float
// outputs, and damaged files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/report.h"
#include "common/wav_reader.h"
#include "tests/support/run.h"
#include "wavutil/tests/fixture.h"
#include "wavutil/tests/loudness.h"
#include "wavutil/wavmix.h"

namespace {

using testsupport::read_file;
using testsupport::write_file;

const std::filesystem::path kData = WAVMIX_TEST_DATA;

// What a written WAV file holds: its fmt fields and its samples, as whole
// numbers for PCM and as they are for float.
struct Decoded {
  unsigned tag = 0, channels = 0, rate = 0, bits = 0;
  std::string data;  // the data chunk's bytes
  std::vector<double> samples;
};

Decoded decode(const std::filesystem::path& path) {
  Decoded d;
  files::InFile f = files::open_input(path.string());
  if (!f) return d;
  const wav::Walked w = wav::walk_chunks(f.get());
  if (w.shape != wav::Shape::kChain) return d;
  const std::uint8_t* fmt = w.chunks.fmt.data();
  d.tag = wav::get_le16(fmt);
  if (d.tag == 0xFFFE) d.tag = wav::get_le16(fmt + 24);
  d.channels = wav::get_le16(fmt + 2);
  d.rate = wav::get_le32(fmt + 4);
  d.bits = wav::get_le16(fmt + 14);
  d.data = read_file(path).substr(std::size_t(w.chunks.data_offset), std::size_t(w.chunks.data_bytes));
  const std::size_t bytes = d.bits / 8;
  for (std::size_t at = 0; at + bytes <= d.data.size(); at += bytes) {
    std::uint32_t u = 0;
    for (std::size_t k = 0; k < bytes; ++k) u |= std::uint32_t(std::uint8_t(d.data[at + k])) << (8 * k);
    if (d.tag == 3) {
      float v;
      std::memcpy(&v, &u, sizeof v);
      d.samples.push_back(v);
    } else {
      const unsigned shift = 32 - d.bits;
      d.samples.push_back(double(std::int32_t(u << shift) >> shift));
    }
  }
  return d;
}

testsupport::Result wavmix(const std::vector<std::string>& args, const std::filesystem::path& dir) {
  return testsupport::run(testsupport::program("wavmix"), args, dir);
}

// Ten silent 16-bit mono frames at 8 kHz: the second input a mix needs.
std::string silence() { return fixture::wav_of(1, std::vector<std::int16_t>(10, 0), 8000); }

TEST(WavmixStudio, EveryFormatReadGivesItsSamples) {
  const Decoded reference = decode(kData / "sine24.wav");
  ASSERT_EQ(reference.samples.size(), 2000u);
  struct Case {
    const char* file;
    double within;  // in 24-bit units: 0 where the file holds the 24-bit samples
  } cases[] = {
      {"sine24.wav", 0},  {"sine24.aiff", 0}, {"sine24.flac", 0}, {"float32.wav", 0},
      {"float64.wav", 0}, {"s32.wav", 0},     {"s16.aiff", 256},  {"u8.wav", 65536},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    write_file(dir.file("silence.wav"), silence());
    const testsupport::Result r =
        wavmix({"--bits", "24", "-g", "0", "out.wav", (kData / c.file).string(), "silence.wav"}, dir.path());
    EXPECT_EQ(r.status, 0) << c.file << ": " << r.out;
    EXPECT_EQ(r.out, "Clipped samples: 0\n") << c.file;
    const Decoded out = decode(dir.file("out.wav"));
    EXPECT_EQ(out.tag, 1u) << c.file;
    EXPECT_EQ(out.bits, 24u) << c.file;
    EXPECT_EQ(out.channels, 1u) << c.file;
    EXPECT_EQ(out.rate, 8000u) << c.file;
    ASSERT_EQ(out.samples.size(), reference.samples.size()) << c.file;
    if (c.within == 0) {
      EXPECT_EQ(out.data, reference.data) << c.file;
      continue;
    }
    double worst = 0;
    for (std::size_t i = 0; i < out.samples.size(); ++i)
      worst = std::max(worst, std::abs(out.samples[i] - reference.samples[i]));
    EXPECT_LE(worst, c.within) << c.file;
  }
}

TEST(WavmixStudio, AskingForTheDefaultsKeepsTheExactMix) {
  testsupport::TempDir dir;
  write_file(dir.file("a.wav"), fixture::wav_of(2, {1000, -2000, 3000, 7}, 48000));
  write_file(dir.file("b.wav"), fixture::wav_of(2, {5, 5}, 48000));
  ASSERT_EQ(wavmix({"plain.wav", "a.wav", "b.wav"}, dir.path()).status, 0);
  ASSERT_EQ(wavmix({"--bits", "16", "--rate", "48000", "asked.wav", "a.wav", "b.wav"}, dir.path()).status, 0);
  EXPECT_EQ(read_file(dir.file("asked.wav")), read_file(dir.file("plain.wav")));
}

TEST(WavmixStudio, MonoIsCentredInStereoAtEqualPower) {
  testsupport::TempDir dir;
  const std::vector<std::int16_t> mono = {10000, -20000, 0, 3000, 99};
  const std::vector<std::int16_t> stereo = {0, 0, 100, -100, 0, 0};
  write_file(dir.file("mono.wav"), fixture::wav_of(1, mono, 44100));
  write_file(dir.file("stereo.wav"), fixture::wav_of(2, stereo, 44100));
  const testsupport::Result r = wavmix({"-g", "0", "out.wav", "mono.wav", "stereo.wav"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  const Decoded out = decode(dir.file("out.wav"));
  EXPECT_EQ(out.channels, 2u);
  EXPECT_EQ(out.bits, 16u);
  ASSERT_EQ(out.samples.size(), 2 * mono.size());
  for (std::size_t f = 0; f < mono.size(); ++f) {
    const double centred = mono[f] / std::numbers::sqrt2;
    const double l = f < 3 ? stereo[2 * f] : 0, rr = f < 3 ? stereo[2 * f + 1] : 0;
    EXPECT_EQ(out.samples[2 * f], std::round(centred + l)) << f;
    EXPECT_EQ(out.samples[2 * f + 1], std::round(centred + rr)) << f;
  }
  // Alone, the centred mono input carries the power it has in mono.
  write_file(dir.file("quiet.wav"), fixture::wav_of(2, {0, 0}, 44100));
  ASSERT_EQ(wavmix({"-g", "0", "alone.wav", "mono.wav", "quiet.wav"}, dir.path()).status, 0);
  const Decoded alone = decode(dir.file("alone.wav"));
  ASSERT_EQ(alone.samples.size(), 2 * mono.size());
  double mono_power = 0, stereo_power = 0;
  for (std::size_t f = 0; f < mono.size(); ++f) {
    mono_power += double(mono[f]) * mono[f];
    stereo_power += alone.samples[2 * f] * alone.samples[2 * f] + alone.samples[2 * f + 1] * alone.samples[2 * f + 1];
  }
  EXPECT_NEAR(stereo_power / mono_power, 1.0, 1e-4);
}

// `frames` frames of a sine of `hz` at `amplitude` and `rate` Hz.
std::vector<std::int16_t> sine(std::size_t frames, double hz, double amplitude, std::uint32_t rate) {
  std::vector<std::int16_t> s(frames);
  for (std::size_t i = 0; i < frames; ++i)
    s[i] = std::int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
  return s;
}

// The level in dB of a sine of `amplitude` against the RMS of `samples`
// from `from` to `to`, and the number of its rising zero crossings there.
struct Heard {
  double level_db;
  int rising;
};

Heard hear(const std::vector<double>& samples, std::size_t from, std::size_t to, double amplitude) {
  double power = 0;
  int rising = 0;
  for (std::size_t i = from; i < to; ++i) {
    power += samples[i] * samples[i];
    if (samples[i - 1] < 0 && samples[i] >= 0) ++rising;
  }
  return {10 * std::log10(power / double(to - from) / (amplitude * amplitude / 2)), rising};
}

TEST(WavmixStudio, RatesAreConvertedToTheFirstInputsOrTheAskedOne) {
  struct Case {
    std::vector<std::string> options;
    std::uint32_t first_rate, second_rate, out_rate;
  } cases[] = {
      {{}, 48000, 44100, 48000},
      {{}, 44100, 48000, 44100},
      {{"--rate", "32000"}, 48000, 44100, 32000},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    // A short silent first input sets the rate; the second, a 1 kHz sine of
    // 0.3 s, sets the length.
    const std::size_t frames = c.second_rate * 3 / 10;
    write_file(dir.file("first.wav"), fixture::wav_of(1, std::vector<std::int16_t>(100, 0), c.first_rate));
    write_file(dir.file("second.wav"), fixture::wav_of(1, sine(frames, 1000, 10000, c.second_rate), c.second_rate));
    std::vector<std::string> args = c.options;
    for (const char* a : {"-g", "0", "out.wav", "first.wav", "second.wav"}) args.push_back(a);
    const testsupport::Result r = wavmix(args, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Clipped samples: 0\n");
    const Decoded out = decode(dir.file("out.wav"));
    EXPECT_EQ(out.rate, c.out_rate);
    EXPECT_EQ(out.samples.size(), std::size_t(c.out_rate) * 3 / 10) << c.out_rate;
    // The middle tenth of a second: the sine's level and pitch kept.
    const Heard heard = hear(out.samples, c.out_rate / 10, c.out_rate / 5, 10000);
    EXPECT_NEAR(heard.level_db, 0.0, 0.05) << c.out_rate;
    EXPECT_NEAR(heard.rising, 100, 1) << c.out_rate;
  }
}

TEST(WavmixStudio, MixOfRatesAndChannelsReachesItsLoudness) {
  testsupport::TempDir dir;
  // Two seconds of a mono 440 Hz sine at 48 kHz and a stereo 1 kHz one at 44.1 kHz.
  write_file(dir.file("mono.wav"), fixture::wav_of(1, sine(96000, 440, 3000, 48000), 48000));
  std::vector<std::int16_t> stereo;
  for (std::int16_t v : sine(88200, 1000, 2000, 44100)) stereo.insert(stereo.end(), {v, v});
  write_file(dir.file("stereo.wav"), fixture::wav_of(2, stereo, 44100));
  const testsupport::Result r = wavmix({"--loudness", "-20", "out.wav", "mono.wav", "stereo.wav"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("integrated loudness -20.0 LUFS"), std::string::npos) << r.out;
  const Decoded out = decode(dir.file("out.wav"));
  EXPECT_EQ(out.channels, 2u);
  EXPECT_EQ(out.rate, 48000u);
  const std::vector<std::int16_t> written = testsupport::read_samples(dir.file("out.wav"));
  EXPECT_NEAR(loudness::measure(written, 2, 48000).integrated_lufs, -20.0, 0.1);
}

TEST(WavmixStudio, FloatNeverClipsAndNamesItsPeak) {
  const Decoded reference = decode(kData / "sine24.wav");
  double reference_peak = 0;
  for (double s : reference.samples) reference_peak = std::max(reference_peak, std::abs(s) / 8388608.0);
  struct Case {
    std::vector<std::string> options;
    double peak;  // of the values written, 1.0 being full scale
  } cases[] = {
      {{"-g", "12"}, 2 * reference_peak * std::pow(10.0, 12.0 / 20)},
      {{}, std::pow(10.0, -1.0 / 20)},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    std::vector<std::string> args = c.options;
    for (const std::string& a : {std::string("--bits"), std::string("float"), std::string("out.wav"),
                                 (kData / "sine24.wav").string(), (kData / "sine24.flac").string()})
      args.push_back(a);
    const testsupport::Result r = wavmix(args, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    const Decoded out = decode(dir.file("out.wav"));
    EXPECT_EQ(out.tag, 3u);
    EXPECT_EQ(out.bits, 32u);
    ASSERT_EQ(out.samples.size(), reference.samples.size());
    double peak = 0;
    for (std::size_t i = 0; i < out.samples.size(); ++i) peak = std::max(peak, std::abs(out.samples[i]));
    EXPECT_NEAR(peak, c.peak, 1e-6);
    // Each value is twice the input's, scaled alike: nothing held at full scale.
    const double scale = out.samples[1] / reference.samples[1];
    for (std::size_t i = 0; i < out.samples.size(); ++i)
      EXPECT_NEAR(out.samples[i], reference.samples[i] * scale, 1e-6) << i;
    const double gain_db = 20 * std::log10(scale * 8388608.0 / 2);
    EXPECT_EQ(r.out, report::format("Applied gain: %.2f dB; peak %.2f dBFS\n", gain_db, 20 * std::log10(peak)));
  }
}

TEST(WavmixStudio, TwentyFourBitsPeakAndClip) {
  testsupport::TempDir dir;
  const std::string sine24 = (kData / "sine24.wav").string();
  ASSERT_EQ(wavmix({"--bits", "24", "peak.wav", sine24, sine24}, dir.path()).status, 0);
  double peak = 0;
  for (double s : decode(dir.file("peak.wav")).samples) peak = std::max(peak, std::abs(s));
  EXPECT_EQ(peak, 7476354.0);  // -1 dBFS of 8388607

  const testsupport::Result r = wavmix({"--bits", "24", "-g", "6", "loud.wav", sine24, sine24}, dir.path());
  EXPECT_EQ(r.status, 0);
  std::size_t at_full_scale = 0;
  for (double s : decode(dir.file("loud.wav")).samples) at_full_scale += s == 8388607.0 || s == -8388608.0;
  EXPECT_GT(at_full_scale, 0u);
  EXPECT_EQ(r.out, report::format("Clipped samples: %zu\n", at_full_scale));
}

TEST(WavmixStudio, DamagedFilesAreRefusedAndNothingIsWritten) {
  const std::string wav24 = read_file(kData / "sine24.wav");
  const std::string aiff = read_file(kData / "sine24.aiff");
  const std::string flac = read_file(kData / "sine24.flac");
  std::string ssnd_too_long = aiff;
  const std::size_t ssnd = aiff.find("SSND");
  ssnd_too_long.replace(ssnd + 4, 4, std::string("\0\x01\x86\x9f", 4));  // 99999, big-endian
  std::string frames_too_many = flac;
  frames_too_many.replace(22, 4, std::string("\0\0\x0b\xb8", 4));  // STREAMINFO's total: 3000, not 2000
  std::string not_a_number = read_file(kData / "float32.wav");
  not_a_number.replace(not_a_number.find("data") + 8 + 4 * 10, 4, std::string("\0\0\xc0\x7f", 4));  // NaN
  std::string fmt_too_long = wav24;
  fmt_too_long.replace(16, 4, std::string("\x28\x23\0\0", 4));  // 9000
  // The fmt chunk's figures: the rate at byte 24, the sample size at 34.
  const auto with_fmt = [&](std::size_t at, std::size_t n) { return wav24.substr(0, at) + std::string(n, '\0') + wav24.substr(at + n); };
  struct Case {
    const char* what;
    std::string bytes;
    int status;
    std::string out;  // after "Input file 'bad' " or "Cannot read input file 'bad'"
  } cases[] = {
      {"24-bit WAV cut short", wav24.substr(0, 3000), 4, "Input file 'bad' is damaged: RIFF : 6072 (should be 2992)"},
      {"AIFF cut short", aiff.substr(0, 3000), 4, "Input file 'bad' is damaged: FORM : 6080 (should be 2992)"},
      {"AIFF sound chunk too long", ssnd_too_long, 4, "Input file 'bad' is damaged: SSND : 99999 (should be 6008)"},
      {"WAV fmt chunk too long", fmt_too_long, 4,
       "Input file 'bad' cannot be read as WAV, AIFF or FLAC: Error in WAV file. No 'data' chunk marker"},
      {"WAV of 0 Hz", with_fmt(24, 4), 4, "Input file 'bad' has a sample rate of 0 Hz, outside 1 to 536870911 Hz"},
      {"WAV of 0-bit samples", with_fmt(34, 2), 4,
       "Input file 'bad' holds 0-bit samples; this program reads 8-, 16-, 24- or 32-bit PCM or 32- or 64-bit float"},
      {"FLAC cut short", flac.substr(0, 1200), 12, "Cannot read input file 'bad': flac decoder lost sync"},
      {"FLAC frames damaged", flac.substr(0, 1500) + std::string(200, '\0') + flac.substr(1700), 12,
       "Cannot read input file 'bad': flac decoder lost sync"},
      {"FLAC announcing more frames", frames_too_many, 12, "Cannot read input file 'bad': it ends after 2000 of its 3000 frames"},
      {"float sample not a number", not_a_number, 12,
       "Cannot read input file 'bad': frame 10 holds the sample nan, not a number within 1e+06 times full scale"},
      // A Sun AU file, which libsndfile reads but the suite does not take:
      // 16-bit mono at 8000 Hz, its header 24 bytes big-endian, 20 samples.
      {"AU file", std::string(".snd\0\0\0\x18\0\0\0\x28\0\0\0\x03\0\0\x1f\x40\0\0\0\x01", 24) + std::string(40, '\0'), 4,
       "Input file 'bad' is in the format AU (Sun/NeXT); this program reads WAV, AIFF or FLAC: convert it first, as "
       "with ffmpeg -i 'bad' 'bad.wav'"},
      {"not audio", std::string(100, 'x'), 4,
       "Input file 'bad' cannot be read as WAV, AIFF or FLAC: Format not recognised"},
  };
  for (const Case& c : cases) {
    // Refused while measuring the peak, and while writing under a fixed gain.
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-g", "0"}}) {
      testsupport::TempDir dir;
      write_file(dir.file("bad"), c.bytes);
      write_file(dir.file("out.wav"), "earlier");
      std::vector<std::string> args = options;
      for (const char* a : {"--bits", "24", "out.wav", "bad"}) args.push_back(a);
      args.push_back((kData / "sine24.wav").string());
      const testsupport::Result r = wavmix(args, dir.path());
      EXPECT_EQ(r.status, c.status) << c.what;
      EXPECT_EQ(r.out, c.out + "\n") << c.what;
      EXPECT_EQ(read_file(dir.file("out.wav")), "earlier") << c.what;
      std::size_t entries = 0;
      for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
      EXPECT_EQ(entries, 2u) << c.what << ": a temporary was left";
    }
  }
}


// A FLAC file whose seek table points amiss reads to its end once, but its
// decoder cannot seek back for the second pass: refused as a failed read,
// the earlier output kept. Under a fixed gain one pass reads it whole.
TEST(WavmixStudio, FlacThatCannotSeekBackIsRefusedAfterTheMeasuringPass) {
  std::string flac = read_file(kData / "sine24.flac");
  flac[61] = '\x3b';  // the low byte of the seek point's offset
  for (const char* bits : {"16", "24"}) {
    testsupport::TempDir dir;
    write_file(dir.file("bad.flac"), flac);
    write_file(dir.file("out.wav"), "earlier");
    const testsupport::Result r = wavmix({"--bits", bits, "out.wav", "bad.flac", "bad.flac"}, dir.path());
    EXPECT_EQ(r.status, 12) << bits;
    EXPECT_EQ(r.out, "Cannot read input file 'bad.flac': Internal psf_fseek() failed\n") << bits;
    EXPECT_EQ(read_file(dir.file("out.wav")), "earlier") << bits;
  }
  testsupport::TempDir dir;
  write_file(dir.file("bad.flac"), flac);
  EXPECT_EQ(wavmix({"-g", "0", "out.wav", "bad.flac", "bad.flac"}, dir.path()).status, 0);
}

}  // namespace
