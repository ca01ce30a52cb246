#include "common/direct_out.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

DirectOut::~DirectOut() {
  if (fd_ >= 0) ::close(fd_);
  staging_.discard();
}

bool DirectOut::open(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  ok_ = true;
  written_ = 0;
  reserved_ = 0;
  fd_ = staging_.open(path);
  return fd_ >= 0;
}

void DirectOut::reserve(std::uint64_t bytes) {
  // This also extends the file's length, so close must cut it: with 1000 bytes reserved and 600
  // written, it ends at 600.
  if (fd_ >= 0 && staging_.staged() && ::fallocate(fd_, 0, 0, off_t(bytes)) == 0) reserved_ = bytes;
}

void DirectOut::fail(int error) {
  if (ok_) error_ = error;
  ok_ = false;
}

void DirectOut::write(const void* data, std::size_t bytes) {
  if (fd_ < 0) ok_ = false;
  const char* p = static_cast<const char*>(data);
  while (ok_ && bytes > 0) {
    const ssize_t n = ::write(fd_, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail(n < 0 ? errno : ENOSPC);  // a write of no bytes sets no errno: the disk is full
      break;
    }
    p += n;
    bytes -= std::size_t(n);
    written_ += std::uint64_t(n);
  }
}

void DirectOut::write_at(std::uint64_t offset, const void* data, std::size_t bytes) {
  if (fd_ < 0) ok_ = false;
  const char* p = static_cast<const char*>(data);
  while (ok_ && bytes > 0) {
    const ssize_t n = ::pwrite(fd_, p, bytes, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail(n < 0 ? errno : ENOSPC);  // a write of no bytes sets no errno: the disk is full
      break;
    }
    p += n;
    offset += std::uint64_t(n);
    bytes -= std::size_t(n);
  }
}

bool DirectOut::close() {
  if (fd_ < 0) return ok_;
  // Room reserved beyond what was written is given back.
  if (ok_ && reserved_ > written_ && ::ftruncate(fd_, off_t(written_)) != 0) ok_ = false;
  if (::close(fd_) != 0) ok_ = false;
  fd_ = -1;
  if (ok_) {
    ok_ = staging_.commit();
  } else {
    staging_.discard();
  }
  return ok_;
}

}  // namespace files
