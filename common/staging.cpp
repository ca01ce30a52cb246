#include "common/staging.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace files {

namespace {

// The temporaries a signal handler must remove. Fixed storage: the handler
// may only read memory and call async-signal-safe functions. Every member
// starts from a constant, so the slots need no code at start.
constexpr int kSlots = 64;
struct Slot {
  std::atomic<bool> claimed{false};  // taken by a Staging
  std::atomic<bool> used{false};     // `path` is complete and is to be removed
  char path[PATH_MAX] = {};
};
Slot g_slots[kSlots];

int take_slot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!g_slots[i].claimed.compare_exchange_strong(expected, true)) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].used.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

void free_slot(int slot) {
  if (slot < 0) return;
  g_slots[slot].used.store(false, std::memory_order_release);
  g_slots[slot].claimed.store(false, std::memory_order_release);
}

extern "C" void remove_temporaries(int sig) {
  for (Slot& s : g_slots)
    if (s.used.load(std::memory_order_acquire)) ::unlink(s.path);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symbolic links leads to (the path itself if it is no
// link); empty for a chain that loops.
std::string link_target(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return path;
    std::string next(buf, std::size_t(n));
    path = next.front() == '/' ? next : folder_of(path) + "/" + next;
  }
  return {};
}

// Written directly: whatever exists and is not a regular file, and the
// process's own descriptors under /dev and /proc.
bool written_directly(const std::string& path) {
  if (path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0) return true;
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Names longer than this are shortened in the temporary's name so that it
// stays within the file system's limit of 255 bytes.
constexpr std::size_t kNameInTemp = 200;

}  // namespace

void install_signal_cleanup() {
  static std::atomic<bool> done{false};
  if (done.exchange(true)) return;
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction sa{};
  sa.sa_handler = remove_temporaries;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old{};
    // A signal the caller's shell ignores (nohup, a background job) stays ignored.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
}

Staging::Staging(Staging&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::exchange(other.temp_, {})), slot_(std::exchange(other.slot_, -1)) {}

Staging& Staging::operator=(Staging&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    temp_ = std::exchange(other.temp_, {});
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

Staging::~Staging() { discard(); }

int Staging::open(const std::string& path) {
  discard();
  install_signal_cleanup();
  if (path.empty()) return -1;
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return -1;
  if (written_directly(path)) return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);

  target_ = link_target(path);
  if (target_.empty()) return -1;
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && ::access(target_.c_str(), W_OK) != 0) return -1;

  std::string temp = folder_of(target_) + "/." + name_of(target_).substr(0, kNameInTemp) + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  temp_ = temp;
  slot_ = take_slot(temp_);
  if (exists) {
    ::fchmod(fd, st.st_mode & 07777);
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) ::fchmod(fd, st.st_mode & 0777);
  } else {
    ::fchmod(fd, new_file_mode());
  }
  return fd;
}

bool Staging::commit() {
  if (temp_.empty()) return true;
  const bool ok = ::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!ok) ::unlink(temp_.c_str());
  free_slot(std::exchange(slot_, -1));
  temp_.clear();
  return ok;
}

void Staging::discard() {
  if (temp_.empty()) return;
  ::unlink(temp_.c_str());
  free_slot(std::exchange(slot_, -1));
  temp_.clear();
}

}  // namespace files
