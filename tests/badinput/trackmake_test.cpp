// trackmake under bad scores, numbers and outputs.

#include <gtest/gtest.h>

#include "common/cli.h"
#include "synth/trackmake/notes.h"
#include "tests/badinput/runner.h"

namespace badinput {
namespace {

TEST(BadInput, Trackmake) {
  const std::vector<std::string> base = {"s.score", "song"};
  const std::string done = "song: 17 tracks of 44 samples (0.001 s at 44100 Hz)\n";
  std::vector<Row> rows = {
      {fewer(base), {}, 1, "Too few operands: trackmake takes a score file and a project tag, then optionally a sample rate; trackmake --help shows the options\n", true},
      {base, {}, 0, done, false},
      {base, {missing("s.score")}, 2, "Cannot open score file 's.score'\n", true},
      {base, {folder("s.score")}, 2, "Cannot open score file 's.score'\n", true},
      {base, {plain("s.score", "")}, 5, "s.score:1: the score has no 'length' line\n", true},
      {base, {plain("s.score", "length 0.001\nN 0 ")}, 5, "s.score:2: track N has a time without a value\n",
       true},
      {base, {plain("s.score", "length nan\n")}, 5, "s.score:1: 'nan' is not a finite number\n", true},
      {base, {plain("s.score", "length 1e400\n")}, 5, "s.score:1: '1e400' is out of range\n", true},
      {base, {plain("s.score", "length -1\n")}, 5, "s.score:1: length '-1' is negative\n", true},
      {with(base, 1, "nowhere/song"), {}, 3, "Cannot create track file 'nowhere/song.N'\n", true},
      {with(base, 1, "full"), {link("full.N", "/dev/full")}, 4, "Cannot write track file 'full.N'\n", false},
      {with(base, 1, ""), {}, 6, "The project tag is empty\n", true},
      {base, {plain("s.score", "length 1\n# two notes\nN 0 57 1 58 1 59\n")}, 5,
       "s.score:3: times must rise: '1' follows '1'\n", true},
      {base, {plain("s.score", "length 1e9\n")}, 5,
       "s.score:1: length 1000000000 s at 44100 Hz gives more than 2147483629 samples\n", true},
      {base, {plain("s.score", "length 1\nN 0 H4\n")}, 5, "s.score:2: 'H4' is neither a note name nor a number: " + std::string(trackmake::kNoteForms) + "\n", true},
      {base, {plain("s.score", "length 1\nvowel 0 ee\n")}, 5,
       "s.score:2: 'ee' is not a vowel: one of i I E ae a O U u V 3r\n", true},
      {base, {plain("s.score", "length 1\nvoice bass\n")}, 5,
       "s.score:2: voice takes one of male, female, child\n", true},
      {base, {plain("s.score", "length 1\nvowel 0 a\nZ1F 0 700\n")}, 5,
       "s.score:3: track Z1F sets formant 1, which the vowel line on line 2 sets already\n", true},
      {base, {plain("s.score", "length 1\nZ4R 0 0.9\nZ4B 0 90\n")}, 5,
       "s.score:3: track Z4B sets formant 4, which track Z4R on line 2 sets already\n", true},
      {base, {plain("s.score", "length 1\ntempo 0 2 4 -1\n")}, 5,
       "s.score:2: tempo point 2: the tempo -1 is not above zero\n", true},
      // A score that is one of the project's tracks would be lost with it.
      {base, {link("song.N", "s.score")}, 8, "Track file 'song.N' is the score file 's.score'\n", true},
      {with(base, 0, "song.A"), {plain("song.A", "length 0.001\n")}, 8,
       "Track file 'song.A' is the score file 'song.A'\n", false},
      {{"-x", "s.score", "song"}, {}, 1,
       "Unknown option '-x'\nUse: trackmake [-q] [--part <NAME|NUMBER>] [--write-score <FILE>] <scorefile> <projecttag> [samplerate]\n", false},
      {{"--version"}, {}, 0, std::string("trackmake ") + cli::kVersion + "\n", true},
      // A formant at half the rate or above folds back: a warning, no refusal.
      {{"s.score", "song", "2000"}, {plain("s.score", "literal\nlength 0.001\nN 0 57\nZ2F 0 1000 1 30000\n")}, 0,
       "Warning: formant 2 reaches 1029 Hz, at or above half the sample rate (1000 Hz), and folds back\n"
       "Warning: formant 3 reaches 2440 Hz, at or above half the sample rate (1000 Hz), and folds back\n"
       "Warning: formant 4 reaches 3400 Hz, at or above half the sample rate (1000 Hz), and folds back\n"
       "Warning: formant 5 reaches 4500 Hz, at or above half the sample rate (1000 Hz), and folds back\n"
       "song: 17 tracks of 2 samples (0.001 s at 2000 Hz)\n",
       false},
  };
  // The rate sets every track's length, so a rate that holds no number is
  // refused rather than quietly taken as 44100.
  for (const char* v : {"", "abc", "nan", "inf", "-5", "-8000", "0", "0.5", "1e-320", "1e400", "44.1k", "1073741824"}) {
    std::vector<std::string> args = base;
    args.push_back(v);
    rows.push_back({args, {}, 6,
                    "Sample rate '" + std::string(v) + "' is not a number of at least 1 and below 1073741824\n", true});
  }
  run_table({"trackmake", "", {plain("s.score", "length 0.001\nN 0 57\n")}, "song.N", rows});
}

TEST(BadInput, Sing) {
  const std::vector<std::string> base = {"s.score", "out.wav"};
  const std::string usage = "Use: sing [--fine|--air] [--bits 16|24|float] [-q] [-o <outfile>] [--part <NAME|NUMBER>] [--write-score <FILE>] <scorefile> [<outfile>] [samplerate] [leveladj]\n";
  std::vector<Row> rows = {
      {fewer(base), {}, 1, "Too few operands: sing takes a score file and an output file, then optionally a sample rate and a level adjustment in dB; sing --help shows the options\n", true},
      {base, {}, 0, "out.wav: 44 samples (0.001 s at 44100 Hz)\n", false},
      {{"--fine", "--air", "s.score", "out.wav"}, {}, 1, "Options --fine and --air exclude each other\n", true},
      {{"--bits", "32", "s.score", "out.wav"}, {}, 1, "Bits '32' is not 16, 24 or float\n", true},
      {{"--bits", "float", "s.score", "out.wav"}, {}, 0, "out.wav: 44 samples (0.001 s at 44100 Hz); peak -140.90 dBFS\n", false},
      {{"--bits", "float", "s.score", "out.wav", "44100", "1000"}, {}, 6, "The score's level with the level adjustment '1000' lifts the voice beyond the range of 32-bit float\n", true},
      {{"--bits", "24", "s.score", "out.wav", "600000000"}, {}, 6, "Rate 600000000 Hz is too high for the output; at most 536870911 Hz\n", true},
      {{"--bits", "float", "s.score", "out.wav"}, {plain("s.score", "length 30000\nN 0 57\n")}, 9, "Output 'out.wav' would be too long for a WAV file\n", true},
      {{"--loud", "s.score", "out.wav"}, {}, 1, "Unknown option '--loud'\n" + usage, false},
      {{"--version"}, {}, 0, std::string("sing ") + cli::kVersion + "\n", true},
      {base, {missing("s.score")}, 2, "Cannot open score file 's.score'\n", true},
      {base, {folder("s.score")}, 2, "Cannot open score file 's.score'\n", true},
      {base, {plain("s.score", "length 1\nN 0 x\n")}, 5, "s.score:2: 'x' is neither a note name nor a number: " + std::string(trackmake::kNoteForms) + "\n", true},
      {with(base, 1, "s.score"), {}, 8, "The output file 's.score' is the score file 's.score'\n", true},
      {base, {link("out.wav", "s.score")}, 8, "The output file 'out.wav' is the score file 's.score'\n", false},
      {base, {folder("out.wav")}, 3, "Cannot open output file 'out.wav'\n", false},
      {base, {link("out.wav", "/dev/full")}, 4, "Cannot write output file 'out.wav'\n", false},
      {{"s.score", "out.wav", "44100", "loud"}, {}, 6, "Level adjustment 'loud' is not a finite number of dB\n", true},
      {{"s.score", "out.wav", "44100", "inf"}, {}, 6, "Level adjustment 'inf' is not a finite number of dB\n", true},
  };
  for (const char* v : {"", "abc", "0", "-8000", "1073741824"}) {
    rows.push_back({{"s.score", "out.wav", v}, {}, 6,
                    "Sample rate '" + std::string(v) + "' is not a number of at least 1 and below 1073741824\n", true});
  }
  run_table({"sing", "", {plain("s.score", "length 0.001\nN 0 57\n")}, "out.wav", rows});
}

}  // namespace
}  // namespace badinput
