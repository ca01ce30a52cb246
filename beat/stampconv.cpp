// stampconv: replaces beat stamps in fixed columns of a text file by the
// times at which a beat track reaches them.
//
// Every argument and both inputs are checked before the target is created,
// so a refused run never empties an earlier conversion of the same name.

#include <optional>
#include <string>

#include "beat/line_reader.h"
#include "beat/program.h"
#include "beat/stamps.h"
#include "common/files.h"
#include "common/numbers.h"
#include "common/report.h"

namespace {

constexpr int kUsage = 1;
constexpr int kSourceFile = 2;
constexpr int kTargetFile = 3;
constexpr int kBeatFile = 4;
constexpr int kBadArgument = 5;
constexpr int kWriteFailed = 6;

struct Paths {
  std::string source, target, beat;
};

std::string cannot_open(const char* what, const std::string& path) {
  return report::format("Cannot open %s file '%s'.", what, path.c_str());
}

// Ends a run that has already created the target: what it holds is partial.
int abandon(const Paths& p, files::OutFile& out, int status, const std::string& message) {
  out.close();
  beat::remove_incomplete(p.target);
  return report::fail(status, message);
}

}  // namespace

int main(int argc, char** argv) {
  report::print("Time stamp converter 1.0\n\n");
  if (argc < 6) {
    report::print("Use: stampconv <sourcefile> <bcol> <ecol> <targetfile> <beatfile> [samplerate]\n");
    return kUsage;
  }
  const Paths paths{argv[1], argv[4], argv[5]};

  files::InFile source = files::open_input(paths.source, "r");
  if (!source) return report::fail(kSourceFile, cannot_open("source", paths.source));

  const std::optional<long> bcol = num::scan_long(argv[2]);
  if (!bcol) {
    return report::fail(kBadArgument, report::format("First stamp column '%s' is not a whole number.", argv[2]));
  }
  if (*bcol < 0) {
    return report::fail(kBadArgument, report::format("First stamp column '%s' is below 0.", argv[2]));
  }
  const std::optional<long> ecol = num::scan_long(argv[3]);
  if (!ecol) {
    return report::fail(kBadArgument, report::format("Last stamp column '%s' is not a whole number.", argv[3]));
  }
  const std::optional<double> rate = beat::sample_rate(argc > 6 ? argv[6] : nullptr);
  if (!rate) {
    return report::fail(kBadArgument, report::format("Sample rate '%s' must be a finite number above zero.", argv[6]));
  }

  files::InFile track = files::open_input(paths.beat, "rb");
  if (!track) return report::fail(kBeatFile, cannot_open("beat", paths.beat));

  if (files::same_file(paths.target, paths.source)) {
    return report::fail(kTargetFile, report::format("Target file '%s' is the source file itself.", paths.target.c_str()));
  }
  if (files::same_file(paths.target, paths.beat)) {
    return report::fail(kTargetFile, report::format("Target file '%s' is the beat file itself.", paths.target.c_str()));
  }
  files::OutFile target;
  if (!target.open(paths.target, "w")) return report::fail(kTargetFile, cannot_open("target", paths.target));

  beat::BeatReader beats(track.get());
  beat::Converter conv = beat::start_converter(*bcol, *ecol, *rate, beats);
  beat::LineReader lines(source.get());
  std::string line;
  beat::LineReader::Result r;
  while ((r = lines.next(line)) == beat::LineReader::Result::Line) {
    if (const std::optional<std::string> converted = beat::convert(conv, line)) target.write(*converted);
  }
  if (r == beat::LineReader::Result::Error) {
    return abandon(paths, target, kSourceFile, cannot_open("source", paths.source));
  }
  if (beats.failed()) return abandon(paths, target, kBeatFile, cannot_open("beat", paths.beat));

  track.reset();
  if (!target.close()) {
    beat::remove_incomplete(paths.target);
    return report::fail(kWriteFailed, report::format("Cannot write target file '%s'.", paths.target.c_str()));
  }
  source.reset();
  report::print(report::format("%ld rejected lines\n", conv.rejected));
  // The target is complete and stays; only the count was lost.
  if (!report::printed()) return report::lost(kWriteFailed);
  return 0;
}
