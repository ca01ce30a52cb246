#include "common/cli.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/report.h"

namespace cli {

const char* const kVersion = SUITE_VERSION;

namespace {

std::string help_text(std::string_view usage, std::string_view about, const std::vector<Option>& options) {
  std::string text(usage);
  text += "\n";
  text += about;
  text += "\n\nOptions:\n";
  auto line = [&text](const std::string& names, const char* help) {
    text += "  " + names;
    // Help texts line up behind 24 columns of names: the 10 characters of "-h, --help" get 14
    // spaces. The size is compared first because the unsigned subtraction would wrap for longer
    // names, which get one space.
    text += std::string(names.size() < 24 ? 24 - names.size() : 1, ' ');
    text += help;
    text += "\n";
  };
  for (const Option& o : options) {
    std::string names;
    if (o.short_name != 0) names = std::string("-") + o.short_name + ", ";
    names += std::string("--") + o.long_name;
    if (o.value_name != nullptr) names += std::string(" <") + o.value_name + ">";
    line(names, o.help);
  }
  line("-h, --help", "print this help and end");
  line("-V, --version", "print the version and end");
  return text;
}

// Whether `word` reads as a negative number ("-6", "-0.5", "-.5"): an
// operand such as sing's level adjustment, not an option.
bool negative_number(std::string_view word) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return word.size() > 1 && word[0] == '-' &&
         (digit(word[1]) || (word[1] == '.' && word.size() > 2 && digit(word[2])));
}

bool is_option(std::string_view word) { return word.size() > 1 && word[0] == '-' && !negative_number(word); }

// Whether the option word `word` ("-o", "-qo", "--output", "--out") takes
// the next word as its value. A long name may be cut short as getopt
// allows; an unknown or ambiguous one takes none, and getopt refuses it.
bool takes_next_word(std::string_view word, const std::vector<Option>& options) {
  if (word.starts_with("--")) {
    const std::string_view name = word.substr(2);
    if (name.find('=') != std::string_view::npos) return false;
    const Option* match = nullptr;
    int matches = 0;
    for (const Option& o : options) {
      const std::string_view full(o.long_name);
      if (full == name) return o.value_name != nullptr;
      if (full.starts_with(name)) match = &o, ++matches;
    }
    return matches == 1 && match->value_name != nullptr;
  }
  // A cluster of letters: the first that takes a value takes the rest of
  // the word, or the next word where it is the last letter.
  for (std::size_t i = 1; i < word.size(); ++i) {
    for (const Option& o : options) {
      if (o.short_name == word[i] && o.value_name != nullptr) return i + 1 == word.size();
    }
  }
  return false;
}

// The words after the program's name with the options first, then "--" and
// the operands in their order: options may stand anywhere before a "--",
// as most command-line tools take them. A word that reads as a negative
// number is an operand, unless it is an option's value.
std::vector<std::string> options_first(int argc, const char* const* argv, const std::vector<Option>& options) {
  std::vector<std::string> opts, operands;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view word(argv[i]);
    if (word == "--") {
      ++i;
      break;
    }
    if (!is_option(word)) {
      operands.emplace_back(word);
      continue;
    }
    opts.emplace_back(word);
    if (!takes_next_word(word, options)) continue;
    // The last word, its value missing: getopt refuses it where nothing
    // follows it.
    if (i + 1 == argc) return opts;
    opts.emplace_back(argv[++i]);
  }
  for (; i < argc; ++i) operands.emplace_back(argv[i]);
  opts.emplace_back("--");
  opts.insert(opts.end(), operands.begin(), operands.end());
  return opts;
}

Parsed stop(int status) {
  Parsed p;
  p.done = true;
  p.status = status;
  return p;
}

}  // namespace

