// Preloaded into a program under test: every read of samples from the file
// that READ_ERROR_FILE names fails as a failing disk's would, with EIO.
// Reads of up to 64 bytes (a header, a chunk's head) go through, so the
// program gets as far as its samples.

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

constexpr std::size_t kLargestPassed = 64;

bool is_target(int fd) {
  const char* target = std::getenv("READ_ERROR_FILE");
  if (target == nullptr || fd < 0) return false;
  char wanted[PATH_MAX], open[PATH_MAX];
  if (realpath(target, wanted) == nullptr) return false;
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), open, sizeof open - 1);
  if (n < 0) return false;
  open[n] = '\0';
  return std::strcmp(wanted, open) == 0;
}

std::mutex failed_mutex;
std::set<std::FILE*> failed;

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

std::size_t fread(void* into, std::size_t size, std::size_t count, std::FILE* f) {
  static const auto next = real<std::size_t (*)(void*, std::size_t, std::size_t, std::FILE*)>("fread");
  if (size * count > kLargestPassed && is_target(fileno(f))) {
    std::lock_guard lock(failed_mutex);
    failed.insert(f);
    errno = EIO;
    return 0;
  }
  return next(into, size, count, f);
}

int ferror(std::FILE* f) {
  static const auto next = real<int (*)(std::FILE*)>("ferror");
  {
    std::lock_guard lock(failed_mutex);
    if (failed.count(f) != 0) return 1;
  }
  return next(f);
}

ssize_t pread(int fd, void* into, std::size_t count, off_t at) {
  static const auto next = real<ssize_t (*)(int, void*, std::size_t, off_t)>("pread");
  if (count > kLargestPassed && is_target(fd)) {
    errno = EIO;
    return -1;
  }
  return next(fd, into, count, at);
}

ssize_t pread64(int fd, void* into, std::size_t count, off_t at) { return pread(fd, into, count, at); }

}  // extern "C"
