// chanweave, stackmix and wavmix under the faults of a real machine.

#include <gtest/gtest.h>

#include "common/wav_header.h"
#include "tests/badinput/runner.h"
#include "tests/faults/runner.h"

namespace faults {
namespace {

using badinput::mono_wav;
using badinput::with;

const std::string kWav = mono_wav({100, -200, 300, -400, 500, -600, 700, -800, 900, -1000});

// A mono WAV of `bytes` bytes of silent samples that take no room on disk.
File long_wav(const std::string& name, std::uint32_t bytes) {
  const wav::Header h = wav::mono_header(bytes, 44100.0);
  return sized(name, std::string(h.begin(), h.end()), wav::kHeaderSize + bytes);
}

TEST(Faults, Chanweave) {
  const std::vector<std::string> base = {"l.wav", "r.wav", "0", "0", "out.wav"};
  std::vector<Row> rows = killed(base);
  rows.insert(rows.end(), {
      read_error("l.wav", 50, base, 11, "Cannot read input file 'l.wav'\n"),
      read_error("r.wav", 44, base, 11, "Cannot read input file 'r.wav'\n"),
      full_disk(base, 10, "Cannot write output file 'out.wav'\n"),
      // It prints nothing on success: a closed standard output is no fault.
      closed_pipe(base, 0, Outputs::kNew),
      // Its threads and sample buffers do not fit in a megabyte.
      memory_cap(1 << 20, base, {}, 9, "Not enough memory for the sample buffers\n"),
      writing(same_file(with(base, 4, "l.wav"), {}, 8, "The output file 'l.wav' is one of the input files\n"), {"l.wav"}),
      same_file(base, {hardlink("out.wav", "r.wav")}, 8, "The output file 'out.wav' is one of the input files\n"),
      same_file(base, {symlink("out.wav", "l.wav")}, 8, "The output file 'out.wav' is one of the input files\n"),
      two_writers(base, with(base, 0, "r.wav")),
  });
  run_table({"chanweave", "", {plain("l.wav", kWav), plain("r.wav", mono_wav({1, 2, 3}))}, {"out.wav"}, rows});
}

TEST(Faults, Stackmix) {
  const std::vector<std::string> base = {"in.wav", "out.wav", "3", "2", "4"};
  // Its output may be its input: the documented form must never cost the
  // input on a fault.
  const std::vector<std::string> over = with(base, 1, "in.wav");
  std::vector<Row> rows = killed(base);
  for (const Row& r : killed(over)) rows.push_back(writing(r, {"in.wav"}));
  rows.insert(rows.end(), {
      read_error("in.wav", 50, base, 9, "Cannot read input file 'in.wav'\n"),
      full_disk(base, 8, "Cannot write output file 'out.wav'\n"),
      writing(full_disk(over, 8, "Cannot write output file 'in.wav'\n"), {"in.wav"}),
      closed_pipe(base, 0, Outputs::kNew),
      // An input larger than the address space left cannot be held, however
      // the mix is made.
      memory_cap(16 << 20, base, {long_wav("in.wav", 64 << 20)}, 7, "Not enough memory for the sound and the mix\n"),
      writing(same_file(over, {}, 0, ""), {"in.wav"}),
      two_writers(base, with(base, 2, "5")),
  });
  run_table({"stackmix", "", {plain("in.wav", kWav)}, {"out.wav"}, rows});
}

TEST(Faults, Wavmix) {
  const std::vector<std::string> base = {"-g", "0", "out.wav", "a.wav", "b.wav"};
  std::vector<Row> rows = killed(base);
  rows.insert(rows.end(), {
      read_error("a.wav", 48, base, 12, "Cannot read input file 'a.wav'\n"),
      read_error("b.wav", 0, base, 12, "Cannot read input file 'b.wav'\n"),
      full_disk(base, 11, "Cannot write output file 'out.wav'\n"),
      closed_pipe(base, 11, Outputs::kWhole),
      // Its sample blocks do not fit in a megabyte.
      memory_cap(1 << 20, base, {}, 13, "Not enough memory for the sample blocks\n"),
      writing(same_file(with(base, 2, "b.wav"), {}, 7, "The output file 'b.wav' is the input file 'b.wav'\n"), {"b.wav"}),
      same_file(base, {hardlink("out.wav", "a.wav")}, 7, "The output file 'out.wav' is the input file 'a.wav'\n"),
      same_file(base, {symlink("out.wav", "b.wav")}, 7, "The output file 'out.wav' is the input file 'b.wav'\n"),
      two_writers(base, with(base, 3, "b.wav")),
  });
  run_table({"wavmix", "", {plain("a.wav", kWav), plain("b.wav", mono_wav({5, 6, 7}))}, {"out.wav"}, rows});
}

}  // namespace
}  // namespace faults
