// Faults on demand for a program under test, loaded with LD_PRELOAD. Each
// fault is asked for by an environment variable; without any, every call
// goes straight on to the C library.
//
//   FAULTS_READ_FILE=<path> FAULTS_READ_AFTER=<n>
//     Reading the file at <path> (through any descriptor or stream open on
//     it) fails with EIO once <n> bytes of it have been read, as a failing
//     disk does.
//   FAULTS_HOLD=write|rename FAULTS_HOLD_MARK=<path>
//     The run stops for good, after creating <path>, at its second write to
//     a regular file other than standard output and error (midway through
//     writing an output), or where it would rename a file (putting a
//     finished output in place), so that a test can kill it right there.
//   FAULTS_MEET=<folder>
//     Before its first write to a regular file other than standard output
//     and error, the run leaves a file in <folder> and waits (up to ten
//     seconds) until another run has left one too, so that two runs write
//     the same output at the same time.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename F>
F next(F& slot, const char* name) {
  if (slot == nullptr) slot = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
  return slot;
}

// The file whose reads fail, and how many of its bytes may still be read.
struct Failing {
  bool armed = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::atomic<long long> left{0};
};

Failing& failing() {
  static Failing* f = [] {
    auto* made = new Failing;
    const char* path = std::getenv("FAULTS_READ_FILE");
    const char* after = std::getenv("FAULTS_READ_AFTER");
    struct stat st{};
    if (path != nullptr && after != nullptr && ::stat(path, &st) == 0) {
      made->armed = true;
      made->dev = st.st_dev;
      made->ino = st.st_ino;
      made->left = std::atoll(after);
    }
    return made;
  }();
  return *f;
}

bool is_failing(int fd) {
  Failing& f = failing();
  if (!f.armed || fd < 0) return false;
  struct stat st{};
  return ::fstat(fd, &st) == 0 && st.st_dev == f.dev && st.st_ino == f.ino;
}

// Takes up to `want` bytes from what may still be read.
std::size_t take(std::size_t want) {
  std::atomic<long long>& left = failing().left;
  long long now = left.load();
  for (;;) {
    const long long give = now < (long long)want ? now : (long long)want;
    if (left.compare_exchange_weak(now, now - give)) return std::size_t(give);
  }
}

void give_back(std::size_t bytes) { failing().left += (long long)bytes; }

void mark_error(std::FILE* f) {
  f->_flags |= _IO_ERR_SEEN;
  errno = EIO;
}

// Stops here for good if the test asked for a hold at `point`.
void hold(const char* point) {
  const char* at = std::getenv("FAULTS_HOLD");
  const char* mark = std::getenv("FAULTS_HOLD_MARK");
  if (at == nullptr || mark == nullptr || std::strcmp(at, point) != 0) return;
  const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
  for (;;) ::pause();
}

