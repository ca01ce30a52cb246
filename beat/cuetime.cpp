#include "beat/cuetime.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "beat/tempo_table.h"
#include "common/cli.h"
#include "common/files.h"
#include "common/numbers.h"
#include "common/report.h"
#include "common/text.h"

namespace cuetime {

namespace {

using program::Refusal;

constexpr const char* kUsageLine = "Use: cuetime [-r <hz>] [-q] [-o <outfile>] <tempofile> <cuefile> [<outfile>]";


// The lines of a text, each with its line end; text after the last line
// end is a line of its own.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // The pieces are views into `text`, so the caller's string must outlive them. An empty text
  // gives no lines, and a piece is never empty: "a\nb" gives "a\n" and "b".
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t n = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  return lines;
}

// Answers line.size() when every character is blank, so a caller must test the index before
// reading the line there.
std::size_t first_non_blank(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && text::is_blank(line[i])) ++i;
  return i;
}

// A line that carries nothing: only blanks, or a "#" comment.
bool is_note(std::string_view line, std::size_t first) {
  // The size test stands first and keeps line[first] within the line.
  return first == line.size() || line[first] == '\n' || line[first] == '#';
}

std::string at_line(const std::string& path, long line, const std::string& what) {
  return report::format("%s:%ld: %s", path.c_str(), line, what.c_str());
}

// The refusal of a tempo file that gives no table.
Refusal tempo_refusal(const beat::TableFault& fault, const std::string& path) {
  using Kind = beat::TableFault::Kind;
  switch (fault.kind) {
    case Kind::ReadError:
      return program::failed_call(Status::kReadFailed, report::format("Cannot read tempo file '%s'.", path.c_str()));
    case Kind::NoNumbers:
      return Refusal(Status::kBadTempo, at_line(path, fault.line, "the line does not begin with a beat position and a tempo"));
    case Kind::NotFinite:
      return Refusal(Status::kBadTempo, at_line(path, fault.line, "the beat position or tempo is not finite"));
    case Kind::NoEntries:
      break;
  }
  return Refusal(Status::kBadTempo, path + ": the file holds no tempo entries");
}

// A decimal number at the start of `text`, an optional sign in front, and
// where it ends. Answers nothing where none begins there.
std::optional<double> number_at(std::string_view text, std::size_t& length) {
  // from_chars takes a minus sign but no plus, so the plus is stepped over here. "+-3" would then
  // read as -3, which is why that pair is turned away.
  const bool plus = !text.empty() && text[0] == '+';
  const char* from = text.data() + (plus ? 1 : 0);
  if (plus && text.size() > 1 && text[1] == '-') return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(from, text.data() + text.size(), v, std::chars_format::general);
  if (ec == std::errc::invalid_argument) return std::nullopt;
  // Counted from the start of `text`, not from `from`, so a skipped plus is included: "+1.5 x"
  // gives 4. Where no number begins, `length` stays as the caller set it.
  length = std::size_t(end - text.data());
  // Beyond the range of doubles from_chars gives no value: the C library
  // reads the same digits as an infinity (refused later) or a zero.
  if (ec == std::errc::result_out_of_range) return std::strtod(std::string(from, end).c_str(), nullptr);
  return v;
}

// The time or sample number that stands in the place of `beat`.
program::Checked<std::string> cue_value(const beat::TempoModel& model, double beat, std::optional<double> rate) {
  const double seconds = model.seconds(beat);
  if (!rate) return report::format("%.6f", seconds);
  const std::optional<long long> sample = beat::sample_number(seconds, *rate);
  if (!sample) return Refusal(Status::kBadCue, report::format("the time %.6f s lies beyond the sample numbers", seconds));
  return std::to_string(*sample);
}

std::optional<Refusal> read_cues(const std::string& path, std::string& text) {
  files::InFile in = files::open_input(cli::input_path(path), "r");
  if (!in) return program::failed_call(Status::kCueFile, report::format("Cannot open cue file '%s'.", path.c_str()));
  char block[1 << 16];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, in.get())) > 0) text.append(block, n);
  if (std::ferror(in.get())) return program::failed_call(Status::kReadFailed, report::format("Cannot read cue file '%s'.", path.c_str()));
  return std::nullopt;
}

