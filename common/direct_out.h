#pragma once
// An output file written in large blocks straight on its descriptor, for the
// programs whose output is far larger than any stream buffer. Like OutFile
// it is replaced whole (common/staging.h): nothing of a failed or
// interrupted run takes the old file's place.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/staging.h"

namespace files {

class DirectOut {
 public:
  DirectOut() = default;
  DirectOut(const DirectOut&) = delete;
  DirectOut& operator=(const DirectOut&) = delete;
  // Leaves the old file as it was unless `close` put the new one in place.
  ~DirectOut();

  // Opens the output (see Staging::open). Answers false for a directory or a
  // file that cannot be created.
  bool open(const std::string& path);

  // Announces the file's final length, so that the file system can find room
  // for it at once instead of page by page. Only a hint: where it cannot, the
  // writes still find the room or fail.
  void reserve(std::uint64_t bytes);

  // Writes all of `data`, going on after a partial write. Once a write has
  // failed, nothing more is written.
  void write(const void* data, std::size_t bytes);

  // Writes `bytes` at `offset` without moving the write position, for a
  // header whose sizes are known only at the end.
  void write_at(std::uint64_t offset, const void* data, std::size_t bytes);

  bool ok() const { return ok_; }
  // errno of the first failed write, whatever thread wrote; 0 if none failed.
  int error() const { return error_; }
  std::uint64_t position() const { return written_; }

  // Closes and puts the file in place; false if anything failed since
  // `open`, and then the old file stays as it was.
  bool close();

 private:
  Staging staging_;
  int fd_ = -1;
  std::uint64_t written_ = 0;
  std::uint64_t reserved_ = 0;
  bool ok_ = true;
  int error_ = 0;

  void fail(int error);
};

}  // namespace files