// Waits until another run has reached its first write too.
void meet() {
  const char* folder = std::getenv("FAULTS_MEET");
  if (folder == nullptr) return;
  char mine[4096];
  std::snprintf(mine, sizeof mine, "%s/%d", folder, int(::getpid()));
  const int fd = ::open(mine, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
  for (int waited = 0; waited < 10000; ++waited) {
    int runs = 0;
    if (DIR* d = ::opendir(folder)) {
      while (const dirent* e = ::readdir(d)) runs += e->d_name[0] != '.';
      ::closedir(d);
    }
    if (runs >= 2) return;
    ::usleep(1000);
  }
}

void at_output_write(int fd) {
  static std::atomic<int> writes{0};
  struct stat st{};
  if (fd <= 2 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const int before = writes.fetch_add(1);
  if (before == 0) meet();
  if (before >= 1) hold("write");
}

template <typename Read>
ssize_t read_with_faults(int fd, std::size_t want, Read read) {
  if (want == 0 || !is_failing(fd)) return read(want);
  const std::size_t give = take(want);
  if (give == 0) {
    errno = EIO;
    return -1;
  }
  const ssize_t got = read(give);
  give_back(give - (got > 0 ? std::size_t(got) : 0));
  return got;
}

template <typename Get>
int getc_with_faults(std::FILE* f, Get get) {
  if (!is_failing(fileno(f))) return get();
  if (take(1) == 0) {
    mark_error(f);
    return EOF;
  }
  const int c = get();
  if (c == EOF) give_back(1);
  return c;
}

template <typename Read>
std::size_t fread_with_faults(std::size_t size, std::size_t count, std::FILE* f, Read read) {
  const std::size_t want = size * count;
  if (want == 0 || !is_failing(fileno(f))) return read(size, count);
  const std::size_t give = take(want);
  const std::size_t got = give == 0 ? 0 : read(1, give);
  give_back(give - got);
  if (got == give && give < want) mark_error(f);
  return got / size;
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buf, size_t n) {
  static ssize_t (*real)(int, void*, size_t);
  return read_with_faults(fd, n, [&](std::size_t k) { return next(real, "read")(fd, buf, k); });
}

ssize_t pread(int fd, void* buf, size_t n, off_t at) {
  static ssize_t (*real)(int, void*, size_t, off_t);
  return read_with_faults(fd, n, [&](std::size_t k) { return next(real, "pread")(fd, buf, k, at); });
}

ssize_t pread64(int fd, void* buf, size_t n, off64_t at) {
  static ssize_t (*real)(int, void*, size_t, off64_t);
  return read_with_faults(fd, n, [&](std::size_t k) { return next(real, "pread64")(fd, buf, k, at); });
}

size_t fread(void* buf, size_t size, size_t count, FILE* f) {
  static size_t (*real)(void*, size_t, size_t, FILE*);
  return fread_with_faults(size, count, f, [&](std::size_t s, std::size_t c) { return next(real, "fread")(buf, s, c, f); });
}

size_t fread_unlocked(void* buf, size_t size, size_t count, FILE* f) {
  static size_t (*real)(void*, size_t, size_t, FILE*);
  return fread_with_faults(size, count, f,
                           [&](std::size_t s, std::size_t c) { return next(real, "fread_unlocked")(buf, s, c, f); });
}

int fgetc(FILE* f) {
  static int (*real)(FILE*);
  return getc_with_faults(f, [&] { return next(real, "fgetc")(f); });
}

int getc(FILE* f) {
  static int (*real)(FILE*);
  return getc_with_faults(f, [&] { return next(real, "getc")(f); });
}

// Where the caller reads characters straight from the stream's buffer
// (getc_unlocked), the buffer's refills are what can fail: each refill takes
// from what may still be read, and what it may not covers is cut off.
int __uflow(FILE* f) {
  static int (*real)(FILE*);
  if (!is_failing(fileno(f))) return next(real, "__uflow")(f);
  if (take(1) == 0) {
    mark_error(f);
    return EOF;
  }
  const int c = next(real, "__uflow")(f);
  if (c == EOF) {
    give_back(1);
    return c;
  }
  f->_IO_read_end = f->_IO_read_ptr + take(std::size_t(f->_IO_read_end - f->_IO_read_ptr));
  return c;
}

int _IO_getc(FILE* f) {
  static int (*real)(FILE*);
  return getc_with_faults(f, [&] { return next(real, "_IO_getc")(f); });
}

char* fgets(char* s, int n, FILE* f) {
  static char* (*real)(char*, int, FILE*);
  if (n <= 1 || !is_failing(fileno(f))) return next(real, "fgets")(s, n, f);
  const std::size_t want = std::size_t(n - 1);
  const std::size_t give = take(want);
  if (give == 0) {
    mark_error(f);
    return nullptr;
  }
  char* line = next(real, "fgets")(s, int(give) + 1, f);
  const std::size_t got = line == nullptr ? 0 : std::strlen(line);
  give_back(give - got);
  if (got == give && give < want && line[got - 1] != '\n') {
    mark_error(f);
    return nullptr;
  }
  return line;
}

ssize_t write(int fd, const void* buf, size_t n) {
  static ssize_t (*real)(int, const void*, size_t);
  at_output_write(fd);
  return next(real, "write")(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  static ssize_t (*real)(int, const void*, size_t, off_t);
  at_output_write(fd);
  return next(real, "pwrite")(fd, buf, n, at);
}

size_t fwrite(const void* buf, size_t size, size_t count, FILE* f) {
  static size_t (*real)(const void*, size_t, size_t, FILE*);
  at_output_write(fileno(f));
  return next(real, "fwrite")(buf, size, count, f);
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  hold("rename");
  return next(real, "rename")(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static int (*real)(int, const char*, int, const char*);
  hold("rename");
  return next(real, "renameat")(from_dir, from, to_dir, to);
}

}  // extern "C"
