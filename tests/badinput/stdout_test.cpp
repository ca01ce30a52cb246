// Programs whose run ends with a line on standard output: when that line
// cannot be written (a full disk behind standard output), the run is not
// reported as a success.

#include <gtest/gtest.h>

#include "tests/badinput/runner.h"
#include "tests/support/run.h"

namespace badinput {
namespace {

struct Case {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;
  int status;
};

TEST(FullStandardOutput, IsAFailedRun) {
  const std::string track = floats(std::vector<float>(8, 1.0f));
  std::vector<std::pair<std::string, std::string>> project;
  for (const char* ext : {"N", "A", "FM", "AM", "ZM", "E", "LF", "Z1R", "Z1F", "Z2R", "Z2F", "Z3R", "Z3F",
                          "Z4R", "Z4F", "Z5R", "Z5F"})
    project.push_back({std::string("p.") + ext, track});
  const std::vector<Case> cases = {
      {"larynth", {"p"}, project, 4},
      {"trackmake", {"s.score", "song"}, {{"s.score", "length 0.001\nN 0 57\n"}}, 4},
      {"tapverb", {"in.wav", "out.wav", "t.txt"}, {{"in.wav", mono_wav({100, -100})}, {"t.txt", "L 0 32767\nEND\n"}}, 7},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    for (const auto& [name, bytes] : c.files) testsupport::write_file(dir.path() / name, bytes);
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" >/dev/full", testsupport::program(c.program)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testsupport::Result r = testsupport::run("/bin/sh", args, dir.path());
    EXPECT_EQ(r.signal, 0) << c.program;
    EXPECT_EQ(r.status, c.status) << c.program;
  }
}

}  // namespace
}  // namespace badinput
