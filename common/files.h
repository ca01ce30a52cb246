#pragma once
// Files of the suite: inputs that refuse directories, outputs whose write
// errors are remembered and reported at close, and block I/O of the two
// binary value types (little-endian float32 tracks, 16-bit PCM samples).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/staging.h"

namespace files {

// Between this machine's values and the files' little-endian ones, either
// way; nothing to do on a little-endian machine.
template <typename T>
void swap_if_big_endian(T* values, std::size_t count) {
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < count; ++i) {
      unsigned char b[sizeof(T)];
      std::memcpy(b, &values[i], sizeof(T));
      for (std::size_t k = 0; k < sizeof(T) / 2; ++k) std::swap(b[k], b[sizeof(T) - 1 - k]);
      std::memcpy(&values[i], b, sizeof(T));
    }
  }
}

struct Closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using InFile = std::unique_ptr<std::FILE, Closer>;

// Opens a file for reading ("rb" or "r"). A directory, or a path that cannot
// be opened, gives an empty handle: both count as "cannot open".
InFile open_input(const std::string& path, const char* mode = "rb");

// True if both paths name one existing file, under its own name or another
// (a link): writing the one would destroy the other before it is read.
bool same_file(const std::string& a, const std::string& b);

// Length in bytes of a regular file, or nothing if it cannot be opened.
std::optional<std::uint64_t> file_length(const std::string& path);

// Length in bytes of an open file, its position put back at the start;
// nothing if it cannot be told (a pipe, a failed seek).
std::optional<std::uint64_t> length_of(std::FILE* f);

// An output stream with a large buffer, replaced whole (common/staging.h).
// Any failing write or close makes `close()` answer false and leaves the old
// file as it was, so a full disk never ends with status 0 or a partial file.
// An OutFile destroyed before `close()` leaves the old file as it was.
class OutFile {
 public:
  OutFile() = default;
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  OutFile(OutFile&& other) noexcept;
  OutFile& operator=(OutFile&& other) noexcept;
  ~OutFile();

  // "wb" or "w". Answers false if the file cannot be created.
  bool open(const std::string& path, const char* mode = "wb");
  bool is_open() const { return file_ != nullptr; }

  void write(const void* data, std::size_t bytes);
  void write(std::string_view text) { write(text.data(), text.size()); }
  void put_floats(const float* values, std::size_t count);
  void put_samples(const std::int16_t* samples, std::size_t count);

  // Bytes written so far (the stream position).
  std::uint64_t position() const { return written_; }
  bool ok() const { return ok_; }

  // Flushes, closes and puts the file in place; false if anything failed
  // since `open`, and then the old file stays as it was.
  bool close() { return finish() && commit(); }

  // The two halves of `close`, for outputs put in place together once all
  // are complete: `finish` flushes and closes, `commit` renames.
  bool finish();
  bool commit();

  // Removes what was written; the old file stays as it was.
  void discard();

 private:
  Staging staging_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::uint64_t written_ = 0;
  bool ok_ = true;
};

// Reads up to `max` whole little-endian float32 values; answers how many.
// A partial value at the end of the file is not counted.
std::size_t get_floats(std::FILE* f, float* values, std::size_t max);

// Reads up to `max` whole 16-bit little-endian samples; answers how many.
std::size_t get_samples(std::FILE* f, std::int16_t* samples, std::size_t max);

}  // namespace files
