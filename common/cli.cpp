#include "common/cli.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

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

  // getopt may permute a writable argv; the copy keeps the caller's intact.
  std::vector<char*> args;
  std::vector<std::unique_ptr<char[]>> copies;
  for (int i = 0; i < argc; ++i) {
    const std::string_view a(argv[i]);
    copies.emplace_back(new char[a.size() + 1]);
    a.copy(copies.back().get(), a.size());
    copies.back()[a.size()] = '\0';
    args.push_back(copies.back().get());
  }
  args.push_back(nullptr);

  Parsed parsed;
  optind = 0;  // a fresh scan on every call
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, args.data(), shorts.c_str(), longs.data(), nullptr);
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
  for (int i = optind; i < argc; ++i) parsed.command.operands.emplace_back(argv[i]);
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
