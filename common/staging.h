#pragma once
// Outputs replaced whole or not at all.
//
// A regular output (or one that does not exist yet) is written under a hidden
// temporary name beside it, ".<name>.XXXXXX", and renamed over it only once
// it is complete and closed without error. Until then the old file stays as
// it was: a refusal, a failed write, a full disk, an uncaught exception or
// SIGINT, SIGTERM and SIGHUP remove the temporary. SIGKILL can leave only
// the temporary, whose name shows what it is.
//
// Where the output is a symbolic link, the file it leads to is replaced and
// the link stays. Outputs that are not regular files (devices such as
// /dev/null and /dev/full, FIFOs, /dev/stdout and the like) are written
// directly. Two runs writing one output at once each replace it whole: the
// last to finish wins.

#include <string>

namespace files {

class Staging {
 public:
  Staging() = default;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  Staging(Staging&& other) noexcept;
  Staging& operator=(Staging&& other) noexcept;
  // Removes the temporary if it was never put in place.
  ~Staging();

  // Opens the output for writing and answers its descriptor, or -1 where it
  // cannot be created: an empty path, a directory, a folder that does not
  // exist or cannot be written, an existing file that cannot be written.
  // A new file gets the permissions of the old one, or 0666 less the umask.
  int open(const std::string& path);

  // Whether the bytes go to a temporary (false for a device or a FIFO).
  bool staged() const { return !temp_.empty(); }

  // Puts the temporary in place of the output. The caller has closed the
  // descriptor without error. Answers false if the rename fails, and then
  // the temporary is gone and the output as it was.
  bool commit();

  // Removes the temporary; the output stays as it was.
  void discard();

 private:
  std::string target_;  // the file that is replaced: a link's target, not the link
  std::string temp_;    // empty when not staged or once committed or discarded
  int slot_ = -1;       // the entry in the signal handler's list
};

// Ends the run as SIGINT, SIGTERM and SIGHUP would, after removing every
// temporary that is open; makes a write to a closed pipe fail with EPIPE
// instead of killing the process. Called by `Staging::open` and by the
// program entry, more calls do nothing.
void install_signal_cleanup();

}  // namespace files
