// sing against the two-step road it stands for: trackmake, then a
// generator build, on the same score.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "synth/larynth.h"
#include "synth/sing/sing.h"
#include "tests/support/run.h"

namespace sing {
namespace {

using testsupport::read_bytes;
using testsupport::run;
using testsupport::TempDir;
using testsupport::write_file;

// Two bars at a tempo that speeds up, notes and vowels by name, a level,
// vibrato that changes: every kind of line; the air build's tracks take a
// breath line instead of the vibrato.
constexpr const char* kScore =
    "tempo 0 2 4 2 8 3\n"
    "length 8\n"
    "voice female\n"
    "vowel 0 a 2 i 4 O 6 3r 7.5 u\n"
    "N 0 A3 2 C#4 4 E4 6 Db4 8 A3\n"
    "level 0 -40 0.5 -4 7 -4 8 -40\n"
    "LF 0 4 8 6\n"
    "ZM 0 1 8 0.97\n";

TEST(Sing, WritesWhatTrackmakeAndEachGeneratorWrite) {
  struct Build {
    const char* generator;
    const char* option;
    const char* line;
  };
  for (const Build b : {Build{"larynth", nullptr, "FM 0 5 8 30\n"}, Build{"larynth_fine", "--fine", "FM 0 5 8 30\n"},
                        Build{"larynth_air", "--air", "breath 0 5 8 30\n"}}) {
    TempDir dir;
    write_file(dir.file("s.score"), kScore + std::string(b.line));
    const auto made = run(testsupport::program("trackmake"), {"s.score", "song", "22050"}, dir.path());
    ASSERT_EQ(made.status, 0) << made.out;
    const auto generated =
        run(testsupport::program(b.generator), {"song", "-3.5", "22050"}, dir.path());
    ASSERT_EQ(generated.status, 0) << generated.out;
    std::vector<std::string> args = {"s.score", "sung.wav", "22050", "-3.5"};
    if (b.option != nullptr) args.insert(args.begin(), b.option);
    const auto sung = run(testsupport::program("sing"), args, dir.path());
    ASSERT_EQ(sung.status, 0) << sung.out;
    // 4 beats at 2 a second, then 4 on a ramp to 3: 2 + 4 ln 1.5 seconds.
    EXPECT_EQ(sung.out, "sung.wav: 79862 samples (3.622 s at 22050 Hz)\n");
    const auto expected = read_bytes(dir.file("song.WAV"));
    EXPECT_EQ(expected.size(), 44u + 2 * 79862u);
    EXPECT_TRUE(read_bytes(dir.file("sung.wav")) == expected) << b.generator;
  }
}

// With lyrics the consonants' noise is a second project: trackmake writes
// it beside the voice, larynth_air renders it, and wavmix at 0 dB sums the
// two as sing does, clipping rather than wrapping.
TEST(Sing, SingsLyricsAsTheVoiceAndTheNoiseSummed) {
  struct Build {
    const char* generator;
    const char* option;
    const char* line;  // trackmake's tracks are for larynth_air where the score breathes
  };
  for (const Build b : {Build{"larynth", nullptr, ""}, Build{"larynth_air", "--air", "breath 0 20\n"}}) {
    TempDir dir;
    write_file(dir.file("s.score"),
               "tempo 0 2\nlength 6\nN 0 A3 2 C4 4 E4\nlyrics 0.5 hel- 2 lo, 4 church\n" + std::string(b.line));
    const auto made = run(testsupport::program("trackmake"), {"s.score", "song", "22050"}, dir.path());
    ASSERT_EQ(made.status, 0) << made.out;
    EXPECT_EQ(made.out,
              "song: 17 tracks of 66150 samples (3.000 s at 22050 Hz)\n"
              "song_noise: 17 tracks of 66150 samples (3.000 s at 22050 Hz)\n"
              "The consonants' noise is a project of its own: render song with larynth and song_noise with "
              "larynth_air, then wavmix -g 0 -o song_sung.wav song.WAV song_noise.WAV sums the sung words (sing "
              "renders a score in one step)\n");
    ASSERT_EQ(run(testsupport::program(b.generator), {"song", "-2", "22050"}, dir.path()).status, 0);
    ASSERT_EQ(run(testsupport::program("larynth_air"), {"song_noise", "-2", "22050"}, dir.path()).status, 0);
    const auto mixed = run(testsupport::program("wavmix"), {"-g", "0", "mix.wav", "song.WAV", "song_noise.WAV"}, dir.path());
    ASSERT_EQ(mixed.status, 0) << mixed.out;
    std::vector<std::string> args = {"s.score", "sung.wav", "22050", "-2"};
    if (b.option != nullptr) args.insert(args.begin(), b.option);
    const auto sung = run(testsupport::program("sing"), args, dir.path());
    ASSERT_EQ(sung.status, 0) << sung.out;
    EXPECT_TRUE(read_bytes(dir.file("sung.wav")) == read_bytes(dir.file("mix.wav"))) << b.generator;
    // The parts' folder is gone.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u + 2u * 17u + 3u + 1u);
    // A device takes no folder beside it: the parts go to the temporary folder.
    args[args.size() - 3] = "/dev/null";
    EXPECT_EQ(run(testsupport::program("sing"), args, dir.path()).status, 0);
  }
}

TEST(Sing, TheGeneratorsStatusesBecomeSingsOwn) {
  // The generator's 6 and 8 mean a bad argument and an output that is the
  // score in sing; the render's other refusals have a status of their own.
  const std::pair<synth::Status, Status> cases[] = {
      {synth::Status::kDone, Status::kDone},
      {synth::Status::kCannotWrite, Status::kCannotWrite},
      {synth::Status::kTooLong, Status::kCannotRender},
      {synth::Status::kCannotReadTrack, Status::kCannotRender},
  };
  for (const auto& [generated, expected] : cases) EXPECT_EQ(from_generator(int(generated)), expected);
}

TEST(Sing, WarnsAsTrackmakeDoes) {
  TempDir dir;
  // At 1000 Hz every default formant lies above half the rate.
  write_file(dir.file("s.score"), "length 0.0105\nN 0 60 0.005 70\n");
  const auto made = run(testsupport::program("trackmake"), {"s.score", "song", "1000"}, dir.path());
  ASSERT_EQ(made.status, 0) << made.out;
  const auto sung = run(testsupport::program("sing"), {"s.score", "sung.wav", "1000"}, dir.path());
  ASSERT_EQ(sung.status, 0) << sung.out;
  const std::string summary = "song: 17 tracks of 11 samples (0.011 s at 1000 Hz)\n";
  ASSERT_GT(made.out.size(), summary.size());
  ASSERT_EQ(made.out.substr(made.out.size() - summary.size()), summary);
  const std::string warnings = made.out.substr(0, made.out.size() - summary.size());
  ASSERT_NE(warnings.find("folds back\n"), std::string::npos) << made.out;
  EXPECT_EQ(sung.out, warnings + "sung.wav: 11 samples (0.011 s at 1000 Hz)\n");
}

// Runs `program` with `args` in `dir`, standard error into `dir`/err.
testsupport::Result run_keeping_errors(const std::string& program, std::vector<std::string> args,
                                       const TempDir& dir) {
  args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" 2>err", program});
  return run("/bin/sh", args, dir.path());
}

