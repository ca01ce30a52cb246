// chanweave and stackmix under bad inputs, numbers and outputs.

#include <gtest/gtest.h>

#include "tests/badinput/runner.h"
#include "tests/support/wav_layouts.h"

namespace badinput {
namespace {

// Shared by both tests. It is 50 bytes long, a 44-byte header and three samples, so a cut at 30
// falls in the header and a cut at 47 in the middle of the second sample.
const std::string kWav = mono_wav({100, -200, 300});

TEST(BadInput, Chanweave) {
  // Positions matter below: 0 and 1 are the inputs, 2 and 3 the gains and 4 the output.
  const std::vector<std::string> base = {"l.wav", "r.wav", "0", "0", "out.wav"};
  // A full device is tried both by its own name and behind a link called out.wav, and the message
  // must give the name from the command line in both cases.
  std::vector<Row> rows = {
      {fewer(base), {}, 1, "Use: chanweave <leftinfile> <rightinfile> <left_dB> <right_dB> <outfile>\n", true},
      {base, {}, 0, "", false},
      {base, {link("out.wav", "/dev/full")}, 10, "Cannot write output file 'out.wav'\n", false},
      {with(base, 4, "/dev/full"), {}, 10, "Cannot write output file '/dev/full'\n", false},
      {with(base, 4, "adir"), {folder("adir")}, 4, "Cannot open output file 'adir'\n", true},
      {with(base, 4, "nowhere/out.wav"), {}, 4, "Cannot open output file 'nowhere/out.wav'\n", true},
      {with(base, 4, "r.wav"), {}, 8, "The output file 'r.wav' is one of the input files\n", true},
  };
  // Ties an input's position in base to the word used for it in messages and to its exit status. A
  // left file that cannot be opened gives 2, a right one 3.
  const struct {
    std::size_t at;
    std::string name;
    int cannot_open;
  } inputs[] = {{0, "left", 2}, {1, "right", 3}};
  for (const auto& in : inputs) {
    // Taken from base, so the file that gets damaged is the one the command names.
    const std::string file = base[in.at];
    const std::string cannot = "Cannot open " + in.name + " channel input file '" + file + "'\n";
    // Unlike a failed open, a short file gives status 6 on either side, and the word left or right
    // in the message tells which one it was.
    const std::string shorter = "The " + in.name + " channel input file '" + file + "' is shorter than a 44-byte WAV header\n";
    rows.push_back({base, {missing(file)}, in.cannot_open, cannot, true});
    rows.push_back({base, {folder(file)}, in.cannot_open, cannot, true});
    rows.push_back({base, {plain(file, "")}, 6, shorter, true});
    rows.push_back({base, {plain(file, kWav.substr(0, 30))}, 6, shorter, true});
    // One whole sample is left and the odd byte after it is ignored, so this counts as a good
    // input.
    rows.push_back({base, {plain(file, kWav.substr(0, 47))}, 0, "", false});
    for (const auto& layout : wavlayouts::refused(44100, "mono"))
      rows.push_back({base, {plain(file, layout.bytes)}, 12, "Input file '" + file + "' " + layout.problem + "\n", true});
    // Reading the process's own memory at its start fails with EIO.
    rows.push_back({with(base, in.at, "/proc/self/mem"), {}, 11, "Cannot read input file '/proc/self/mem'\n", true});
  }
  // A gain that holds no number is refused; any number is a gain, and a
  // product beyond 32 bits or not a number gives the sample 0.
  for (const std::size_t at : {2u, 3u}) {
    // Position 2 is the left gain and 3 the right one; the message must name the argument at
    // fault, since both share status 5.
    const std::string name = at == 2 ? "left_dB" : "right_dB";
    for (const char* v : {"", "abc"})
      rows.push_back({with(base, at, v), {}, 5, "The " + name + " argument '" + v + "' holds no number\n", true});
    // wavmix refuses nan, inf and anything past 1000 dB, but here they must succeed, so the gain
    // rules of the two programs must not be merged.
    for (const char* v : {"1e400", "-5", "nan", "inf", "-inf"}) rows.push_back({with(base, at, v), {}, 0, "", false});
  }
  run_table({"chanweave", "", {plain("l.wav", kWav), plain("r.wav", kWav)}, "out.wav", rows});
}

// The three numbers are whole numbers with a lower and an upper limit. Breaking a limit and giving
// no number both end with status 4 but have different messages.
TEST(BadInput, Stackmix) {
  const std::vector<std::string> base = {"in.wav", "out.wav", "1", "2", "3"};
  const std::string cannot = "Cannot open input file 'in.wav'\n";
  const std::string shorter = "The input file 'in.wav' is shorter than a 44-byte WAV header\n";
  // A silence of 2147483647 is the largest the argument check lets through, so that row gets as
  // far as the length check and its status 6. The offset 1e400 is read as 1, the digits before the
  // e, which is the value base already has.
  std::vector<Row> rows = {
      {fewer(base), {}, 1, "Use: stackmix <infile> <outfile> <sampleoffset> <silence> <repeatcount>\n", true},
      {base, {}, 0, "", false},
      {base, {missing("in.wav")}, 2, cannot, true},
      {base, {folder("in.wav")}, 2, cannot, true},
      {base, {plain("in.wav", "")}, 5, shorter, true},
      {base, {plain("in.wav", kWav.substr(0, 30))}, 5, shorter, true},
      {base, {plain("in.wav", kWav.substr(0, 47))}, 0, "", false},
      {with(base, 1, "/dev/full"), {}, 8, "Cannot write output file '/dev/full'\n", false},
      {with(base, 1, "adir"), {folder("adir")}, 3, "Cannot open output file 'adir'\n", true},
      {with(base, 1, "nowhere/out.wav"), {}, 3, "Cannot open output file 'nowhere/out.wav'\n", true},
      {with(base, 3, "2147483647"), {}, 6,
       "The silence and the mix are too long for a WAV file: lower sampleoffset, silence or repeatcount\n", true},
      {with(base, 4, "0"), {}, 4, "The repeatcount argument '0' must lie between 1 and 2147483647\n", true},
      // "%ld" reads the leading digits of a floating-point text.
      {with(base, 2, "1e400"), {}, 0, "", false},
      {with(base, 0, "/proc/self/mem"), {}, 9, "Cannot read input file '/proc/self/mem'\n", true},
  };
  for (const auto& layout : wavlayouts::refused(44100, "mono"))
    rows.push_back({base, {plain("in.wav", layout.bytes)}, 10, "Input file 'in.wav' " + layout.problem + "\n", true});
  // Lined up with base, so the two file names have empty entries and are never looked up.
  const char* names[] = {"", "", "sampleoffset", "silence", "repeatcount"};
  for (const std::size_t at : {2u, 3u, 4u}) {
    const std::string name = names[at];
    // A repeat count of 0 is out of range, while 0 is the lowest offset and silence.
    const std::string low = at == 4 ? "1" : "0";
    // nan and inf are numbers to a floating-point reader, but a whole-number reader finds no
    // digits in them, so they are refused like abc.
    for (const char* v : {"", "abc", "nan", "inf"})
      rows.push_back({with(base, at, v), {}, 4, "The " + name + " argument '" + v + "' holds no number\n", true});
    // 2147483648 is one past the upper limit. The twenty nines do not even fit in 64 bits and must
    // still be reported as out of range, not wrapped into some accepted value.
    for (const char* v : {"-5", "2147483648", "99999999999999999999"})
      rows.push_back({with(base, at, v), {}, 4,
                      "The " + name + " argument '" + v + "' must lie between " + low + " and 2147483647\n", true});
  }
  run_table({"stackmix", "", {plain("in.wav", kWav)}, "out.wav", rows});
}

}  // namespace
}  // namespace badinput
