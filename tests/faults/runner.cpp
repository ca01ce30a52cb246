#include "tests/faults/runner.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "tests/support/run.h"

extern char** environ;

namespace faults {

File plain(const std::string& name, const std::string& bytes) { return {name, bytes, File::Kind::kPlain}; }
File symlink(const std::string& name, const std::string& target) { return {name, target, File::Kind::kSymlink}; }
File hardlink(const std::string& name, const std::string& target) { return {name, target, File::Kind::kHardLink}; }
File sized(const std::string& name, const std::string& bytes, std::uint64_t size) {
  return {name, bytes, File::Kind::kPlain, size};
}

namespace {

Row row(Fault fault, const std::vector<std::string>& args, const std::vector<File>& files = {}, int status = 0,
        const std::string& out = "") {
  Row r;
  r.fault = fault;
  r.args = args;
  r.files = files;
  r.status = status;
  r.out = out;
  return r;
}

}  // namespace

std::vector<Row> killed(const std::vector<std::string>& args) {
  std::vector<Row> rows;
  // Gives four rows: each of the two stopping points with SIGKILL, then with SIGINT. The signal
  // number travels in the row's `status`, and the outputs keep the default, kAsBefore.
  for (const Fault when : {Fault::kKilledWriting, Fault::kKilledCommitting})
    for (const int signal : {SIGKILL, SIGINT}) {
      rows.push_back(row(when, args, {}, signal));
    }
  return rows;
}

Row read_error(const std::string& input, std::uint64_t after, const std::vector<std::string>& args, int status,
               const std::string& out) {
  Row r = row(Fault::kReadError, args, {}, status, out);
  r.input = input;
  r.amount = after;
  return r;
}

Row full_disk(const std::vector<std::string>& args, int status, const std::string& out) {
  return row(Fault::kFullDisk, args, {}, status, out);
}

Row closed_pipe(const std::vector<std::string>& args, int status, Outputs outputs) {
  Row r = row(Fault::kClosedPipe, args, {}, status);
  r.err = status == 0 ? "" : "Cannot write standard output: Broken pipe\n";
  r.outputs = outputs;
  return r;
}

Row memory_cap(std::uint64_t bytes, const std::vector<std::string>& args, const std::vector<File>& files, int status,
               const std::string& out) {
  Row r = row(Fault::kMemoryCap, args, files, status, out);
  r.amount = bytes;
  return r;
}

Row same_file(const std::vector<std::string>& args, const std::vector<File>& files, int status, const std::string& out) {
  Row r = row(Fault::kSameFile, args, files, status, out);
  // A run that refuses its arguments must leave the outputs as they were; one that succeeds must
  // write what a clean run writes.
  r.outputs = status == 0 ? Outputs::kNew : Outputs::kAsBefore;
  return r;
}

Row two_writers(const std::vector<std::string>& args, const std::vector<std::string>& other) {
  Row r = row(Fault::kTwoWriters, args);
  r.other = other;
  r.outputs = Outputs::kWhole;
  return r;
}

Row writing(Row row, const std::vector<std::string>& outputs) {
  // An empty list here means the program's own outputs, as play falls back to those.
  row.written = outputs;
  return row;
}

bool built(const std::string& name) { return ::access(testsupport::program(name).c_str(), X_OK) == 0; }

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kLongestRun = std::chrono::seconds(30);

void place(const fs::path& dir, const File& f) {
  const fs::path p = dir / f.name;
  // Creating a link fails where the name is taken, and writing through an old link would change
  // the file it leads to, so the name is cleared first.
  fs::remove_all(p);
  switch (f.kind) {
    case File::Kind::kPlain:
      testsupport::write_file(p, f.bytes);
      // Only ever lengthens the file: 3 bytes with a size of 10 become those 3 and 7 zeros, while
      // the default size of 0 leaves the bytes alone.
      if (f.size > f.bytes.size()) fs::resize_file(p, f.size);
      break;
    case File::Kind::kSymlink:
      fs::create_symlink(f.bytes, p);
      break;
    case File::Kind::kHardLink:
      // The target is looked up in `dir` and must exist already, so it has to come earlier in the
      // list of files. A symlink's target is stored as given and has no such need.
      fs::create_hard_link(dir / f.bytes, p);
      break;
  }
}

// How a run is started: beyond the arguments, the fault's settings.
struct Launch {
  Launch(std::string p, std::vector<std::string> a, fs::path c)
      : program(std::move(p)), args(std::move(a)), cwd(std::move(c)) {}
  std::string program;
  std::vector<std::string> args;
  fs::path cwd;
  std::vector<std::string> env;  // NAME=value, added to the test's own
  // Both limits are in bytes and become the soft and the hard limit of the child. They are
  // optional because 0 is a real limit; an empty one leaves what the test itself has.
  std::optional<rlim_t> address_space;
  std::optional<rlim_t> file_size;
  bool closed_stdout = false;
};

struct Outcome {
  int status = -1;  // exit status, or -1 if it did not exit
  int signal = 0;   // the signal that ended it, or 0
  bool timed_out = false;
  std::string out, err;
};

// A started run, read from while it lasts.
class Child {
 public:
  explicit Child(const Launch& l) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e)
      if (!overridden(*e, l.env)) env_text.push_back(*e);
    env_text.insert(env_text.end(), l.env.begin(), l.env.end());
    std::vector<char*> argv{const_cast<char*>(l.program.c_str())};
    for (const std::string& a : l.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Everything that allocates memory happens before the fork. The pointers lead into `env_text`,
    // which must not grow any more once they are taken, as growing could move the strings.
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    // The pipe ends close by themselves at exec, while the copies that dup2 puts on 1 and 2 stay
    // open. A second child started meanwhile therefore does not keep the first one's pipes.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // With the read end gone before the fork, no process can read standard output, so the first
    // write to it fails. The -1 makes pump leave this stream out.
    if (l.closed_stdout) {
      ::close(out[0]);
      out[0] = -1;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls from here to exec.
      sigset_t none;
      // Blocked and ignored signals both outlive exec. Without this reset, a signal blocked in the
      // test would be blocked in the program too.
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      // A program that does not deal with SIGPIPE itself is ended by it when it writes to the
      // closed pipe, and check reports that, as it expects no signal there.
      std::signal(SIGPIPE, SIG_DFL);
      const int in = ::open("/dev/null", O_RDONLY);
      ::dup2(in, 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      // A failed chdir or exec ends in status 127, which then shows up as a wrong exit status in
      // the row's checks.
      if (::chdir(l.cwd.c_str()) != 0) ::_exit(127);
      if (l.address_space) {
        const rlimit lim{*l.address_space, *l.address_space};
        ::setrlimit(RLIMIT_AS, &lim);
      }
      if (l.file_size) {
        // Going over the file size limit raises SIGXFSZ, which kills by default. While it is
        // ignored, and that lasts across exec, the write fails with EFBIG and the program has to
        // handle the error.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{*l.file_size, *l.file_size};
        ::setrlimit(RLIMIT_FSIZE, &lim);
      }
      ::execve(l.program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // The parent's write ends are closed by now; if they were not, reading would never come to an
    // end of file and wait would not finish.
    fds_[0] = out[0];
    fds_[1] = err[0];
    // Set once for the whole run: the time spent in until counts against the same limit as the
    // time in wait.
    deadline_ = Clock::now() + kLongestRun;
  }

  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  ~Child() {
    // Covers a Child dropped before wait was called, for instance by an exception. Once the
    // process is reaped its number may belong to another one, so no signal is sent then.
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }

  // Reads what is printed until `done` holds or the run ends; answers
  // whether `done` held first.
  template <typename Done>
  bool until(Done done) {
    while (Clock::now() < deadline_) {
      if (done()) return true;
      // Pumping keeps the pipes from filling up while the condition is awaited. An exit is looked
      // for only when both streams are closed, and `done` is asked once more because it may have
      // come true just before the end.
      if (!pump(5) && exited()) return done();
    }
    return false;
  }

  void kill(int signal) { ::kill(pid_, signal); }

  Outcome wait() {
    // Both streams are read to their end before waitpid, since a child blocked on a full pipe
    // would never exit. Past the deadline it is killed once, and the loop goes on to collect what
    // is left.
    while (fds_[0] >= 0 || fds_[1] >= 0) {
      if (Clock::now() >= deadline_ && !outcome_.timed_out) {
        ::kill(pid_, SIGKILL);
        outcome_.timed_out = true;
      }
      pump(100);
    }
    int ws = 0;
    // A child can be waited for only once, so when exited got there first, the status it kept is
    // used.
    if (!reaped_) ::waitpid(pid_, &ws, 0);
    else ws = reaped_status_;
    reaped_ = true;
    if (WIFEXITED(ws)) outcome_.status = WEXITSTATUS(ws);
    if (WIFSIGNALED(ws)) outcome_.signal = WTERMSIG(ws);
    return outcome_;
  }

 private:
  static bool overridden(const std::string& entry, const std::vector<std::string>& env) {
    // The name is compared with its equals sign, so that FAULTS_HOLD= does not match an entry that
    // starts with FAULTS_HOLD_MARK=.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    for (const std::string& e : env)
      if (e.rfind(name, 0) == 0) return true;
    return false;
  }

  bool exited() {
    if (reaped_) return true;
    int ws = 0;
    if (::waitpid(pid_, &ws, WNOHANG) == pid_) {
      reaped_ = true;
      reaped_status_ = ws;
    }
    return reaped_;
  }

  // Reads what is there within `ms`; answers whether a stream is still open.
  bool pump(int ms) {
    pollfd p[2];
    nfds_t n = 0;
    for (int fd : fds_)
      if (fd >= 0) p[n++] = {fd, POLLIN, 0};
    if (n == 0) {
      // With no stream left to poll, the sleep keeps until from spinning while the process is
      // still running.
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return false;
    }
    // A timeout or an interrupted poll counts as still open, and the callers simply come round
    // again.
    if (::poll(p, n, ms) <= 0) return true;
    for (nfds_t i = 0; i < n; ++i) {
      if (p[i].revents == 0) continue;
      char buf[65536];
      // When the writer hangs up, poll reports the stream as ready; reads then give the remaining
      // bytes first and 0 after them, which is what closes it here.
      const ssize_t got = ::read(p[i].fd, buf, sizeof buf);
      const int which = p[i].fd == fds_[0] ? 0 : 1;
      if (got <= 0) {
        ::close(fds_[which]);
        fds_[which] = -1;
      } else {
        (which == 0 ? outcome_.out : outcome_.err).append(buf, std::size_t(got));
      }
    }
    return fds_[0] >= 0 || fds_[1] >= 0;
  }

  pid_t pid_ = -1;
  int fds_[2] = {-1, -1};
  bool reaped_ = false;
  int reaped_status_ = 0;
  Clock::time_point deadline_;
  Outcome outcome_;
};

Outcome run_once(const Launch& l) { return Child(l).wait(); }

// The least address space in which the program starts and prints its usage
// (no arguments, status 1): what its libraries and start-up take here.
rlim_t startup_space(const std::string& name) {
  // Finding the figure takes a dozen runs, so it is kept per program for the life of the test
  // process.
  static std::map<std::string, rlim_t> known;
  if (const auto k = known.find(name); k != known.end()) return k->second;
  testsupport::TempDir dir;
  const auto starts = [&](rlim_t space) {
    Launch l{testsupport::program(name), {}, dir.path()};
    l.address_space = space;
    const Outcome o = run_once(l);
    return o.signal == 0 && o.status == 1;
  };
  constexpr rlim_t kStep = 1 << 16;
  rlim_t low = 1, high = 4096;  // in steps of 64 KiB
  // Halves the range until one value is left, taking it that a program which starts in some space
  // also starts in more. The first try is (1 + 4096) / 2 = 2048 steps, or 128 MiB; if that works
  // the search goes on in 1 to 2048, otherwise in 2049 to 4096.
  while (low < high) {
    const rlim_t mid = (low + high) / 2;
    if (starts(mid * kStep)) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return known[name] = low * kStep;
}

// A small file system of its own, mounted for the run and unmounted after.
class Tmpfs {
 public:
  explicit Tmpfs(const fs::path& at) : at_(at) {
    fs::create_directory(at_);
    // Mounting is tried only as root. Failure is not an error here: play asks mounted() and leaves
    // this variant out.
    mounted_ = ::geteuid() == 0 && ::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0;
  }
  ~Tmpfs() {
    // A detaching unmount goes through even if something still has a file open there.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

  // Takes every byte still free.
  void fill() const {
    std::ofstream f(at_ / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    // Each block is flushed so that the lack of room shows at once and ends the loop. The file's
    // name has no leading dot, so expect_no_temporaries does not take it for a leftover.
    while (f.write(block.data(), std::streamsize(block.size())) && f.flush()) {
    }
  }

 private:
  fs::path at_;
  bool mounted_ = false;
};

const char* fault_name(Fault f) {
  switch (f) {
    case Fault::kSameFile: return "output is an input";
    case Fault::kKilledWriting: return "killed while writing";
    case Fault::kKilledCommitting: return "killed before the rename";
    case Fault::kReadError: return "read error";
    case Fault::kFullDisk: return "full disk";
    case Fault::kClosedPipe: return "closed pipe";
    case Fault::kMemoryCap: return "memory cap";
    case Fault::kTwoWriters: return "two writers";
  }
  return "?";
}

std::string describe(const Program& p, const Row& r, const std::string& how) {
  std::string s = p.name + " [" + fault_name(r.fault) + how;
  if (r.fault == Fault::kReadError) s += " on " + r.input + " after " + std::to_string(r.amount) + " bytes";
  if (r.fault == Fault::kMemoryCap) s += " " + std::to_string(r.amount >> 10) + " KiB above start-up";
  s += "]";
  for (const std::string& a : r.args) s += " '" + a + "'";
  for (const File& f : r.files) {
    // Indexed by the enumerator's value, so the order must stay that of File::Kind.
    static const char* kinds[] = {"plain", "symlink", "hardlink"};
    s += " [" + f.name + ": " + kinds[int(f.kind)] + (f.kind == File::Kind::kPlain ? "" : " to " + f.bytes) + "]";
  }
  if (r.fault == Fault::kKilledWriting || r.fault == Fault::kKilledCommitting) s += std::string(" ") + strsignal(r.status);
  return s;
}

using Contents = std::map<std::string, std::optional<std::string>>;

Contents contents(const fs::path& dir, const std::vector<std::string>& names) {
  Contents c;
  for (const std::string& n : names) {
    std::error_code ec;
    // A missing file is kept as nullopt, so it differs from an empty one. Links are followed, and
    // one that leads nowhere counts as missing.
    c[n] = fs::exists(dir / n, ec) ? std::optional(testsupport::read_file(dir / n)) : std::nullopt;
  }
  return c;
}

void prepare(const Program& p, const Row& r, const fs::path& dir, const std::vector<std::string>& outputs) {
  // Where an output is also an input, the input's bytes are the ones to keep.
  for (const std::string& o : outputs) testsupport::write_file(dir / o, "an earlier " + o + " that must survive\n");
  // Later files win, as place replaces what is there: the row's files over the fixture's, and both
  // over the text just written.
  for (const File& f : p.fixture) place(dir, f);
  for (const File& f : r.files) place(dir, f);
}

// What a clean run with `args` writes, from the row's files.
Contents clean_run(const Program& p, const Row& r, const std::vector<std::string>& args,
                   const std::vector<std::string>& outputs) {
  testsupport::TempDir dir;
  prepare(p, r, dir.path(), outputs);
  // Runs in a folder of its own with no fault set, so the outputs under test are not touched.
  const Outcome o = run_once({testsupport::program(p.name), args, dir.path()});
  EXPECT_EQ(o.status, 0) << "a clean run: " << o.out;
  return contents(dir.path(), outputs);
}

// Hidden files left in `dir`; after SIGKILL those named after an output are
// allowed.
void expect_no_temporaries(const fs::path& dir, const std::vector<std::string>& outputs, bool killed) {
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // Only names with a leading dot are judged. For an output `a.bin`, `.a.bin.1` is allowed after
    // SIGKILL, but `.a.bin` and `.b.1` are not.
    if (name.empty() || name[0] != '.') continue;
    bool allowed = false;
    for (const std::string& o : outputs)
      allowed |= killed && name.rfind("." + fs::path(o).filename().string() + ".", 0) == 0;
    EXPECT_TRUE(allowed) << "left behind: " << name;
  }
}

std::vector<std::string> with_shim(std::vector<std::string> env) {
  const char* before = std::getenv("LD_PRELOAD");
  // The shim comes first so that its functions are found before those of other preloaded
  // libraries. Child drops the inherited entry of the same name, so the old value has to be
  // carried along here.
  env.push_back(std::string("LD_PRELOAD=") + FAULTS_SHIM + (before ? std::string(":") + before : ""));
  // The sanitizer's run-time library need not come first for the shim to work.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
  return env;
}

void check(const Program& p, const Row& r, const Outcome& o, bool killed) {
  EXPECT_FALSE(o.timed_out);
  if (killed) {
    // For a killed run `status` holds the signal. What it printed is not compared, as that depends
    // on how far it got.
    EXPECT_EQ(o.signal, r.status);
    return;
  }
  EXPECT_EQ(o.signal, 0);
  EXPECT_EQ(o.status, r.status);
  if (r.fault == Fault::kTwoWriters) return;  // each prints what its clean run prints
  // Nobody reads standard output in this fault, so there is no text to compare; standard error is
  // still checked.
  if (r.fault != Fault::kClosedPipe) {
    EXPECT_EQ(o.out, p.banner + r.out);
  }
  EXPECT_EQ(o.err, r.err);
}

void expect_outputs(const Row& r, const Contents& before, const Contents& after, const std::vector<Contents>& clean) {
  if (r.outputs == Outputs::kAsBefore) {
    EXPECT_TRUE(after == before) << "an output changed";
    return;
  }
  if (r.fault == Fault::kTwoWriters) {
    // Each output is one run's whole; where a run writes several, the two
    // runs may each put some of them in place last.
    for (const auto& [name, bytes] : after) {
      EXPECT_TRUE(bytes == clean[0].at(name) || bytes == clean[1].at(name)) << name << " is neither run's whole";
    }
    return;
  }
  // Whole sets are compared, so a mix fails: with outputs a and b, a new a beside an old b equals
  // neither `before` nor a clean run. The old state passes only for kWhole.
  bool one = r.outputs == Outputs::kWhole && after == before;
  for (const Contents& c : clean) one |= after == c;
  EXPECT_TRUE(one) << (r.outputs == Outputs::kNew ? "the outputs are not what a clean run writes"
                                                   : "the outputs are neither the old ones nor a clean run's");
}

// A refused read or write is said again on standard error with the
// system's reason: "<program>: <the refusal's line>: <reason>".
std::string said_with_reason(const Program& p, const Row& r, bool tmpfs) {
  if (!r.err.empty() || r.status == 0 || (r.fault != Fault::kReadError && r.fault != Fault::kFullDisk))
    return r.err;
  std::string line = r.out.substr(0, r.out.size() - 1);
  line = line.substr(line.rfind('\n') == std::string::npos ? 0 : line.rfind('\n') + 1);
  if (line.rfind("Cannot ", 0) != 0) return r.err;
  if (line.back() == '.') line.pop_back();
  const char* reason = r.fault == Fault::kReadError ? "Input/output error"
                       : tmpfs                      ? "No space left on device"
                                                    : "File too large";
  return p.name + ": " + line + ": " + reason + "\n";
}

void play(const Program& p, const Row& row, const std::string& how, bool tmpfs) {
  Row r = row;
  r.err = said_with_reason(p, row, tmpfs);
  const std::vector<std::string>& outputs = r.written.empty() ? p.outputs : r.written;
  const bool kill_row = r.fault == Fault::kKilledWriting || r.fault == Fault::kKilledCommitting;
  testsupport::TempDir top, marks;
  std::optional<Tmpfs> disk;
  fs::path dir = top.path();
  if (tmpfs) {
    disk.emplace(top.path() / "disk");
    if (!disk->mounted()) {
      // The row still plays under the file size limit; say what is left out.
      std::printf("[   NOTE   ] %s, full disk on tmpfs: not played, %s\n", p.name.c_str(),
                  ::geteuid() == 0 ? "tmpfs cannot be mounted here" : "mounting tmpfs needs root");
      return;
    }
    dir = top.path() / "disk";
  }
  SCOPED_TRACE(describe(p, r, how));
  prepare(p, r, dir, outputs);
  if (tmpfs) disk->fill();
  const Contents before = contents(dir, outputs);
  std::vector<Contents> clean;
  if (r.outputs != Outputs::kAsBefore) clean.push_back(clean_run(p, r, r.args, outputs));
  if (r.fault == Fault::kTwoWriters) clean.push_back(clean_run(p, r, r.other, outputs));

  Launch l{testsupport::program(p.name), r.args, dir};
  switch (r.fault) {
    case Fault::kKilledWriting:
    case Fault::kKilledCommitting:
      l.env = with_shim({std::string("FAULTS_HOLD=") + (r.fault == Fault::kKilledWriting ? "write" : "rename"),
                         "FAULTS_HOLD_MARK=" + marks.file("held")});
      break;
    case Fault::kReadError:
      l.env = with_shim({"FAULTS_READ_FILE=" + (dir / r.input).string(), "FAULTS_READ_AFTER=" + std::to_string(r.amount)});
      break;
    case Fault::kFullDisk:
      if (!tmpfs) l.file_size = 0;
      break;
    case Fault::kClosedPipe:
      l.closed_stdout = true;
      break;
    case Fault::kMemoryCap:
      l.address_space = startup_space(p.name) + r.amount;
      break;
    case Fault::kTwoWriters:
      l.env = with_shim({"FAULTS_MEET=" + marks.path().string()});
      break;
    case Fault::kSameFile:
      break;
  }

  Outcome o;
  if (kill_row) {
    Child c(l);
    const bool held = c.until([&] { return fs::exists(marks.path() / "held"); });
    EXPECT_TRUE(held) << "the run ended before it could be killed midway";
    if (held) c.kill(r.status);
    o = c.wait();
  } else if (r.fault == Fault::kTwoWriters) {
    Launch second = l;
    second.args = r.other;
    Child a(l), b(second);
    o = a.wait();
    const Outcome ob = b.wait();
    EXPECT_EQ(ob.status, 0) << ob.out;
  } else {
    o = run_once(l);
  }
  check(p, r, o, kill_row);
  expect_outputs(r, before, contents(dir, outputs), clean);
  expect_no_temporaries(dir, outputs, kill_row && r.status == SIGKILL);
}

}  // namespace

void run_table(const Program& program) {
  for (const Row& row : program.rows) {
    if (row.fault == Fault::kMemoryCap && testsupport::kShadowMemory) continue;  // the sanitizer's shadow memory needs the address space
    // Played in two ways: on a file system that really is full, which needs root, and under a file
    // size limit, which does not.
    if (row.fault == Fault::kFullDisk) {
      play(program, row, ", tmpfs", true);
      play(program, row, ", file size limit", false);
    } else {
      play(program, row, "", false);
    }
  }
}

}  // namespace faults
