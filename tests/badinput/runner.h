#pragma once
// A table of hostile command lines and inputs per program, and one runner
// that plays every row in a fresh folder. A row names the arguments, the
// files that differ from the program's good fixture, and the outcome the
// program defines: its status and all it prints after its banner. Wherever
// it refuses, an output file that existed before must come through as it
// was.

#include <string>
#include <vector>

namespace badinput {

struct File {
  enum class Kind { kPlain, kMissing, kDirectory, kLink };
  std::string name;
  std::string bytes;  // the content, or the target of a link
  Kind kind = Kind::kPlain;
};

File plain(const std::string& name, const std::string& bytes);
File missing(const std::string& name);
File folder(const std::string& name);
File link(const std::string& name, const std::string& target);

struct Row {
  std::vector<std::string> args;
  std::vector<File> files;  // changes to the fixture, applied in order
  int status;
  std::string out;  // everything printed after the banner
  bool keep;        // an earlier output file must be left as it was
};

struct Program {
  std::string name;
  std::string banner;
  std::vector<File> fixture;  // the good inputs every row starts from
  std::string output;         // the output file a row may protect
  std::vector<Row> rows;
};

// `args` with its element `at` replaced by `value`.
std::vector<std::string> with(std::vector<std::string> args, std::size_t at, const std::string& value);

// `args` without its last element.
std::vector<std::string> fewer(std::vector<std::string> args);

// Plays every row; failures name the program and the row's arguments.
void run_table(const Program& program);

// Little-endian bytes of float track values and of a canonical mono WAV.
std::string floats(const std::vector<float>& values);
std::string mono_wav(const std::vector<short>& samples);

}  // namespace badinput
