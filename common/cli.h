#pragma once
// Command lines of the suite's own programs (not the nine whose command
// lines are fixed), one set of conventions for all:
//
// - getopt rules ("-g -6", "-g-6", "--gain=-6", "--" ending the options),
//   the options anywhere among the operands, a word that reads as a
//   negative number an operand; "--help" prints the usage line, which
//   lists every option, and one line per option; "--version" prints the
//   suite's one version (project(VERSION) of the top CMakeLists.txt);
// - "-o <file>" names the output of a program that reads several inputs,
//   and no program writes over a file it reads;
// - "-" is standard output as an output and standard input as an input;
//   when the data goes to standard output, every report (summary,
//   warnings, refusals) goes to standard error;
// - "-q" leaves out the summary line; warnings and refusals still come;
// - numbers are the whole argument, and a refusal names the accepted range.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/program.h"

namespace cli {

// The suite's version, as every program's --version shows it.
extern const char* const kVersion;

struct Option {
  char short_name;         // 0 for a long option alone
  const char* long_name;   // without the leading "--"
  const char* value_name;  // nullptr for a flag, else the value's name in the help
  const char* help;        // one line
};

struct Given {
  std::string name;   // the long name, as in Option
  std::string value;  // empty for a flag
};

struct Command {
  std::vector<Given> options;      // in the order given
  std::vector<std::string> operands;
};

// What parsing answers: the command, or the status to end with at once
// (0 after --help or --version, which are printed already), or a refusal
// for an unknown option or one that lacks its value (`usage_status`, with
// the message and the usage line).
struct Parsed {
  bool done = false;  // end the run with `status`
  int status = 0;
  Command command;
};

// `usage` is the program's usage line, without its line end;
// `about` one line that says what the program does.
Parsed parse(int argc, const char* const* argv, std::string_view program, std::string_view usage,
             std::string_view about, const std::vector<Option>& options, int usage_status);

// The options every program of these conventions spells the same way.
inline const Option kQuiet{'q', "quiet", nullptr, "print no summary line (warnings and refusals still)"};
inline const Option kOutput{'o', "output", "file", "write the output to <file> (- for standard output)"};

// Whether the option of long name `name` was given, and its last value.
bool given(const Command& command, std::string_view name);
std::optional<std::string> value(const Command& command, std::string_view name);

// The path a program opens for an operand: "-" is standard input or output.
bool is_stdio(std::string_view operand);
// Whether an output operand writes to standard output: "-", or a name of
// the file standard output is (/dev/stdout, /proc/self/fd/1, ...).
bool writes_stdout(const std::string& operand);
std::string input_path(const std::string& operand);
// What a program's operands are, for the refusal of a count that does not
// fit: between `least` and `most` of them, which `program` takes as
// `takes` says ("a score file and an output file").
struct Operands {
  std::size_t least, most;
  std::string_view program;
  std::string_view takes;
};

// Where `given` operands do not fit `operands`: one line of what is wrong
// and what the program takes; the usage line `usage` alone for no operands
// at all. Nothing where the count fits.
std::optional<std::string> operands_misfit(std::size_t given, const Operands& operands, std::string_view usage);

// The refusal's line of "-" as an input of `program`, which reads its
// sound inputs more than once (a peak or a plan first), as no pipe can.
std::string no_standard_input(std::string_view program);
std::string output_path(const std::string& operand);

// Where a program's reports go: standard output, or standard error when its
// data goes to standard output; `quiet` leaves out the summary.
struct Reports {
  std::FILE* to = stdout;
  bool quiet = false;
};
Reports reports(bool data_on_stdout, bool quiet);
void summary(const Reports& r, std::string_view text);  // left out when quiet
void say(const Reports& r, std::string_view text);      // warnings: always
// Whether everything said so far reached its stream.
bool printed(const Reports& r);
// Says the refusal's line (its reason on standard error) and answers its status.
int refuse(const Reports& r, const program::Refusal& refusal);

// For the nine programs whose command lines are fixed: "--help" or
// "--version" as the sole argument prints the usage line and `about`, or
// the version, and answers 0 (1 if standard output cannot be written).
// Nothing for any other command line, which keeps its own meaning.
std::optional<int> help_or_version(int argc, const char* const* argv, std::string_view program,
                                   std::string_view usage, std::string_view about);

}  // namespace cli
