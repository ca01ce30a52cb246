#pragma once
// An output file written in large blocks straight on its descriptor, for the
// programs whose output is far larger than any stream buffer.
//
// An existing regular file is written over in place and cut to the written
// length at close, instead of being truncated when it is opened. The result
// is the same file, but on ext4 truncating a large file that was just written
// costs about as much as writing it again, and a file truncated and rewritten
// is flushed to disk when it is closed. After a failing write the file is
// cut to what was written before it, as truncating at open would have left it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace files {

class DirectOut {
 public:
  DirectOut() = default;
  DirectOut(const DirectOut&) = delete;
  DirectOut& operator=(const DirectOut&) = delete;
  ~DirectOut();

  // Creates the file (permissions 0666 less the umask) or opens an existing
  // one for writing. Answers false for a directory or a file that cannot be
  // opened.
  bool open(const std::string& path);

  // Announces the file's final length, so that the file system can find room
  // for a new or longer file at once instead of page by page. Only a hint:
  // where it cannot, the writes still find the room or fail.
  void reserve(std::uint64_t bytes);

  // Writes all of `data`, going on after a partial write. Once a write has
  // failed, nothing more is written.
  void write(const void* data, std::size_t bytes);

  bool ok() const { return ok_; }
  std::uint64_t position() const { return written_; }

  // Cuts a longer old file to the bytes written and closes; false if anything
  // failed since `open`.
  bool close();

 private:
  int fd_ = -1;
  std::uint64_t written_ = 0;
  bool ok_ = true;
};

}  // namespace files
