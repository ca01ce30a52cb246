#include "common/files.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace files {

namespace {

constexpr std::size_t kStreamBuffer = 1 << 20;

bool is_directory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

InFile open_input(const std::string& path, const char* mode) {
  // The reason the system would give, for the refusal to name.
  if (path.empty()) {
    errno = ENOENT;
    return InFile{};
  }
  if (is_directory(path)) {
    errno = EISDIR;
    return InFile{};
  }
  return InFile{std::fopen(path.c_str(), mode)};
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

std::optional<std::uint64_t> length_of(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return std::nullopt;
  const long end = std::ftell(f);
  if (end < 0 || std::fseek(f, 0, SEEK_SET) != 0) return std::nullopt;
  return std::uint64_t(end);
}

std::optional<std::uint64_t> file_length(const std::string& path) {
  const InFile f = open_input(path);
  if (!f) return std::nullopt;
  return length_of(f.get());
}

// The source loses its stream pointer, so its destructor cannot close the stream. The buffer moves
// along because the stream still uses it, and its heap address does not change.
OutFile::OutFile(OutFile&& other) noexcept
    : staging_(std::move(other.staging_)),
      file_(std::exchange(other.file_, nullptr)),
      buffer_(std::move(other.buffer_)),
      written_(other.written_),
      ok_(other.ok_) {}

OutFile& OutFile::operator=(OutFile&& other) noexcept {
  // Without this test, assigning an object to itself would discard its own output.
  if (this != &other) {
    discard();
    staging_ = std::move(other.staging_);
    file_ = std::exchange(other.file_, nullptr);
    buffer_ = std::move(other.buffer_);
    written_ = other.written_;
    ok_ = other.ok_;
  }
  return *this;
}

OutFile::~OutFile() { discard(); }

bool OutFile::open(const std::string& path, const char* mode) {
  discard();
  ok_ = true;
  written_ = 0;
  const int fd = staging_.open(path);
  if (fd < 0) return false;
  file_ = ::fdopen(fd, mode);
  // Only a successful fdopen takes over the descriptor; after a failure it must be closed by hand.
  if (file_ == nullptr) {
    ::close(fd);
    staging_.discard();
    return false;
  }
  // The stream keeps using this memory until fclose, so it is released only after that, in finish
  // and in discard. setvbuf has to come before the first write.
  buffer_ = std::make_unique<char[]>(kStreamBuffer);
  std::setvbuf(file_, buffer_.get(), _IOFBF, kStreamBuffer);
  return true;
}

void OutFile::write(const void* data, std::size_t bytes) {
  if (file_ == nullptr) {
    ok_ = false;
    return;
  }
  if (bytes == 0) return;
  const std::size_t n = std::fwrite(data, 1, bytes, file_);
  written_ += n;
  if (n != bytes) ok_ = false;
}

void OutFile::put_floats(const float* values, std::size_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    write(values, count * sizeof(float));
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      // The caller's values are const, so the swap works on a copy.
      float v = values[i];
      swap_if_big_endian(&v, 1);
      write(&v, sizeof v);
    }
  }
}

void OutFile::put_samples(const std::int16_t* samples, std::size_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    write(samples, count * sizeof(std::int16_t));
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      std::int16_t v = samples[i];
      swap_if_big_endian(&v, 1);
      write(&v, sizeof v);
    }
  }
}

bool OutFile::finish() {
  if (file_ == nullptr) return ok_;
  // Buffered bytes may meet a full disk only at this flush, and fclose can still report an error,
  // so both results count.
  if (std::fflush(file_) != 0 || std::ferror(file_)) ok_ = false;
  if (std::fclose(file_) != 0) ok_ = false;
  file_ = nullptr;
  buffer_.reset();
  if (!ok_) staging_.discard();
  return ok_;
}

bool OutFile::commit() {
  if (file_ != nullptr || !ok_) return false;
  ok_ = staging_.commit();
  return ok_;
}

void OutFile::discard() {
  // Dropping an output in progress counts as failure, so a later commit answers false; an idle
  // object keeps its flag.
  if (file_ != nullptr || staging_.staged()) ok_ = false;
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
    buffer_.reset();
  }
  staging_.discard();
}

std::size_t get_floats(std::FILE* f, float* values, std::size_t max) {
  // fread counts whole values: 10 remaining bytes give 2 floats, and only those are swapped.
  const std::size_t n = std::fread(values, sizeof(float), max, f);
  swap_if_big_endian(values, n);
  return n;
}

std::size_t get_samples(std::FILE* f, std::int16_t* samples, std::size_t max) {
  const std::size_t n = std::fread(samples, sizeof(std::int16_t), max, f);
  swap_if_big_endian(samples, n);
  return n;
}

}  // namespace files
