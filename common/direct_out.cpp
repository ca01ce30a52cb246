#include "common/direct_out.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

DirectOut::~DirectOut() { close(); }

bool DirectOut::open(const std::string& path) {
  close();
  ok_ = true;
  written_ = 0;
  if (path.empty()) return false;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

void DirectOut::reserve(std::uint64_t bytes) {
  struct stat st{};
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) < bytes)
    ::fallocate(fd_, 0, 0, off_t(bytes));
}

void DirectOut::write(const void* data, std::size_t bytes) {
  if (fd_ < 0) ok_ = false;
  const char* p = static_cast<const char*>(data);
  while (ok_ && bytes > 0) {
    const ssize_t n = ::write(fd_, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok_ = false;
      break;
    }
    p += n;
    bytes -= std::size_t(n);
    written_ += std::uint64_t(n);
  }
}

bool DirectOut::close() {
  if (fd_ < 0) return ok_;
  struct stat st{};
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) > written_ &&
      ::ftruncate(fd_, off_t(written_)) != 0)
    ok_ = false;
  if (::close(fd_) != 0) ok_ = false;
  fd_ = -1;
  return ok_;
}

}  // namespace files
