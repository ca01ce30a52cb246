// tempomap, stampconv and cuetime under the faults of a real machine.

#include <gtest/gtest.h>

#include "tests/badinput/runner.h"
#include "tests/faults/runner.h"

namespace faults {
namespace {

using badinput::floats;
using badinput::with;

const std::string kTempo = "0 1\n2 1\n";

TEST(Faults, Tempomap) {
  const std::vector<std::string> base = {"t.txt", "b.trk"};
  std::vector<Row> rows = killed(base);
  rows.insert(rows.end(), {
      read_error("t.txt", 3, base, 7, "Cannot read tempo file 't.txt'.\n"),
      full_disk(base, 6, "Cannot write beat file 'b.trk'.\n"),
      closed_pipe(base, 6, Outputs::kWhole),
      // The beat file's stream buffer (a megabyte) does not fit.
      memory_cap(1 << 19, base, {}, 8, "Not enough memory for the tempo table.\n"),
      same_file({"t.txt", "t.txt"}, {}, 2, "Beat file 't.txt' is the tempo file itself.\n"),
      same_file(base, {hardlink("b.trk", "t.txt")}, 2, "Beat file 'b.trk' is the tempo file itself.\n"),
      same_file(base, {symlink("b.trk", "t.txt")}, 2, "Beat file 'b.trk' is the tempo file itself.\n"),
      two_writers(base, {"t.txt", "b.trk", "22050"}),
  });
  run_table({"tempomap", "Beat timing calculator 1.0\n\n", {plain("t.txt", kTempo)}, {"b.trk"}, rows});
}

TEST(Faults, Stampconv) {
  const std::vector<std::string> base = {"s.txt", "2", "5", "out.txt", "b.trk"};
  // Enough lines for the target to take more than one of its block writes,
  // so that a run can be stopped between them.
  std::string source;
  for (int i = 0; i < 8000; ++i) source += "A 0." + std::to_string(10 + 20 * (i % 4)) + " cue " + std::to_string(i) + "\n";
  std::vector<float> track;
  for (int i = 0; i < 100; ++i) track.push_back(0.01f * float(i));
  std::vector<Row> rows = killed(base);
  rows.insert(rows.end(), {
      read_error("s.txt", 4, base, 7, "Cannot read source file 's.txt'.\n"),
      read_error("b.trk", 20, base, 7, "Cannot read beat file 'b.trk'.\n"),
      full_disk(base, 6, "Cannot write target file 'out.txt'.\n"),
      closed_pipe(base, 6, Outputs::kWhole),
      // The target's stream buffer (a megabyte) does not fit.
      memory_cap(1 << 19, base, {}, 8, "Not enough memory.\n"),
      writing(same_file(with(base, 3, "s.txt"), {}, 3, "Target file 's.txt' is the source file itself.\n"), {"s.txt"}),
      same_file(base, {hardlink("out.txt", "b.trk")}, 3, "Target file 'out.txt' is the beat file itself.\n"),
      same_file(base, {symlink("out.txt", "s.txt")}, 3, "Target file 'out.txt' is the source file itself.\n"),
      two_writers(base, {"s.txt", "2", "5", "out.txt", "b.trk", "22050"}),
  });
  run_table({"stampconv", "Time stamp converter 1.0\n\n", {plain("s.txt", source), plain("b.trk", floats(track))},
             {"out.txt"}, rows});
}

TEST(Faults, Cuetime) {
  if (!built("cuetime")) GTEST_SKIP() << "cuetime is not built";
  const std::vector<std::string> base = {"t.txt", "cues.txt", "out.txt"};
  // cuetime writes its whole output at once, so it is stopped only where it
  // would put the output in place.
  std::vector<Row> rows;
  for (Row& r : killed(base))
    if (r.fault == Fault::kKilledCommitting) rows.push_back(r);
  rows.push_back(two_writers(base, {"t.txt", "more.txt", "out.txt"}));
  run_table({"cuetime", "", {plain("t.txt", kTempo), plain("cues.txt", "0 one\n1.5 two\n"), plain("more.txt", "1 three\n")},
             {"out.txt"}, rows});
}

}  // namespace
}  // namespace faults
