#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "synth/trackmake/score.h"
#include "synth/trackmake/singer.h"
#include "synth/trackmake/track_writer.h"
#include "tests/support/run.h"

namespace trackmake {
namespace {

namespace fs = std::filesystem;
using testsupport::read_floats;
using testsupport::run;
using testsupport::TempDir;
using testsupport::write_file;

const std::string kProgram = testsupport::program("trackmake");

std::size_t files_in(const TempDir& dir) {
  return std::size_t(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
}

// A literal score's tracks are its breakpoints and the plain defaults.
TEST(TrackmakeRun, WritesAllSeventeenTracks) {
  TempDir dir;
  write_file(dir.file("s.score"), "literal\nlength 0.0105\nN 0 60 0.005 70\n");
  const auto r = run(kProgram, {"s.score", "song", "1000"}, dir.path());
  EXPECT_EQ(r.status, 0);
  // At 1000 Hz every default formant lies above half the rate.
  std::string warnings;
  for (const char* f : {"1 reaches 730", "2 reaches 1090", "3 reaches 2440", "4 reaches 3400",
                        "5 reaches 4500"}) {
    warnings += std::string("Warning: formant ") + f +
                " Hz, at or above half the sample rate (500 Hz), and folds back\n";
  }
  EXPECT_EQ(r.out, warnings + "song: 17 tracks of 11 samples (0.011 s at 1000 Hz)\n");
  for (const std::string& ext : synth::track_extensions()) {
    EXPECT_EQ(fs::file_size(dir.file("song." + ext)), 44u) << ext;
  }
  const std::vector<float> n = read_floats(dir.file("song.N"));
  for (std::size_t k = 0; k < n.size(); ++k) {
    EXPECT_EQ(n[k], k < 5 ? float(60.0 + 10.0 * (double(k) / 1000.0 / 0.005)) : 70.0f) << k;
  }
  const std::vector<float> level = read_floats(dir.file("song.A"));
  EXPECT_EQ(level[0], float(-12.0 + 20.0 * std::log10(1000.0 / 44100.0) - 0.5 * 3.0));
  EXPECT_EQ(read_floats(dir.file("song.Z1F"))[10], 730.0f);
}

TEST(TrackmakeRun, LongTracksRunOnAcrossBlocks) {
  TempDir dir;
  write_file(dir.file("s.score"), "literal\nlength 100\nZ1F 0 0 100 100000\n");
  const auto r = run(kProgram, {"s.score", "long", "1000"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<float> f = read_floats(dir.file("long.Z1F"));
  ASSERT_EQ(f.size(), 100000u);
  for (std::size_t k = 0; k < f.size(); ++k) ASSERT_EQ(f[k], float(k)) << k;
}

TEST(TrackmakeRun, AFailedRunLeavesTheOldProjectWhole) {
  TempDir dir;
  write_file(dir.file("s.score"), "length 1\n");
  for (const std::string& ext : synth::track_extensions()) {
    if (ext != "Z3F") write_file(dir.file("old." + ext), "old " + ext);
  }
  // The last track but two cannot be written: all others were complete.
  fs::create_symlink("/dev/full", dir.file("old.Z3F"));
  const auto r = run(kProgram, {"s.score", "old"}, dir.path());
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "Cannot write track file 'old.Z3F'\n");
  for (const std::string& ext : synth::track_extensions()) {
    if (ext != "Z3F") {
      EXPECT_EQ(testsupport::read_file(dir.file("old." + ext)), "old " + ext);
    }
  }
  // 17 track names, the link among them, and the score.
  EXPECT_EQ(files_in(dir), 18u);  // no temporary left
}

// The lyrics' noise project is refused as the voice's is where one of its
// tracks is the score, and nothing is written.
TEST(TrackmakeRun, TheNoiseProjectMustNotBeTheScore) {
  TempDir dir;
  write_file(dir.file("song_noise.Z2F"), "length 1\nlyrics 0.2 sea\n");
  const auto r = run(kProgram, {"song_noise.Z2F", "song"}, dir.path());
  EXPECT_EQ(r.status, 8);
  EXPECT_EQ(r.out, "Track file 'song_noise.Z2F' is the score file 'song_noise.Z2F'\n");
  EXPECT_EQ(files_in(dir), 1u);
}

TEST(TrackmakeRun, ThreadsWriteWhatOneThreadWrites) {
  TempDir dir;
  write_file(dir.file("s.score"),
             "length 3\nvowel 0 a 1 i 2 u\nN 0 C4 2 G4\nFM 0 0 3 40\nA 0 -20 3 -10\n");
  const auto r = run(kProgram, {"s.score", "many"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out;
  const Score score = parse_score(testsupport::read_file(dir.file("s.score")), "s.score", 5);
  ScoreProject project{sung_plan(score, 44100.0, Build::kVoiced).tracks, 132300, 44100.0, {}, {}, std::nullopt};
  ProjectWriter writer(dir.file("one"));
  ASSERT_FALSE(writer.write(project, 1));
  ASSERT_FALSE(writer.commit());
  for (const std::string& ext : synth::track_extensions()) {
    EXPECT_EQ(testsupport::read_bytes(dir.file("one." + ext)),
              testsupport::read_bytes(dir.file("many." + ext)))
        << ext;
  }
}

}  // namespace
}  // namespace trackmake
