#pragma once
// Command lines of the suite's own programs (not the nine whose command
// lines are fixed): getopt rules ("-g -6", "-g-6", "--gain=-6", "--" ending
// the options, options before the operands), "--help" printing the usage and
// one line per option on standard output, "--version" printing one line.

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

// For the nine programs whose command lines are fixed: "--help" or
// "--version" as the sole argument prints the usage line and `about`, or
// the version, and answers 0 (1 if standard output cannot be written).
// Nothing for any other command line, which keeps its own meaning.
std::optional<int> help_or_version(int argc, const char* const* argv, std::string_view program,
                                   std::string_view usage, std::string_view about);

}  // namespace cli