std::vector<std::string> tempo_warnings(const beat::TempoModel& model, const std::string& path) {
  std::vector<std::string> warnings;
  for (const beat::TempoPoint& p : model.points()) {
    if (beat::looks_per_minute(p.tempo))
      warnings.push_back(report::format("Warning: %s: at beat %.10g, ", path.c_str(), p.beat) +
                         beat::per_minute_words(p.tempo) + "\n");
  }
  return warnings;
}

program::Checked<double> read_rate(const std::string& text) {
  const std::optional<double> v = num::decimal(text);
  if (!v || !std::isfinite(*v) || !(*v > 0))
    return Refusal(Status::kBadRate, "Sample rate " + report::quoted(text) + " must be a finite number above zero.");
  return *v;
}

// An empty `rate` means that times are given in seconds.
struct Request {
  std::string tempo_path, cue_path, out_path;
  std::optional<double> rate;
};

cli::Parsed parse_command(int argc, const char* const* argv) {
  return cli::parse(argc, argv, "cuetime", kUsageLine,
                    "Replaces the beat position at the start of each cue line by its exact time in seconds.",
                    {{'r', "rate", "hz", "give sample numbers at this rate instead of seconds"}, cli::kQuiet, cli::kOutput},
                    int(Status::kUsage));
}

program::Checked<Request> read_request(const cli::Command& c) {
  // The output is named by -o, or else by the third operand.
  std::vector<std::string> operands = c.operands;
  if (const auto output = cli::value(c, cli::kOutput.long_name)) operands.push_back(*output);
  if (const auto misfit = cli::operands_misfit(
          operands.size(), {3, 3, "cuetime", "a tempo file, a cue file and an output file (or -o <file>)"}, kUsageLine)) {
    return Refusal(Status::kUsage, *misfit);
  }
  Request req{operands[0], operands[1], operands[2], std::nullopt};
  for (const cli::Given& g : c.options) {
    if (g.name != "rate") continue;
    const program::Checked<double> rate = read_rate(g.value);
    if (!rate) return rate.refusal();
    req.rate = *rate;
  }
  return req;
}

std::optional<Refusal> check_output(const Request& req) {
  for (const auto& [input, what] : {std::pair{&req.tempo_path, "tempo"}, std::pair{&req.cue_path, "cue"}}) {
    if (files::same_file(cli::output_path(req.out_path), cli::input_path(*input))) {
      return Refusal(Status::kOutFile,
                     report::format("Output file '%s' is the %s file itself.", req.out_path.c_str(), what));
    }
  }
  return std::nullopt;
}

}  // namespace

program::Checked<beat::TempoModel> read_tempo(std::FILE* f, const std::string& path) {
  beat::TempoTable table;
  if (const auto fault = beat::read_tempo_table(f, table, true)) return tempo_refusal(*fault, path);
  std::vector<beat::TempoPoint> points;
  points.reserve(table.tbeat.size());
  for (std::size_t i = 0; i < table.tbeat.size(); ++i) points.push_back({table.tbeat[i], table.tempo[i]});
  if (const auto fault = beat::check(points))
    return Refusal(Status::kBadTempo, at_line(path, table.line[fault->index], fault->what));
  return beat::TempoModel(std::move(points));
}

