// The generator's three builds share one table: a project of 17 ten-value
// tracks, refused or run under every kind of bad track, output and number.

#include <gtest/gtest.h>

#include "synth/tracks.h"
#include "tests/badinput/runner.h"

namespace badinput {
namespace {

const std::string kDone = "   0.000 s\n10 samples (   0.000 s)\n";

std::vector<File> project() {
  std::vector<File> files;
  for (const std::string& ext : synth::track_extensions()) {
    const float v = ext == "N" ? 69.0f : ext == "ZM" ? 1.0f : ext[0] != 'Z' ? 0.0f : ext.back() == 'R' ? 0.9f : 500.0f;
    files.push_back(plain("p." + ext, floats(std::vector<float>(10, v))));
  }
  return files;
}

std::vector<Row> rows(const std::string& name) {
  const std::vector<std::string> base = {"p", "0", "44100"};
  const std::string rate = "Bad sample rate '%': it must lie above 0 and below 1073741824 Hz\n";
  const auto bad_rate = [&](const std::string& v) {
    std::string m = rate;
    return Row{with(base, 2, v), {}, 5, m.replace(m.find('%'), 1, v), true};
  };
  const std::string ten = floats(std::vector<float>(10, 0.0f));
  return {
      {{}, {}, 1, "Use: " + name + " <projecttag> [leveladj] [samplerate]\n", true},
      {base, {}, 0, kDone, false},
      // Tracks: the first and the last of the load order, missing or a
      // folder; empty or cut inside a value.
      {base, {missing("p.N")}, 2, "Cannot open track file 'p.N'\n", true},
      {base, {missing("p.Z3F")}, 2, "Cannot open track file 'p.Z3F'\n", true},
      {base, {missing("p.LF")}, 2, "Cannot open track file 'p.LF'\n", true},
      {base, {missing("p.Z5F")}, 2, "Cannot open track file 'p.Z5F'\n", true},
      {base, {folder("p.N")}, 2, "Cannot open track file 'p.N'\n", true},
      {base, {folder("p.E")}, 2, "Cannot open track file 'p.E'\n", true},
      {base, {folder("p.LF")}, 2, "Cannot open track file 'p.LF'\n", true},
      {base, {folder("p.Z3F")}, 2, "Cannot open track file 'p.Z3F'\n", true},
      {{"nowhere/p"}, {}, 2, "Cannot open track file 'nowhere/p.N'\n", true},
      // A name longer than the file system takes is one that cannot be
      // opened.
      {{std::string(300, 'x')}, {}, 2, "Cannot open track file '" + std::string(300, 'x') + ".N'\n", true},
      {base, {plain("p.N", "")}, 0, "   0.000 s\n0 samples (   0.000 s)\n", false},
      {base, {plain("p.A", "")}, 0, "   0.000 s\n0 samples (   0.000 s)\n", false},
      {base, {plain("p.N", ten + "\x01")}, 0, kDone, false},
      {base, {plain("p.Z3F", ten.substr(0, 37))}, 0, "   0.000 s\n9 samples (   0.000 s)\n", false},
      // Output.
      {base, {folder("p.WAV")}, 3, "Cannot open output file 'p.WAV'\n", false},
      {base, {link("p.WAV", "p.N")}, 7, "Output file 'p.WAV' is the track file 'p.N'\n", true},
      {base, {link("p.WAV", "p.Z5F")}, 7, "Output file 'p.WAV' is the track file 'p.Z5F'\n", true},
      {base, {link("p.WAV", "/dev/full")}, 4, "   0.000 s\nCannot write output file 'p.WAV'\n", false},
      // The level adjustment keeps 0 dB when it holds no number; any number
      // is a gain, at worst one that silences every sample.
      {with(base, 1, ""), {}, 0, kDone, false},
      {with(base, 1, "abc"), {}, 0, kDone, false},
      {with(base, 1, "1e400"), {}, 0, kDone, false},
      {with(base, 1, "-5"), {}, 0, kDone, false},
      {with(base, 1, "nan"), {}, 0, kDone, false},
      {with(base, 1, "inf"), {}, 0, kDone, false},
      // The sample rate keeps 44100 when it holds no number.
      {with(base, 2, ""), {}, 0, kDone, false},
      {with(base, 2, "abc"), {}, 0, kDone, false},
      bad_rate("1e400"),
      bad_rate("1e300"),
      bad_rate("-5"),
      bad_rate("-44100"),
      bad_rate("0"),
      bad_rate("-0"),
      bad_rate("nan"),
      bad_rate("inf"),
      bad_rate("1073741824"),
      // The highest rate there is.
      {with(base, 2, "1073741823.9"), {}, 0, kDone, false},
  };
}

Program larynth(const std::string& name, const std::string& banner) {
  return {name, banner, project(), "p.WAV", rows(name)};
}

TEST(BadInput, Larynth) {
  run_table(larynth("larynth", "larynth - Voice tone generator 2.0\n\n"));
}

TEST(BadInput, LarynthFine) {
  // The fine build has the banner and usage text of larynth.
  Program p = larynth("larynth_fine", "larynth - Voice tone generator 2.0\n\n");
  p.rows[0].out = "Use: larynth <projecttag> [leveladj] [samplerate]\n";
  run_table(p);
}

TEST(BadInput, LarynthAir) {
  run_table(larynth("larynth_air", "larynth_air - Modified voice tone generator 2.0\n\n"));
}

}  // namespace
}  // namespace badinput
