#pragma once
// Helpers for end-to-end tests: run a built program in a folder of the
// test's own and look at what it printed, its status and the files it left.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Whether this build runs under a sanitizer that reserves shadow memory of
// its own (address or thread): a cap on the address space then says nothing
// about the program.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kShadowMemory = true;
#else
inline constexpr bool kShadowMemory = false;
#endif

struct Result {
  int status = -1;      // exit status, or -1 if it did not exit normally
  int signal = 0;       // the signal that ended it, or 0
  bool timed_out = false;
  std::string out;      // everything it printed on standard output
  std::string err;      // and on standard error
};

// Path of a program in the build's bin folder.
std::string program(const std::string& name);

// Runs `prog` with `args` (passed as they are, no shell) in `cwd`; kills it
// after `timeout`.
Result run(const std::string& prog, const std::vector<std::string>& args,
           const std::filesystem::path& cwd,
           std::chrono::seconds timeout = std::chrono::seconds(60));

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p);
void write_floats(const std::filesystem::path& p, const std::vector<float>& values);
std::vector<float> read_floats(const std::filesystem::path& p);
std::vector<std::int16_t> read_samples(const std::filesystem::path& p, std::size_t offset = 44);

}  // namespace testsupport
