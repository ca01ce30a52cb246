#include "tests/support/run.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testsupport {

std::string program(const std::string& name) { return std::string(SUITE_BIN_DIR) + "/" + name; }

Result run(const std::string& prog, const std::vector<std::string>& args,
           const std::filesystem::path& cwd, std::chrono::seconds timeout) {
  int pipefd[2], errfd[2];
  if (pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
  if (pipe(errfd) != 0) throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errfd[1], 2);
  for (const int fd : {pipefd[0], pipefd[1], errfd[0], errfd[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(prog.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipefd[1]);
  close(errfd[1]);
  if (rc != 0) {
    close(pipefd[0]);
    close(errfd[0]);
    throw std::runtime_error("cannot start " + prog + ": " + std::strerror(rc));
  }

  Result result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[65536];
  pollfd p[2] = {{pipefd[0], POLLIN, 0}, {errfd[0], POLLIN, 0}};
  std::string* into[2] = {&result.out, &result.err};
  while (p[0].fd >= 0 || p[1].fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    const int ready = poll(p, 2, int(std::min<long long>(left.count(), 1000)));
    if (ready <= 0) continue;
    for (int k = 0; k < 2; ++k) {
      if (p[k].fd < 0 || p[k].revents == 0) continue;
      const ssize_t n = read(p[k].fd, buf, sizeof buf);
      if (n <= 0) {
        close(p[k].fd);
        p[k].fd = -1;  // poll passes over a negative descriptor
        continue;
      }
      into[k]->append(buf, std::size_t(n));
    }
  }
  for (const pollfd& f : p)
    if (f.fd >= 0) close(f.fd);

  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  return result;
}

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  for (;;) {
    path_ = std::filesystem::temp_directory_path() /
            ("suite-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
             std::to_string(rd() % 100000));
    // create_directory returns false when the name already exists, so the loop tries another name
    // and never adopts a folder it did not make.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
  const std::string s = read_file(p);
  return {s.begin(), s.end()};
}

void write_floats(const std::filesystem::path& p, const std::vector<float>& values) {
  std::string bytes(values.size() * 4, '\0');
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint32_t u;
    std::memcpy(&u, &values[i], 4);
    // The lowest byte goes first: 1.0f is 0x3F800000 and is stored as 00 00 80 3F.
    for (int k = 0; k < 4; ++k) bytes[i * 4 + k] = char(u >> (8 * k));
  }
  write_file(p, bytes);
}

std::vector<float> read_floats(const std::filesystem::path& p) {
  const std::string s = read_file(p);
  // One to three bytes left over at the end are dropped, so 10 bytes give two floats.
  std::vector<float> v(s.size() / 4);
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::uint32_t u = 0;
    for (int k = 0; k < 4; ++k) u |= std::uint32_t(std::uint8_t(s[i * 4 + k])) << (8 * k);
    std::memcpy(&v[i], &u, 4);
  }
  return v;
}

std::vector<std::int16_t> read_samples(const std::filesystem::path& p, std::size_t offset) {
  const std::string s = read_file(p);
  std::vector<std::int16_t> v;
  // Samples start at `offset`, past the header. A file no longer than that gives none, and an odd
  // last byte is ignored. The bytes 38 FF become 0xFF38, which is -200.
  for (std::size_t i = offset; i + 1 < s.size(); i += 2)
    v.push_back(std::int16_t(std::uint8_t(s[i]) | std::uint8_t(s[i + 1]) << 8));
  return v;
}

}  // namespace testsupport
