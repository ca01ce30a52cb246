// The generator's three builds, trackmake and sing under the faults of a
// real machine.

#include <gtest/gtest.h>

#include "synth/tracks.h"
#include "tests/badinput/runner.h"
#include "tests/faults/runner.h"

namespace faults {
namespace {

using badinput::floats;

// Builds one file of 1000 equal values for each track extension, all named after the tag, so a run
// has a complete set of inputs.
std::vector<File> project(const std::string& tag) {
  std::vector<File> files;
  for (const std::string& ext : synth::track_extensions()) {
    // The cases are tested in order, so "N" and "ZM" are settled before the first letter is looked
    // at. Other names not starting with Z get 0, Z names ending in R get 0.9, and the remaining Z
    // names, such as "Z5F", get 500. The extension must not be empty, since its first character is
    // read.
    const float v = ext == "N" ? 69.0f : ext == "ZM" ? 1.0f : ext[0] != 'Z' ? 0.0f : ext.back() == 'R' ? 0.9f : 500.0f;
    files.push_back(plain(tag + "." + ext, floats(std::vector<float>(1000, v))));
  }
  return files;
}

std::vector<std::string> tracks_of(const std::string& tag) {
  std::vector<std::string> names;
  for (const std::string& ext : synth::track_extensions()) names.push_back(tag + "." + ext);
  return names;
}

// The three builds share this table and differ only in program name and banner. Rows that begin
// with `pass` expect the fault after the first progress line; the memory and same-file rows expect
// a refusal before it.
Program larynth(const std::string& name, const std::string& banner) {
  const std::vector<std::string> base = {"p"};
  const std::string pass = "   0.000 s\n";
  std::vector<Row> rows = killed(base);
  rows.insert(rows.end(), {
      read_error("p.A", 100, base, 8, pass + "Cannot read track file 'p.A'\n"),
      read_error("p.Z5F", 0, base, 8, pass + "Cannot read track file 'p.Z5F'\n"),
      full_disk(base, 4, pass + "Cannot write output file 'p.WAV'\n"),
      closed_pipe(base, 4, Outputs::kAsBefore),
      // Its workers and sample blocks do not fit in a megabyte.
      memory_cap(1 << 20, base, {}, 9, "Not enough memory for the track buffers\n"),
      // The output's name comes from the tag, so only a link makes it a track.
      same_file(base, {hardlink("p.WAV", "p.N")}, 7, "Output file 'p.WAV' is the track file 'p.N'\n"),
      same_file(base, {symlink("p.WAV", "p.Z5F")}, 7, "Output file 'p.WAV' is the track file 'p.Z5F'\n"),
      two_writers(base, {"p", "-6"}),
  });
  return {name, banner, project("p"), {"p.WAV"}, rows};
}

TEST(Faults, Larynth) { run_table(larynth("larynth", "larynth - Voice tone generator 2.0\n\n")); }
TEST(Faults, LarynthFine) { run_table(larynth("larynth_fine", "larynth - Voice tone generator 2.0\n\n")); }
TEST(Faults, LarynthAir) { run_table(larynth("larynth_air", "larynth_air - Modified voice tone generator 2.0\n\n")); }

const std::string kScore = "length 0.01\nN 0 57 0.01 69\n";

// A score of two million breakpoints, far more than a few megabytes hold.
std::string many_breakpoints() {
  // The shift binds before the comparison, so t runs from 0 to 2097151. Each pair takes up to 11
  // bytes, about 22 MB in all, against the 4 MiB cap in the row that uses it.
  std::string score = "length 0.01\nN";
  for (int t = 0; t < 2 << 20; ++t) score.append(" ").append(std::to_string(t)).append(" 57");
  return score.append("\n");
}

TEST(Faults, Trackmake) {
  const std::vector<std::string> base = {"s.score", "song"};
  std::vector<Row> rows = killed(base);
  // In the first same-file row the score itself is called song.N, so the tag "song" alone makes a
  // track collide with it. The other two need a link, because s.score is no track name.
  rows.insert(rows.end(), {
      read_error("s.score", 5, base, 2, "Cannot read score file 's.score'\n"),
      full_disk(base, 4, "Cannot write track file 'song.N'\n"),
      closed_pipe(base, 4, Outputs::kWhole),
      memory_cap(1 << 22, base, {plain("s.score", many_breakpoints())}, 7, "Out of memory while reading the score\n"),
      same_file({"song.N", "song"}, {plain("song.N", kScore)}, 8, "Track file 'song.N' is the score file 'song.N'\n"),
      same_file(base, {hardlink("song.A", "s.score")}, 8, "Track file 'song.A' is the score file 's.score'\n"),
      same_file(base, {symlink("song.Z5F", "s.score")}, 8, "Track file 'song.Z5F' is the score file 's.score'\n"),
      two_writers(base, {"s.score", "song", "22050"}),
  });
  run_table({"trackmake", "", {plain("s.score", kScore)}, tracks_of("song"), rows});
}

TEST(Faults, Sing) {
  if (!built("sing")) GTEST_SKIP() << "sing is not built";
  const std::vector<std::string> base = {"s.score", "out.wav"};
  std::vector<Row> rows = killed(base);
  rows.push_back(two_writers(base, {"s.score", "out.wav", "22050"}));
  // The WAV on a closed standard output: the refusal and its reason go to
  // standard error, for a score of one part and one whose lyrics' noise is
  // a second part summed at the end.
  for (const char* score : {"s.score", "words.score"}) {
    Row piped = closed_pipe({score, "-"}, 4, Outputs::kAsBefore);
    piped.files = {plain("words.score", "length 1\nN 0 A3\nlyrics 0.2 sea\n")};
    piped.err = "Cannot write output file '-': Broken pipe\n";
    rows.push_back(piped);
  }
  run_table({"sing", "", {plain("s.score", kScore)}, {"out.wav"}, rows});
}

}  // namespace
}  // namespace faults