Parsed parse(int argc, const char* const* argv, std::string_view program, std::string_view usage,
             std::string_view about, const std::vector<Option>& options, int usage_status) {
  // getopt keeps its own state: a value per option letter, 1000 + index for
  // long options without a letter.
  std::string shorts = "+:hV";  // "+": options end at the first operand
  std::vector<struct option> longs;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const Option& o = options[i];
    const int code = o.short_name != 0 ? o.short_name : int(1000 + i);
    if (o.short_name != 0) {
      shorts += o.short_name;
      if (o.value_name != nullptr) shorts += ':';
    }
    longs.push_back({o.long_name, o.value_name != nullptr ? required_argument : no_argument, nullptr, code});
  }
  longs.push_back({"help", no_argument, nullptr, 'h'});
  longs.push_back({"version", no_argument, nullptr, 'V'});
  longs.push_back({nullptr, 0, nullptr, 0});

  // getopt reads a writable argv: a copy, its options put first.
  std::vector<std::string> words = options_first(argc, argv, options);
  words.insert(words.begin(), argc > 0 ? argv[0] : "");
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  const int count = int(args.size());
  args.push_back(nullptr);

  Parsed parsed;
  optind = 0;  // a fresh scan on every call
  opterr = 0;
  for (;;) {
    const int c = getopt_long(count, args.data(), shorts.c_str(), longs.data(), nullptr);
    if (c == -1) break;
    if (c == 'h') {
      report::print(help_text(usage, about, options));
      return stop(report::printed() ? 0 : report::lost(usage_status));
    }
    if (c == 'V') {
      report::print(std::string(program) + " " + kVersion + "\n");
      return stop(report::printed() ? 0 : report::lost(usage_status));
    }
    if (c == '?' || c == ':') {
      const bool letter = c == '?' && optopt > 0 && optopt < 256;
      const std::string which = letter ? std::string("-") + char(optopt) : std::string(args[optind - 1]);
      const std::string what = c == ':' ? "Option " + report::quoted(which) + " needs a value"
                                        : "Unknown option " + report::quoted(which);
      report::print(what + "\n" + std::string(usage) + "\n");
      return stop(usage_status);
    }
    const Option* o = nullptr;
    for (std::size_t i = 0; i < options.size(); ++i)
      if (c == (options[i].short_name != 0 ? options[i].short_name : int(1000 + i))) o = &options[i];
    parsed.command.options.push_back({o->long_name, optarg != nullptr ? std::string(optarg) : std::string()});
  }
  for (int i = optind; i < count; ++i) parsed.command.operands.emplace_back(args[std::size_t(i)]);
  return parsed;
}

bool given(const Command& command, std::string_view name) { return value(command, name).has_value(); }

std::optional<std::string> value(const Command& command, std::string_view name) {
  std::optional<std::string> v;
  for (const Given& g : command.options)
    if (g.name == name) v = g.value;
  return v;
}

bool is_stdio(std::string_view operand) { return operand == "-"; }

bool writes_stdout(const std::string& operand) {
  if (is_stdio(operand)) return true;
  struct stat named{}, out{};
  return ::stat(operand.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && named.st_dev == out.st_dev &&
         named.st_ino == out.st_ino;
}

std::string input_path(const std::string& operand) { return is_stdio(operand) ? "/dev/stdin" : operand; }

std::optional<std::string> operands_misfit(std::size_t given, const Operands& operands, std::string_view usage) {
  if (given >= operands.least && given <= operands.most) return std::nullopt;
  if (given == 0) return std::string(usage);
  const std::string program(operands.program);
  return (given < operands.least ? "Too few operands: " : "Too many operands: ") + program + " takes " +
         std::string(operands.takes) + "; " + program + " --help shows the options";
}

std::string no_standard_input(std::string_view program) {
  return "Standard input ('-') cannot be an input of " + std::string(program) +
         ", which reads its inputs more than once: save the sound to a file and name that";
}

std::string output_path(const std::string& operand) { return is_stdio(operand) ? "/dev/stdout" : operand; }

Reports reports(bool data_on_stdout, bool quiet) { return Reports{data_on_stdout ? stderr : stdout, quiet}; }

void summary(const Reports& r, std::string_view text) {
  if (!r.quiet) say(r, text);
}

void say(const Reports& r, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), r.to);
  std::fflush(r.to);
}

bool printed(const Reports& r) { return r.to == stdout ? report::printed() : true; }

int refuse(const Reports& r, const program::Refusal& refusal) {
  if (r.to == stdout) return program::refuse(refusal);
  // The refusal's line and its reason, both on standard error.
  std::string line = refusal.line;
  if (!refusal.reason.empty()) line += ": " + refusal.reason;
  say(r, line + "\n");
  return refusal.status;
}

std::optional<int> help_or_version(int argc, const char* const* argv, std::string_view program,
                                   std::string_view usage, std::string_view about) {
  if (argc != 2) return std::nullopt;
  const std::string_view arg(argv[1]);
  std::string text;
  if (arg == "--help") {
    text = std::string(usage) + "\n" + std::string(about) + "\n";
  } else if (arg == "--version") {
    text = std::string(program) + " " + kVersion + "\n";
  } else {
    return std::nullopt;
  }
  report::print(text);
  return report::printed() ? 0 : report::lost(1);
}

}  // namespace cli
