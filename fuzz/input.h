#pragma once
// Helpers shared by the fuzz targets: a reader that carves typed values and
// byte runs off the fuzzer's input, and in-memory files over byte runs so
// the readers see a FILE* just as they do in the programs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // A value made of the next sizeof(T) bytes, zeros once the input runs out.
  template <typename T>
  T take() {
    T v{};
    const std::size_t n = std::min(sizeof v, size_);
    std::memcpy(&v, data_, n);
    data_ += n;
    size_ -= n;
    return v;
  }

  std::string take_bytes(std::size_t n) {
    n = std::min(n, size_);
    std::string s(reinterpret_cast<const char*>(data_), n);
    data_ += n;
    size_ -= n;
    return s;
  }

  // Text up to the next zero byte (dropped) or the end of the input.
  std::string take_text() {
    const void* zero = std::memchr(data_, 0, size_);
    const std::size_t n = zero ? std::size_t(static_cast<const std::uint8_t*>(zero) - data_) : size_;
    std::string s = take_bytes(n);
    if (size_ > 0) take<std::uint8_t>();
    return s;
  }

  std::string rest() { return take_bytes(size_); }
  std::size_t left() const { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// A read-only stream over `bytes`, which must outlive it. An empty run reads
// as an empty file.
class MemFile {
 public:
  MemFile(const std::string& bytes, const char* mode = "rb")
      : file_(bytes.empty() ? std::fopen("/dev/null", mode)
                            : fmemopen(const_cast<char*>(bytes.data()), bytes.size(), mode)) {
    if (file_ == nullptr) std::abort();
  }
  ~MemFile() {
    if (file_) std::fclose(file_);
  }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;

  std::FILE* get() const { return file_; }
  // Hands the stream to an owner that closes it.
  std::FILE* release() {
    std::FILE* f = file_;
    file_ = nullptr;
    return f;
  }

 private:
  std::FILE* file_;
};

// A fuzz target states the properties it checks with this: a broken one is
// a finding, like a crash.
inline void require(bool property, const char* what) {
  if (!property) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

}  // namespace fuzz
