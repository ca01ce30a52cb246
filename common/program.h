#pragma once
// What every program of the suite shares around its work: the one error
// type, and the entry that runs a program's `run` under the suite's rules.
//
// A program is `int run(int argc, const char* const* argv)` in its library,
// with its statuses in an `enum class Status`, and a one-line main:
//
//   int main(int argc, char** argv) {
//     return program::main(argc, argv, tool::run, {tool::Status::kOutOfMemory, "Out of memory"});
//   }

#include <concepts>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace program {

// The one error type: the status a run ends with and the one line that says
// why. It is returned where a caller decides what follows, and thrown from
// where a fault is found deep in the work; `program::main` prints a thrown
// one and ends with its status.
struct Refusal : std::exception {
  int status = 0;
  std::string line;
  // The system's words for the call that failed (see `failed_call`), said
  // on standard error after the line; empty for any other refusal.
  std::string reason;

  Refusal() = default;
  Refusal(int s, std::string l) : status(s), line(std::move(l)) {}
  template <typename E>
    requires std::is_enum_v<E>
  Refusal(E s, std::string l) : status(int(s)), line(std::move(l)) {}
  const char* what() const noexcept override { return line.c_str(); }
};

// The refusal of a failed open, read or write, right after the call: it
// keeps the system's reason (errno), which `refuse` says on standard error
// as "<program>: <line>: <reason>", so that the line the program defines
// stays as it is.
Refusal failed_call(int status, std::string line);
template <typename E>
  requires std::is_enum_v<E>
Refusal failed_call(E status, std::string line) {
  return failed_call(int(status), std::move(line));
}

// Prints the refusal's line on standard output (and its reason on standard
// error) and answers its status, so that a refusal reads
// `return program::refuse(r);`.
int refuse(const Refusal& r);

// A value or the refusal that stands in its place.
template <typename T>
class Checked {
 public:
  Checked(T value) : value_(std::move(value)) {}
  Checked(Refusal refusal) : refusal_(std::move(refusal)) {}

  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const Refusal& refusal() const { return refusal_; }

 private:
  std::optional<T> value_;
  Refusal refusal_;
};

using Run = int (*)(int argc, const char* const* argv);

// Runs `run` with the suite's process settings: a closed pipe on standard
// output makes writes fail instead of killing the process, SIGINT, SIGTERM
// and SIGHUP remove unfinished outputs, and running out of memory anywhere
// prints `out_of_memory`'s line and ends with its status (the unfinished
// outputs removed as the stack unwinds). A thrown Refusal is printed and
// its status returned, the outputs likewise removed.
int main(int argc, char** argv, Run run, const Refusal& out_of_memory);

}  // namespace program