namespace {

// A cue line and what stands in place of its beat position, if it has one.
struct Cue {
  std::string_view line;
  std::size_t at = 0, end = 0;  // the beat position's first character and the one after it
  std::string value;           // empty on a blank or "#" line
};

bool blanks_are_spaces(std::string_view blanks) { return blanks.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

program::Checked<std::string> convert_cues(const beat::TempoModel& model, std::string_view text,
                                           const std::string& path, std::optional<double> rate) {
  const std::vector<std::string_view> lines = lines_of(text::without_byte_order_mark(text));
  const double first = model.points().front().beat;
  std::vector<Cue> cues;
  cues.reserve(lines.size());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string_view line = lines[k];
    const long number = long(k) + 1;
    const std::size_t at = first_non_blank(line);
    if (is_note(line, at)) {
      cues.push_back({line, 0, 0, {}});
      continue;
    }
    std::size_t length = 0;
    const std::optional<double> beat = number_at(line.substr(at), length);
    if (!beat) return Refusal(Status::kBadCue, at_line(path, number, "the line does not begin with a beat position"));
    const std::size_t end = at + length;
    if (end < line.size() && !text::is_blank(line[end]) && line[end] != '\n')
      return Refusal(Status::kBadCue, at_line(path, number, "the beat position is not followed by a blank"));
    if (!std::isfinite(*beat)) return Refusal(Status::kBadCue, at_line(path, number, "the beat position is not finite"));
    if (*beat < first) {
      return Refusal(Status::kBadCue, at_line(path, number,
                                              report::format("beat %.9g lies before the first tempo entry, at beat %.9g",
                                                             *beat, first)));
    }
    const program::Checked<std::string> value = cue_value(model, *beat, rate);
    if (!value) return Refusal(Status::kBadCue, at_line(path, number, value.refusal().line));
    cues.push_back({line, at, end, *value});
  }
  // The values stand right-aligned in one column, as wide as the widest
  // with the spaces in front of it: lines that are lined up stay so, and
  // none loses a space. A line indented with a tab keeps its blanks.
  std::size_t column = 0;
  for (const Cue& c : cues)
    if (!c.value.empty() && blanks_are_spaces(c.line.substr(0, c.at))) column = std::max(column, c.at + c.value.size());
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (const Cue& c : cues) {
    if (c.value.empty()) {
      out += c.line;
      continue;
    }
    if (blanks_are_spaces(c.line.substr(0, c.at))) {
      out.append(column - c.value.size(), ' ');
    } else {
      out += c.line.substr(0, c.at);
    }
    out += c.value;
    out += c.line.substr(c.end);
  }
  return out;
}

int run(int argc, const char* const* argv) {
  const cli::Parsed parsed = parse_command(argc, argv);
  if (parsed.done) return parsed.status;  // --help, --version or a refused option
  const program::Checked<Request> req = read_request(parsed.command);
  if (!req) return program::refuse(req.refusal());
  // cuetime prints no summary, so -q has nothing to leave out.
  const cli::Reports reports = cli::reports(cli::writes_stdout(req->out_path), false);

  files::InFile tempo = files::open_input(cli::input_path(req->tempo_path), "r");
  if (!tempo)
    return cli::refuse(reports, program::failed_call(Status::kTempoFile, report::format("Cannot open tempo file '%s'.",
                                                                                        req->tempo_path.c_str())));
  const program::Checked<beat::TempoModel> model = read_tempo(tempo.get(), req->tempo_path);
  if (!model) return cli::refuse(reports, model.refusal());
  tempo.reset();
  for (const std::string& w : tempo_warnings(*model, req->tempo_path)) cli::say(reports, w);
  std::string cue_text;
  if (auto r = read_cues(req->cue_path, cue_text)) return cli::refuse(reports, *r);
  const program::Checked<std::string> converted = convert_cues(*model, cue_text, req->cue_path, req->rate);
  if (!converted) return cli::refuse(reports, converted.refusal());

  if (auto r = check_output(*req)) return cli::refuse(reports, *r);
  files::OutFile out;
  if (!out.open(cli::output_path(req->out_path), "w"))
    return cli::refuse(reports, program::failed_call(Status::kOutFile, report::format("Cannot open output file '%s'.",
                                                                                      req->out_path.c_str())));
  out.write(*converted);
  if (!out.close())
    return cli::refuse(reports, program::failed_call(Status::kWriteFailed, report::format("Cannot write output file '%s'.",
                                                                                         req->out_path.c_str())));
  return 0;
}

}  // namespace cuetime
