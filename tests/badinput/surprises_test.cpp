// Where a program goes on with a guess, wraps samples or meets a rate that
// gives no samples a second, one row each: the warning or refusal it gives,
// and, for the defined programs, that their files, standard output and
// status are those of the run that needs no warning (the twin), byte for
// byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/cli.h"
#include "tests/badinput/runner.h"
#include "tests/support/run.h"
#include "tests/support/wav_layouts.h"

namespace {

namespace fs = std::filesystem;
using badinput::mono_wav;
using testsupport::Result;

struct Surprise {
  std::string what;
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;  // written before the run
  int status;
  std::string err;  // standard error, exactly
  // The run it must equal in all but the warning, and the file compared,
  // from byte `from` on; no twin where `twin` is empty, and then `out` is
  // standard output exactly.
  std::vector<std::string> twin = {};
  std::string output = {};
  std::size_t from = 0;
  std::string out = {};
};

// A canonical header that announces `channels` and `bits` in front of the
// mono 16-bit samples.
std::string announcing(unsigned channels, unsigned bits, std::uint32_t rate, const std::vector<short>& samples) {
  std::string wav = mono_wav(samples);
  const std::string fmt = wavlayouts::fmt_body(1, channels, rate, bits);
  return wav.replace(20, 16, fmt);
}

const std::vector<short> kQuiet = {100, -200, 300, -400, 500, -600};
const std::vector<short> kLoud = {20000, 20000, 20000, 20000};
// A literal score: its 10 ms are the plain tracks, without the singer's
// fades, so a loud level wraps at once.
const std::string kScore = "literal\nlength 0.01\nN 0 A3\n";

Result run_in(const fs::path& dir, const std::string& program, const std::vector<std::string>& args) {
  return testsupport::run(testsupport::program(program), args, dir);
}

// Where the twin is run: the same files, in a folder of its own.
void place(const fs::path& dir, const Surprise& s) {
  for (const auto& [name, bytes] : s.files) {
    testsupport::write_file(dir / name, bytes);
    // A project for the generators.
    if (name == "p.score") {
      ASSERT_EQ(run_in(dir, "trackmake", {"p.score", "p"}).status, 0);
    }
  }
}

std::vector<Surprise> surprises() {
  const std::string mono = mono_wav(kQuiet);
  const std::string version = std::string(" ") + cli::kVersion + "\n";
  std::vector<Surprise> rows = {
      // Headers that announce anything but mono 16-bit PCM.
      {"stereo header", "chanweave", {"l.wav", "r.wav", "0", "0", "o.wav"},
       {{"l.wav", announcing(2, 16, 44100, kQuiet)}, {"r.wav", mono}, {"m.wav", mono}}, 0,
       "chanweave: left channel input file 'l.wav' announces 2 channels; it is read as mono 16-bit PCM all the "
       "same\n",
       {"m.wav", "r.wav", "0", "0", "o.wav"}, "o.wav"},
      {"24-bit header", "chanweave", {"l.wav", "r.wav", "0", "0", "o.wav"},
       {{"l.wav", announcing(1, 24, 44100, kQuiet)}, {"r.wav", mono}, {"m.wav", mono}}, 0,
       "chanweave: left channel input file 'l.wav' announces 24-bit samples; it is read as mono 16-bit PCM all "
       "the same\n",
       {"m.wav", "r.wav", "0", "0", "o.wav"}, "o.wav"},
      {"8-bit stereo header", "stackmix", {"in.wav", "o.wav", "2", "1", "2"},
       {{"in.wav", announcing(2, 8, 44100, kQuiet)}, {"m.wav", mono}}, 0,
       "stackmix: input file 'in.wav' announces 2 channels, 8-bit samples; it is read as mono 16-bit PCM all the "
       "same\n",
       {"m.wav", "o.wav", "2", "1", "2"}, "o.wav", 44},
      {"header of 0 Hz", "stackmix", {"in.wav", "o.wav", "2", "1", "2"},
       {{"in.wav", announcing(1, 16, 0, kQuiet)}, {"m.wav", mono}}, 0,
       "stackmix: input file 'in.wav' announces a rate of 0 Hz; it is read as mono 16-bit PCM all the same\n",
       {"m.wav", "o.wav", "2", "1", "2"}, "o.wav", 44},
      // Numbers that mean something else.
      {"rate with a unit", "larynth", {"p", "0", "48k"}, {{"p.score", kScore}}, 0,
       "larynth: samplerate '48k' is read as 48: 'k' after the number is ignored\n", {"p", "0", "48"}, "p.WAV"},
      {"level of no number", "larynth", {"p", "loud"}, {{"p.score", kScore}}, 0,
       "larynth: leveladj 'loud' holds no number; 0 dB taken\n", {"p", "0"}, "p.WAV"},
      {"gain with a unit", "chanweave", {"m.wav", "m.wav", "3dB", "0", "o.wav"}, {{"m.wav", mono}}, 0,
       "chanweave: left_dB '3dB' is read as 3: 'dB' after the number is ignored\n",
       {"m.wav", "m.wav", "3", "0", "o.wav"}, "o.wav"},
      {"fractional repeat count", "stackmix", {"m.wav", "o.wav", "2", "1", "1.5"}, {{"m.wav", mono}}, 0,
       "stackmix: repeatcount '1.5' is read as 1: '.5' after the number is ignored\n",
       {"m.wav", "o.wav", "2", "1", "1"}, "o.wav"},
      {"fractional column", "stampconv", {"src.txt", "0", "3.5", "t.txt", "b.trk"},
       {{"src.txt", "1   x\n"}, {"b.trk", std::string(16, '\0')}}, 0,
       "stampconv: ecol '3.5' is read as 3: '.5' after the number is ignored\n",
       {"src.txt", "0", "3", "t.txt", "b.trk"}, "t.txt"},
      // Samples wrapped around: 4 of 16000 three times over, and 4 of 20000
      // at 6 dB.
      {"repeats that wrap", "stackmix", {"in.wav", "o.wav", "0", "2", "3"}, {{"in.wav", mono_wav(kLoud)}}, 0,
       "stackmix: 4 samples wrapped around the 16-bit range, the first at 0.000045 s (frame 2)\n"},
      {"gains that wrap", "chanweave", {"in.wav", "m.wav", "6", "0", "o.wav"},
       {{"in.wav", mono_wav(kLoud)}, {"m.wav", mono}}, 0,
       "chanweave: 4 samples wrapped around the 16-bit range, the first at 0.000000 s (frame 0)\n"},
      {"a level that wraps", "larynth", {"p", "40"}, {{"p.score", kScore}}, 0,
       "larynth: 411 samples wrapped around the 16-bit range, the first at 0.000431 s (frame 19)\n", {}, "", 0,
       "larynth - Voice tone generator 2.0\n\n   0.000 s\n441 samples (   0.010 s)\n"},
      // Rates that give no samples a second or a header of 0 Hz.
      {"rate of 1e-320", "larynth", {"p", "0", "1e-320"}, {{"p.score", kScore}}, 5, "", {}, "", 0,
       "larynth - Voice tone generator 2.0\n\nBad sample rate '1e-320': it gives a WAV header of 0 Hz; it must be 1 "
       "or more\n"},
      {"rate of 0.5", "larynth_air", {"p", "0", "0.5"}, {{"p.score", kScore}}, 5, "", {}, "", 0,
       "larynth_air - Modified voice tone generator 2.0\n\nBad sample rate '0.5': it gives a WAV header of 0 Hz; it "
       "must be 1 or more\n"},
      {"beat track at 1e-320", "tempomap", {"t.txt", "b.trk", "1e-320"}, {{"t.txt", "0 2\n4 2\n"}}, 3, "", {}, "",
       0, "Beat timing calculator 1.0\n\nSample rate '1e-320' rounds to no samples a second.\n"},
      {"stamps at 1e-320", "stampconv", {"src.txt", "0", "3", "t.txt", "b.trk", "1e-320"},
       {{"src.txt", "1   x\n"}, {"b.trk", std::string(16, '\0')}}, 5, "", {}, "", 0,
       "Time stamp converter 1.0\n\nSample rate '1e-320' rounds to no samples a second.\n"},
      {"chunked input of 0 Hz", "stackmix", {"in.wav", "o.wav", "0", "0", "1"},
       {{"in.wav", wavlayouts::riff(wavlayouts::chunk("LIST", "xxxx") +
                                    wavlayouts::chunk("fmt ", wavlayouts::fmt_body(1, 1, 0, 16)) +
                                    wavlayouts::chunk("data", wavlayouts::samples_of({1, 2})))}},
       0, "stackmix: input file 'in.wav' announces a rate of 0 Hz; it is read as mono 16-bit PCM all the same\n",
       {}, "", 0, ""},
      // The system's reason for a file that cannot be opened.
      {"missing input", "chanweave", {"none.wav", "m.wav", "0", "0", "o.wav"}, {{"m.wav", mono}}, 2,
       "chanweave: Cannot open left channel input file 'none.wav': No such file or directory\n", {}, "", 0,
       "Cannot open left channel input file 'none.wav'\n"},
      {"folder as input", "wavmix", {"-o", "o.wav", ".", "m.wav"}, {{"m.wav", mono}}, 2,
       "wavmix: Cannot open input file '.': Is a directory\n", {}, "", 0, "Cannot open input file '.'\n"},
      {"folder as tap list", "tapverb", {"-o", "o.wav", "m.wav", "."}, {{"m.wav", mono}}, 3,
       "tapverb: Cannot open tap list '.': Is a directory\n", {}, "", 0, "Cannot open tap list '.'\n"},
      {"missing score", "sing", {"none.score", "o.wav"}, {}, 2,
       "sing: Cannot open score file 'none.score': No such file or directory\n", {}, "", 0,
       "Cannot open score file 'none.score'\n"},
      // A WAV output named for another format.
      {"WAV named FLAC", "sing", {"-q", "p.score", "o.flac"}, {{"p.score", kScore}}, 0,
       "sing: the output 'o.flac' is written as a WAV file, whatever its name says: this program writes WAV files "
       "only\n"},
      {"WAV named AIFF", "wavmix", {"-q", "-o", "o.AIFF", "m.wav", "m.wav"}, {{"m.wav", mono}}, 0,
       "wavmix: the output 'o.AIFF' is written as a WAV file, whatever its name says: this program writes WAV "
       "files only\n"},
      {"WAV named MP3", "tapverb", {"-q", "-o", "o.mp3", "m.wav", "l.txt"},
       {{"m.wav", mono}, {"l.txt", "L 0 32767\nR 0 32767\nEND\n"}}, 0,
       "tapverb: the output 'o.mp3' is written as a WAV file, whatever its name says: this program writes WAV "
       "files only\n"},
      // Standard input as a sound input of a program that reads it twice.
      {"standard input to wavmix", "wavmix", {"-o", "o.wav", "-", "m.wav"}, {{"m.wav", mono}}, 2, "", {}, "", 0,
       "Standard input ('-') cannot be an input of wavmix, which reads its inputs more than once: save the sound "
       "to a file and name that\n"},
      {"standard input to tapverb", "tapverb", {"-o", "o.wav", "-", "l.txt"}, {{"l.txt", "L 0 32767\nEND\n"}}, 2,
       "", {}, "", 0,
       "Standard input ('-') cannot be an input of tapverb, which reads its inputs more than once: save the sound "
       "to a file and name that\n"},
      // --help as the sole argument writes no file of that name.
      {"help of tailmap", "tailmap", {"--help"}, {}, 0, "", {}, "", 0,
       "Use: tailmap <outputfile>\nWrites the tap list of a diffuse reverberation tail.\n"},
      // Scores: a tempo that looks like beats a minute.
      {"tempo in beats a minute", "trackmake", {"-q", "t.score", "p"}, {{"t.score", "length 1\ntempo 0 120\n"}}, 0,
       "", {}, "", 0,
       "Warning: t.score:2: tempo 120 is 120 beats a second (7200 a minute); tempos are beats a second: 120 a "
       "minute is 2\n"},
      {"tempo file in beats a minute", "tempomap", {"t.txt", "b.trk"}, {{"t.txt", "0 120\n1 120\n"}}, 0,
       "tempomap: tempo file 't.txt' line 1: tempo 120 is 120 beats a second (7200 a minute); tempos are beats a "
       "second: 120 a minute is 2\n"
       "tempomap: tempo file 't.txt' line 2: tempo 120 is 120 beats a second (7200 a minute); tempos are beats a "
       "second: 120 a minute is 2\n",
       {}, "", 0, "Beat timing calculator 1.0\n\n369 samples, 0.008367 seconds\n"},
  };
  for (const char* p : {"larynth", "larynth_fine", "larynth_air", "trackmake", "sing", "echomap", "tailmap",
                        "chanweave", "stackmix", "tempomap", "stampconv", "cuetime"})
    rows.push_back({std::string("version of ") + p, p, {"--version"}, {}, 0, "", {}, "", 0, p + version});
  return rows;
}

TEST(Surprises, EachIsSaidAndTheDefinedBytesStay) {
  for (const Surprise& s : surprises()) {
    SCOPED_TRACE(s.what);
    testsupport::TempDir dir, twin;
    place(dir.path(), s);
    const Result r = run_in(dir.path(), s.program, s.args);
    EXPECT_EQ(r.status, s.status);
    if (s.twin.empty()) {
      EXPECT_EQ(r.err, s.err);
      EXPECT_EQ(r.out, s.out);
      continue;
    }
    place(twin.path(), s);
    const Result t = run_in(twin.path(), s.program, s.twin);
    // The twin's own warnings (wrapped samples) come after the one of the row.
    EXPECT_EQ(r.err, s.err + t.err);
    EXPECT_EQ(r.status, t.status);
    EXPECT_EQ(r.out, t.out);
    const std::string got = testsupport::read_file(dir.path() / s.output);
    const std::string want = testsupport::read_file(twin.path() / s.output);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(got.substr(std::min(s.from, got.size())), want.substr(std::min(s.from, want.size())));
  }
}

TEST(Surprises, HelpOfTailmapWritesNoFile) {
  testsupport::TempDir dir;
  ASSERT_EQ(run_in(dir.path(), "tailmap", {"--help"}).status, 0);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Surprises, SingToStandardOutputKeepsItsLinesOutOfTheWav) {
  testsupport::TempDir dir;
  testsupport::write_file(dir.path() / "s.score", kScore);
  const Result file = run_in(dir.path(), "sing", {"s.score", "o.wav"});
  const Result piped = run_in(dir.path(), "sing", {"s.score", "-"});
  ASSERT_EQ(file.status, 0);
  ASSERT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, testsupport::read_file(dir.path() / "o.wav"));
  EXPECT_EQ(piped.err, "-: 441 samples (0.010 s at 44100 Hz)\n");
  // Standard output under a name of its own is standard output too.
  const Result named = run_in(dir.path(), "sing", {"s.score", "/dev/stdout"});
  EXPECT_EQ(named.out, piped.out);
  EXPECT_EQ(named.err, "/dev/stdout: 441 samples (0.010 s at 44100 Hz)\n");
  const Result quiet = run_in(dir.path(), "sing", {"-q", "-o", "-", "s.score"});
  EXPECT_EQ(quiet.out, piped.out);
  EXPECT_EQ(quiet.err, "");
}

}  // namespace
