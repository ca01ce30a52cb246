#include "common/report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace report {

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  // The first vsnprintf uses up args, so the second pass needs a copy made beforehand.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string out;
  // A negative n is a formatting error and, like zero, gives an empty string.
  if (n > 0) {
    // The extra byte holds vsnprintf's terminating null, which assign leaves out.
    std::vector<char> buf(std::size_t(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, again);
    out.assign(buf.data(), std::size_t(n));
  }
  va_end(again);
  return out;
}

std::string quoted(std::string_view text) {
  std::string out = "'";
  out.append(text);
  out.push_back('\'');
  return out;
}

int fail(int status, std::string_view line) {
  print(line);
  print("\n");
  return status;
}

void print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// The error flag stays set from any earlier failed write, the banner's too.
bool printed() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

int lost(int status) {
  // The failed write left its reason in errno unless a later call changed
  // it; only the reasons a write gives are taken as its own.
  const int e = errno;
  const bool of_a_write = e == EPIPE || e == ENOSPC || e == EIO || e == EBADF || e == EDQUOT || e == EFBIG;
  if (of_a_write) {
    std::fprintf(stderr, "Cannot write standard output: %s\n", std::strerror(e));
  } else {
    std::fputs("Cannot write standard output.\n", stderr);
  }
  return status;
}

}  // namespace report
