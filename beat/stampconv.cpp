#include "beat/stampconv.h"

#include <optional>
#include <string>
#include <string_view>

#include "common/line_reader.h"
#include "beat/program.h"
#include "beat/stamps.h"
#include "common/files.h"
#include "common/numbers.h"
#include "common/program.h"
#include "common/report.h"
#include "common/warn.h"
#include "common/cli.h"

namespace stampconv {

namespace {

using program::Refusal;

constexpr const char* kProgram = "stampconv";
constexpr const char* kUsage = "Use: stampconv <sourcefile> <bcol> <ecol> <targetfile> <beatfile> [samplerate]";

struct Request {
  std::string source, target, beat;
  long bcol = 0, ecol = 0;
  double rate = beat::kDefaultRate;
};

std::string cannot(const char* what, const char* which, const std::string& path) {
  return report::format("Cannot %s %s file '%s'.", what, which, path.c_str());
}

std::optional<Refusal> read_columns(const char* const* argv, Request& req) {
  const std::optional<long> bcol = num::lenient_long(argv[2]);
  if (!bcol)
    return Refusal(Status::kBadArgument, report::format("First stamp column '%s' is not a whole number.", argv[2]));
  if (*bcol < 0) return Refusal(Status::kBadArgument, report::format("First stamp column '%s' is below 0.", argv[2]));
  const std::optional<long> ecol = num::lenient_long(argv[3]);
  if (!ecol)
    return Refusal(Status::kBadArgument, report::format("Last stamp column '%s' is not a whole number.", argv[3]));
  warn::lenient_whole(kProgram, "bcol", argv[2], "");
  warn::lenient_whole(kProgram, "ecol", argv[3], "");
  req.bcol = *bcol;
  req.ecol = *ecol;
  return std::nullopt;
}

// Both inputs are still being read while the target is written, so the target must be neither of
// them.
std::optional<Refusal> check_target(const Request& req) {
  if (files::same_file(req.target, req.source)) {
    return Refusal(Status::kTargetFile,
                   report::format("Target file '%s' is the source file itself.", req.target.c_str()));
  }
  if (files::same_file(req.target, req.beat)) {
    return Refusal(Status::kTargetFile,
                   report::format("Target file '%s' is the beat file itself.", req.target.c_str()));
  }
  return std::nullopt;
}

// Converts every line of the source into the target, which the caller
// puts in place. The converted lines gather in one buffer that goes out in
// large blocks.
std::optional<Refusal> convert_lines(const Request& req, const beat::StampFormat& format, std::FILE* source,
                                     std::FILE* track, files::OutFile& target, long& rejected) {
  constexpr std::size_t kFlush = 1 << 16;
  beat::BeatReader beats(track);
  beat::Converter conv = beat::start_converter(req.bcol, req.ecol, req.rate, beats, format);
  lines::LineReader source_lines(source);
  std::string out;
  out.reserve(2 * kFlush);
  std::string_view line;
  lines::LineReader::Result r;
  while ((r = source_lines.next(line)) == lines::LineReader::Result::Line) {
    beat::convert(conv, line, out);
    if (out.size() >= kFlush) {
      target.write(out);
      out.clear();
    }
  }
  target.write(out);
  if (r == lines::LineReader::Result::Error) return program::failed_call(Status::kReadFailed, cannot("read", "source", req.source));
  if (beats.failed()) return program::failed_call(Status::kReadFailed, cannot("read", "beat", req.beat));
  rejected = conv.rejected;
  return std::nullopt;
}

}  // namespace

int run(int argc, const char* const* argv) { return run_with(argc, argv, beat::kStampFormat); }

int run_with(int argc, const char* const* argv, const beat::StampFormat& format) {
  if (const auto done = cli::help_or_version(argc, argv, kProgram, kUsage,
                                             "Replaces the beat stamps in columns bcol to ecol of a text file by times in seconds."))
    return *done;
  report::print("Time stamp converter 1.0\n\n");
  if (argc < 6) return program::refuse(Refusal(Status::kUsage, kUsage));
  Request req{argv[1], argv[4], argv[5]};

  files::InFile source = files::open_input(req.source, "r");
  if (!source) return program::refuse(program::failed_call(Status::kSourceFile, cannot("open", "source", req.source)));
  if (auto refusal = read_columns(argv, req)) return program::refuse(*refusal);
  const std::optional<double> rate = beat::sample_rate(argc > 6 ? argv[6] : nullptr);
  if (!rate) return program::refuse({Status::kBadArgument, beat::rate_refusal(argv[6])});
  if (argc > 6) warn::lenient_double(kProgram, "samplerate", argv[6], "44100 Hz");
  req.rate = *rate;

  // The beat track is opened before the target is created, so a missing
  // track leaves an existing target as it was.
  files::InFile track = files::open_input(req.beat, "rb");
  if (!track) return program::refuse(program::failed_call(Status::kBeatFile, cannot("open", "beat", req.beat)));
  if (auto refusal = check_target(req)) return program::refuse(*refusal);
  files::OutFile target;
  if (!target.open(req.target, "w")) return program::refuse(program::failed_call(Status::kTargetFile, cannot("open", "target", req.target)));

  long rejected = 0;
  if (auto refusal = convert_lines(req, format, source.get(), track.get(), target, rejected))
    return program::refuse(*refusal);
  track.reset();
  if (!target.close()) return program::refuse(program::failed_call(Status::kWriteFailed, cannot("write", "target", req.target)));
  source.reset();
  report::print(report::format("%ld rejected lines\n", rejected));
  // The target is complete and stays; only the count was lost.
  if (!report::printed()) return report::lost(int(Status::kWriteFailed));
  return 0;
}

}  // namespace stampconv
