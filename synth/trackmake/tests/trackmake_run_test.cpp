#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "synth/trackmake/score.h"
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

TEST(TrackmakeRun, WritesAllSeventeenTracks) {
  TempDir dir;
  write_file(dir.file("s.score"), "length 0.0105\nN 0 60 0.005 70\n");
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
  write_file(dir.file("s.score"), "length 100\nZ1F 0 0 100 100000\n");
  const auto r = run(kProgram, {"s.score", "long", "1000"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<float> f = read_floats(dir.file("long.Z1F"));
  ASSERT_EQ(f.size(), 100000u);
  for (std::size_t k = 0; k < f.size(); ++k) ASSERT_EQ(f[k], float(k)) << k;
}

TEST(TrackmakeRun, RefusedInputTouchesNoTrack) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const std::string limit = "' is not a number above 0 and below 1073741824\n";
  const Case cases[] = {
      {{"s.score"}, 1, "Use: trackmake <scorefile> <projecttag> [samplerate]\n"},
      {{"none.score", "song"}, 2, "Cannot open score file 'none.score'\n"},
      {{".", "song"}, 2, "Cannot open score file '.'\n"},
      {{"bad.score", "song"}, 5, "bad.score:3: times must rise: '1' follows '1'\n"},
      {{"long.score", "song"}, 5,
       "long.score:1: length 1000000000 s at 44100 Hz gives more than 2147483629 samples\n"},
      {{"s.score", ""}, 6, "The project tag is empty\n"},
      {{"s.score", "song", "0"}, 6, "Sample rate '0" + limit},
      {{"s.score", "song", "-8000"}, 6, "Sample rate '-8000" + limit},
      {{"s.score", "song", "nan"}, 6, "Sample rate 'nan" + limit},
      {{"s.score", "song", "inf"}, 6, "Sample rate 'inf" + limit},
      {{"s.score", "song", "44.1k"}, 6, "Sample rate '44.1k" + limit},
      {{"s.score", "song", "1073741824"}, 6, "Sample rate '1073741824" + limit},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("s.score"), "length 1\n");
    write_file(dir.file("bad.score"), "length 1\n# two notes\nN 0 57 1 58 1 59\n");
    write_file(dir.file("long.score"), "length 1e9\n");
    write_file(dir.file("song.N"), "kept");
    const auto r = run(kProgram, c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << c.out;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(files_in(dir), 4u) << c.out;
    EXPECT_EQ(testsupport::read_file(dir.file("song.N")), "kept") << c.out;
  }
}

TEST(TrackmakeRun, OutputFailuresHaveTheirOwnStatus) {
  TempDir dir;
  write_file(dir.file("s.score"), "length 1\n");
  auto r = run(kProgram, {"s.score", "missing/song"}, dir.path());
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "Cannot create track file 'missing/song.N'\n");

  fs::create_symlink("/dev/full", dir.file("full.FM"));
  r = run(kProgram, {"s.score", "full"}, dir.path());
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "Cannot write track file 'full.FM'\n");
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
    if (ext != "Z3F") EXPECT_EQ(testsupport::read_file(dir.file("old." + ext)), "old " + ext);
  }
  EXPECT_EQ(files_in(dir), 18u);  // no temporary left
}

TEST(TrackmakeRun, ThreadsWriteWhatOneThreadWrites) {
  TempDir dir;
  write_file(dir.file("s.score"),
             "length 3\nvowel 0 a 1 i 2 u\nN 0 C4 2 G4\nFM 0 0 3 40\nA 0 -20 3 -10\n");
  const auto r = run(kProgram, {"s.score", "many"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out;
  const auto score = std::get<Score>(parse_score(testsupport::read_file(dir.file("s.score"))));
  ScoreProject project{plan_project(score, 44100.0), 132300, 44100.0, {}};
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