TEST(Sing, SaysWhereTheScoresLevelWraps) {
  TempDir dir;
  write_file(dir.file("loud.score"), "length 0.5\nvoice child\nvowel 0 a\nN 0 72\nlevel 0 -20 0.2 -20 0.25 20\n");
  const auto sung = run_keeping_errors(testsupport::program("sing"), {"loud.score", "loud.wav"}, dir);
  ASSERT_EQ(sung.status, 0) << sung.out;
  const std::string said = testsupport::read_file(dir.file("err"));
  // The prediction, then the count of what wrapped.
  EXPECT_NE(said.find("Warning: the score's level takes the voice up to "), std::string::npos) << said;
  EXPECT_NE(said.find(" samples wrapped around the 16-bit range, the first at 0.2"), std::string::npos) << said;
  const auto made = run_keeping_errors(testsupport::program("trackmake"), {"loud.score", "loud"}, dir);
  ASSERT_EQ(made.status, 0) << made.out;
  EXPECT_EQ(testsupport::read_file(dir.file("err")), said.substr(0, said.find('\n') + 1));

  write_file(dir.file("soft.score"), "length 0.5\nvoice child\nvowel 0 a\nN 0 72\n");
  ASSERT_EQ(run_keeping_errors(testsupport::program("sing"), {"--air", "soft.score", "soft.wav"}, dir).status, 0);
  EXPECT_EQ(testsupport::read_file(dir.file("err")), "");
}

TEST(Sing, SingsBreathOnlyWithTheAirBuild) {
  TempDir dir;
  write_file(dir.file("s.score"), "length 0.5\nbreath 0 20\n");
  const auto sung = run(testsupport::program("sing"), {"s.score", "s.wav"}, dir.path());
  EXPECT_EQ(sung.status, 5);
  EXPECT_EQ(sung.out, "s.score:2: the breath line is sung by larynth_air's build: sing --air\n");
}

}  // namespace
}  // namespace sing
