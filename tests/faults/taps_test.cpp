// echomap, tailmap and tapverb under the faults of a real machine.

#include <gtest/gtest.h>

#include "tests/badinput/runner.h"
#include "tests/faults/runner.h"

namespace faults {
namespace {

using badinput::with;

// The two tap-list writers take no input: nothing to fail on reading, and no
// input for the output to be. They write the whole list at once, so a run is
// stopped only where it would put the list in place.
Program tap_writer(const std::string& name, const std::vector<std::string>& args, const std::vector<std::string>& other,
                   int cannot_write) {
  std::vector<Row> rows;
  for (Row& r : killed(args))
    if (r.fault == Fault::kKilledCommitting) rows.push_back(r);
  rows.insert(rows.end(), {
      full_disk(args, cannot_write, "Cannot write output file 'out.txt'\n"),
      // They print nothing on success: a closed standard output is no fault.
      closed_pipe(args, 0, Outputs::kNew),
      two_writers(args, other),
  });
  return {name, "", {}, {"out.txt"}, rows};
}

// echomap's list is a few hundred bytes, which any start-up leaves room for;
// tailmap's 194204 bytes do not fit in 64 KiB.
TEST(Faults, Echomap) {
  run_table(tap_writer("echomap", {"out.txt", "5", "0.5", "0"}, {"out.txt", "7", "0.5", "0"}, 7));
}

TEST(Faults, Tailmap) {
  Program p = tap_writer("tailmap", {"out.txt"}, {"out.txt"}, 3);
  p.rows.push_back(memory_cap(64 << 10, {"out.txt"}, {}, 4, "Not enough memory to write the tap list\n"));
  run_table(p);
}

TEST(Faults, Tapverb) {
  const std::vector<std::string> base = {"-g", "0", "in.wav", "out.wav", "taps.txt"};
  const std::vector<std::string> two_lists = {"-g", "0", "in.wav", "out.wav", "taps.txt", "more.txt"};
  const File far = plain("taps.txt", "L 0 32767\nR 2097151 16384\nEND\n");
  std::vector<Row> rows = killed(base);
  rows.insert(rows.end(), {
      read_error("in.wav", 46, base, 8, "Cannot read input file 'in.wav'\n"),
      // tapverb reads its tap lists with a refusal of its own, which has
      // no reason to say yet.
      without_reason(read_error("taps.txt", 12, base, 11, "Cannot read tap list 'taps.txt'\n")),
      without_reason(read_error("more.txt", 0, two_lists, 11, "Cannot read tap list 'more.txt'\n")),
      full_disk(base, 7, "Cannot write output file 'out.wav'\n"),
      closed_pipe(base, 7, Outputs::kWhole),
      // The longest delay there is: the delay lines, and beyond them the
      // transform's buffers, do not fit.
      memory_cap(48 << 20, base, {far}, 9, "Not enough memory for delays up to 2097151 samples\n"),
      memory_cap(88 << 20, base, {far}, 9, "Not enough memory for delays up to 2097151 samples\n"),
      writing(same_file(with(base, 3, "in.wav"), {}, 10, "The output file 'in.wav' is the input file\n"), {"in.wav"}),
      same_file(base, {hardlink("out.wav", "in.wav")}, 10, "The output file 'out.wav' is the input file\n"),
      same_file(base, {symlink("out.wav", "in.wav")}, 10, "The output file 'out.wav' is the input file\n"),
      writing(same_file(with(base, 3, "taps.txt"), {}, 10, "The output file 'taps.txt' is the tap list 'taps.txt'\n"),
              {"taps.txt"}),
      same_file(two_lists, {hardlink("out.wav", "more.txt")}, 10, "The output file 'out.wav' is the tap list 'more.txt'\n"),
      same_file(base, {symlink("out.wav", "taps.txt")}, 10, "The output file 'out.wav' is the tap list 'taps.txt'\n"),
      two_writers(base, two_lists),
  });
  const std::string wav = badinput::mono_wav({100, -200, 300, -400, 500, -600, 700, -800});
  run_table({"tapverb", "",
             {plain("in.wav", wav), plain("taps.txt", "L 0 32767\nR 1 16384\nEND\n"), plain("more.txt", "L 5 100\nEND\n")},
             {"out.wav"}, rows});
}

}  // namespace
}  // namespace faults
