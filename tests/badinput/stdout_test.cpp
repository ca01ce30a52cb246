// Programs whose run ends with a line on standard output: when that line
// cannot be written (a full disk behind standard output), the run is not
// reported as a success.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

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
    // The first argument after the script becomes $0 and the rest "$@". exec puts the program in
    // the shell's place, so the status and signal are its own, and writes to /dev/full fail as on
    // a full disk.
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" >/dev/full", testsupport::program(c.program)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testsupport::Result r = testsupport::run("/bin/sh", args, dir.path());
    EXPECT_EQ(r.signal, 0) << c.program;
    EXPECT_EQ(r.status, c.status) << c.program;
  }
}

// Runs `prog` in `cwd` with standard output a pipe whose reader has gone
// (as after `| head -n 1`) and standard error into `err`; answers its wait
// status.
int run_into_closed_pipe(const std::string& prog, const std::vector<std::string>& args,
                         const std::filesystem::path& cwd, const std::string& err) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  // With the read end closed before the spawn, no process holds a reader, and writing to the pipe
  // raises SIGPIPE or fails with EPIPE.
  close(fds[0]);
  std::vector<char*> argv = {const_cast<char*>(prog.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // posix_spawn finds the end of the list by this null pointer; the others point into prog and
  // args, which outlive the call.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // The actions run in this order in the child, so a relative err would be opened in the caller's
  // folder, before the change to cwd.
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Has to stay open until the spawn, which copies it to the child's standard output.
  close(fds[1]);
  int status = -1;
  // The caller sees -1 as a status that is no normal exit, so a failed spawn or wait fails its
  // WIFEXITED check.
  if (spawned != 0 || waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

TEST(ClosedStandardOutput, EndsTheGeneratorWithNoOutput) {
  const std::string track = floats(std::vector<float>(8, 1.0f));
  for (const char* program : {"larynth", "larynth_fine", "larynth_air"}) {
    testsupport::TempDir dir;
    for (const char* ext : {"N", "A", "FM", "AM", "ZM", "E", "LF", "Z1R", "Z1F", "Z2R", "Z2F", "Z3R",
                            "Z3F", "Z4R", "Z4F", "Z5R", "Z5F"})
      testsupport::write_file(dir.path() / (std::string("p.") + ext), track);
    testsupport::write_file(dir.path() / "p.WAV", "keep");
    const int status = run_into_closed_pipe(testsupport::program(program), {"p"}, dir.path(),
                                            dir.file("err"));
    EXPECT_TRUE(WIFEXITED(status)) << program;
    EXPECT_EQ(WEXITSTATUS(status), 4) << program;
    EXPECT_EQ(testsupport::read_file(dir.path() / "err"), "Cannot write standard output: Broken pipe\n") << program;
    EXPECT_EQ(testsupport::read_file(dir.path() / "p.WAV"), "keep") << program;
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 19u) << program << ": no temporary left";
  }
}

}  // namespace
}  // namespace badinput
