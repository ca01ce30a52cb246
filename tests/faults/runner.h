#pragma once
// A table of the faults a real machine has, per program, and one runner that
// plays every row in a fresh folder: a run killed midway, a read error on an
// input, a full disk, standard output a closed pipe, too little memory, an
// output that is one of the inputs, two runs writing one output at once. A
// row names the fault, the arguments, the files that differ from the
// program's fixture and the outcome: the status, all the program prints, and
// what its outputs hold afterwards. The outputs exist before every run, so
// each row shows whether they came through.

#include <cstdint>
#include <string>
#include <vector>

namespace faults {

struct File {
  enum class Kind { kPlain, kSymlink, kHardLink };
  std::string name;
  std::string bytes;  // the content, or the file a link leads to
  Kind kind = Kind::kPlain;
  std::uint64_t size = 0;  // a plain file longer than `bytes` goes on with zeros (a sparse file)
};

File plain(const std::string& name, const std::string& bytes);
File symlink(const std::string& name, const std::string& target);
File hardlink(const std::string& name, const std::string& target);
File sized(const std::string& name, const std::string& bytes, std::uint64_t size);

enum class Fault {
  kSameFile,          // none: the row's files make an output one of the inputs
  kKilledWriting,     // killed at its second write to an output
  kKilledCommitting,  // killed where it would put a finished output in place
  kReadError,         // reads of one input fail with EIO after some bytes
  kFullDisk,          // no room left where the outputs are
  kClosedPipe,        // standard output a pipe that nobody reads
  kMemoryCap,         // a cap on the address space
  kTwoWriters,        // a second run writing the same outputs at the same time
};

// What the outputs hold after the run.
enum class Outputs {
  kAsBefore,  // byte for byte what they held before
  kWhole,     // all as before, or all what a clean run writes
  kNew,       // what a clean run writes
};

struct Row {
  Fault fault = Fault::kSameFile;
  std::vector<std::string> args;
  std::vector<File> files;  // changes to the fixture, applied in order
  int status = 0;           // exit status; for a killed run, the signal
  std::string out;          // everything printed after the banner
  std::string err;          // everything printed on standard error
  Outputs outputs = Outputs::kAsBefore;
  std::string input;              // kReadError: the file whose reads fail
  std::uint64_t amount = 0;       // kReadError: bytes read before the error; kMemoryCap: bytes
                                  // allowed beyond what the program needs to start
  std::vector<std::string> other;    // kTwoWriters: the second run's arguments
  std::vector<std::string> written;  // the outputs where they are not the program's
};

struct Program {
  std::string name;
  std::string banner;
  std::vector<File> fixture;         // the good inputs every row starts from
  std::vector<std::string> outputs;  // what a run writes; they exist before it
  std::vector<Row> rows;
};

// The run killed with `signal` midway through writing and just before its
// output is put in place: the old outputs stay; after SIGINT no temporary is
// left, after SIGKILL only hidden ones named after an output.
std::vector<Row> killed(const std::vector<std::string>& args);

Row read_error(const std::string& input, std::uint64_t after, const std::vector<std::string>& args, int status,
               const std::string& out);
Row full_disk(const std::vector<std::string>& args, int status, const std::string& out);
// "Cannot write standard output: Broken pipe" is expected on standard error whenever
// `status` is not 0.
Row closed_pipe(const std::vector<std::string>& args, int status, Outputs outputs);
// The address space capped at what the program takes to start and print its
// usage, plus `bytes`.
Row memory_cap(std::uint64_t bytes, const std::vector<std::string>& args, const std::vector<File>& files, int status,
               const std::string& out);
// Where `status` is 0 the run is allowed, and its outputs are a clean run's.
Row same_file(const std::vector<std::string>& args, const std::vector<File>& files, int status, const std::string& out);
// Two runs whose outputs differ, best in length too, so that blocks of
// both in one file would show.
Row two_writers(const std::vector<std::string>& args, const std::vector<std::string>& other);

// `row` with `outputs` in place of the program's, for a run that writes
// over one of its inputs.
Row writing(Row row, const std::vector<std::string>& outputs);

// Whether the build holds the program (some come from other parts of the
// suite and may not be there).
bool built(const std::string& name);

// Plays every row; failures name the program, the fault and the arguments.
void run_table(const Program& program);

}  // namespace faults
