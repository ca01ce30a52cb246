// echomap, tailmap and tapverb under bad numbers, bad inputs and outputs
// that cannot be written.

#include <gtest/gtest.h>

#include <map>

#include "common/cli.h"
#include "tests/badinput/runner.h"
#include "tests/support/wav_layouts.h"

namespace badinput {
namespace {

// Puts together the refusal text for one of the three numeric arguments, quoting the argument just
// as it was typed, so an empty one shows as ''. For example "direction_rad", "holds no number" and
// "abc" give: Argument direction_rad holds no number: 'abc'.
std::string arg_line(const std::string& name, const std::string& what, const std::string& text) {
  return "Argument " + name + " " + what + ": '" + text + "'\n";
}

TEST(BadInput, Echomap) {
  // The rows and the loops below reach into this list by position: 1 is the distance, 2 the
  // direction and 3 the attenuation. These values must succeed together, because a changed row is
  // meant to fail on its one change.
  const std::vector<std::string> base = {"out.txt", "5", "0.5", "0"};
  // Runs parallel to base, so the empty name stands in for the output file at position 0 and the
  // loop can use one index for both lists.
  const std::vector<std::string> names = {"", "distance_meters", "direction_rad", "srcatten_dB"};
  // Zero and below are refused for the distance, while the direction and the attenuation take -5.
  // The values 30 and 1e300 are finite and pass the argument checks, so those rows end with status
  // 6 at a tap and not with an argument's own status.
  std::vector<Row> rows = {
      {fewer(base), {}, 1, "Use: echomap <outputfile> <distance_meters> <direction_rad> <srcatten_dB>\n\n", true},
      {base, {}, 0, "", false},
      {with(base, 1, "-5"), {}, 3, arg_line("distance_meters", "must be above 0", "-5"), true},
      {with(base, 1, "0"), {}, 3, arg_line("distance_meters", "must be above 0", "0"), true},
      {with(base, 2, "-5"), {}, 0, "", false},
      {with(base, 3, "-5"), {}, 0, "", false},
      // Numbers that pass every argument check but give some tap no usable
      // delay or gain.
      {{"out.txt", "30", "0", "0"}, {}, 6, "These arguments give tap 3 no usable delay and gain; no tap list written\n", true},
      {{"out.txt", "1e300", "0", "0"}, {}, 6, "These arguments give tap 1 no usable delay and gain; no tap list written\n", true},
      {with(base, 3, "1e300"), {}, 6, "These arguments give tap 0 no usable delay and gain; no tap list written\n", true},
      {with(base, 0, "adir"), {folder("adir")}, 2, "Cannot open output file 'adir'\n", true},
      {with(base, 0, "nowhere/out.txt"), {}, 2, "Cannot open output file 'nowhere/out.txt'\n", true},
      {with(base, 0, "/dev/full"), {}, 7, "Cannot write output file '/dev/full'\n", true},
  };
  // Starts at 1 because position 0 is a file name, which has rows of its own above.
  for (std::size_t at = 1; at <= 3; ++at) {
    // Each numeric argument has its own exit status: position 1 gives 3, position 2 gives 4 and
    // position 3 gives 5. The distance rows with -5 and 0 above expect the same 3.
    const int status = int(at) + 2;
    for (const char* v : {"", "abc"}) rows.push_back({with(base, at, v), {}, status, arg_line(names[at], "holds no number", v), true});
    // 1e400 is past the largest double, about 1.8e308, so it is refused together with inf, whereas
    // 1e300 still gets through to the tap check.
    for (const char* v : {"1e400", "nan", "inf"})
      rows.push_back({with(base, at, v), {}, status, arg_line(names[at], "is not a finite number", v), true});
  }
  run_table({"echomap", "", {}, "out.txt", rows});
}

TEST(BadInput, Tailmap) {
  run_table({"tailmap", "", {}, "out.txt",
             {
                 {{}, {}, 1, "Use: tailmap <outputfile>\n\n", true},
                 {{"out.txt"}, {}, 0, "", false},
                 {{"adir"}, {folder("adir")}, 2, "Cannot open output file 'adir'\n", true},
                 {{"nowhere/out.txt"}, {}, 2, "Cannot open output file 'nowhere/out.txt'\n", true},
                 {{"/dev/full"}, {}, 3, "Cannot write output file '/dev/full'\n", true},
             }});
}

#ifdef SUITE_WITH_TAPVERB
TEST(BadInput, Tapverb) {
  const std::string wav = mono_wav({100, -200, 300});
  const std::vector<std::string> base = {"-g", "0", "in.wav", "out.wav", "taps.txt"};
  const std::string done = "Clipped samples: 0\n";
  const std::string gain = "Gain '%' is not a number of dB from -1000 to 1000\n";
  std::vector<Row> rows = {
      {fewer(base), {}, 1, "Too few operands: tapverb takes an input sound, an output file (or -o <file>) and one or more tap lists, as echomap and tailmap write them; tapverb --help shows the options\n", true},
      {{"-g"}, {}, 1, "Use: tapverb [-g <gain_dB>] [--tail <dB>] [--plain-room] [--raw] [--bits 16|24|float] [-j <n>] [-q] [-o <outfile>] <infile> [<outfile>] <taplist> [<taplist> ...]\n", true},
      {base, {}, 0, done, false},
      {with(base, 1, "-5"), {}, 0, done, false},
      // The input: missing, a folder, empty, cut inside its header or a sample.
      {base, {missing("in.wav")}, 2, "Cannot open input file 'in.wav'\n", true},
      {base, {folder("in.wav")}, 2, "Cannot open input file 'in.wav'\n", true},
      {base, {plain("in.wav", "")}, 5, "Input file 'in.wav' is shorter than a WAV header (44 bytes)\n", true},
      {base, {plain("in.wav", wav.substr(0, 20))}, 5, "Input file 'in.wav' is shorter than a WAV header (44 bytes)\n", true},
      {base, {plain("in.wav", wav.substr(0, 47))}, 0, done, false},
      // The tap list likewise, and numbers in it out of range.
      {base, {missing("taps.txt")}, 3, "Cannot open tap list 'taps.txt'\n", true},
      {base, {folder("taps.txt")}, 3, "Cannot open tap list 'taps.txt'\n", true},
      {base, {plain("taps.txt", "")}, 6, "taps.txt:1: missing END\n", true},
      {base, {plain("taps.txt", "L 0 32767\nR 1")}, 6, "taps.txt:2: missing gain\n", true},
      {base, {plain("taps.txt", "L 0 327")}, 6, "taps.txt:2: missing END\n", true},
      {base, {plain("taps.txt", "L -5 1\nEND\n")}, 6, "taps.txt:1: negative delay -5\n", true},
      {base, {plain("taps.txt", "L 99999999999999999999 1\nEND\n")}, 6,
       "taps.txt:1: delay '99999999999999999999' is not a whole number\n", true},
      {base, {plain("taps.txt", "R 1 nan\nEND\n")}, 6, "taps.txt:1: gain 'nan' is not a 32-bit whole number\n", true},
      // The output.
      {with(base, 3, "adir"), {folder("adir")}, 4, "Cannot open output file 'adir'\n", true},
      {with(base, 3, "nowhere/out.wav"), {}, 4, "Cannot open output file 'nowhere/out.wav'\n", true},
      {with(base, 3, "/dev/full"), {}, 7, "Cannot write output file '/dev/full'\n", true},
      {with(base, 3, "in.wav"), {}, 10, "The output file 'in.wav' is the input file\n", true},
      {with(base, 3, "taps.txt"), {}, 10, "The output file 'taps.txt' is the tap list 'taps.txt'\n", true},
      {with(base, 3, "room.txt"), {link("room.txt", "taps.txt")}, 10,
       "The output file 'room.txt' is the tap list 'taps.txt'\n", true},
      // Options of the usual kind.
      {{"--threads", "0", "in.wav", "out.wav", "taps.txt"}, {}, 1,
       "Thread count '0' is not a whole number from 1 to 1024\n", true},
      {{"-g-0", "--raw", "--", "in.wav", "out.wav", "taps.txt"}, {}, 0, done, false},
      {{"--version"}, {}, 0, std::string("tapverb ") + cli::kVersion + "\n", true},
  };
  for (const char* v : {"", "abc", "1e400", "nan", "inf", "-1001"}) {
    std::string m = gain;
    rows.push_back({with(base, 1, v), {}, 1, m.replace(m.find('%'), 1, v), true});
  }
  // The formats the suite's own reader refuses: tapverb reads all but A-law
  // and 6 channels through libsndfile.
  const std::string named = "Input file 'in.wav' ";
  const std::map<std::string, Row> through_library = {
      {"24-bit PCM", {base, {}, 0, done, false}},
      {"32-bit float", {base, {}, 0, done, false}},
      {"8-bit PCM", {base, {}, 0, done, false}},
      {"6 channels", {base, {}, 5, named + "has 6 channels; this program reads mono or stereo\n", true}},
      {"A-law", {base, {}, 5, named + "holds A-Law samples; this program reads 8-, 16-, 24- or 32-bit PCM or 32- or 64-bit float\n", true}},
      {"extensible float", {base, {}, 0, done, false}},
      {"extensible 24-bit PCM", {base, {}, 0, done, false}},
  };
  for (const auto& layout : wavlayouts::refused(44100, "mono")) {
    Row row = through_library.at(layout.name);
    row.files = {plain("in.wav", layout.bytes)};
    rows.push_back(row);
  }
  run_table({"tapverb", "", {plain("in.wav", wav), plain("taps.txt", "L 0 32767\nR 1 16384\nEND\n")}, "out.wav", rows});
}
#endif

}  // namespace
}  // namespace badinput
