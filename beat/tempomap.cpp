#include "beat/tempomap.h"

#include <optional>
#include <string>

#include "beat/beat_track.h"
#include "beat/program.h"
#include "beat/tempo_model.h"
#include "beat/tempo_table.h"
#include "common/files.h"
#include "common/program.h"
#include "common/report.h"
#include "common/warn.h"
#include "common/cli.h"

namespace tempomap {

namespace {

using program::Refusal;

constexpr const char* kUsage = "Use: tempomap <tempofile> <beatfile> [samplerate]";

struct Request {
  std::string tempo_path;
  std::string beat_path;
  double srate;
};

program::Checked<Request> read_arguments(int argc, const char* const* argv) {
  if (argc < 3) return Refusal(Status::kUsage, kUsage);
  const std::optional<double> srate = beat::sample_rate(argc > 3 ? argv[3] : nullptr);
  if (!srate) return Refusal(Status::kBadRate, beat::rate_refusal(argv[3]));
  if (argc > 3) warn::lenient_double("tempomap", "samplerate", argv[3], "44100 Hz");
  return Request{argv[1], argv[2], *srate};
}

// The refusal of a tempo file that gives no table.
Refusal table_refusal(const beat::TableFault& fault, const std::string& path) {
  using Kind = beat::TableFault::Kind;
  switch (fault.kind) {
    case Kind::ReadError:
      return program::failed_call(Status::kReadFailed, report::format("Cannot read tempo file '%s'.", path.c_str()));
    case Kind::NoNumbers:
      return Refusal(Status::kBadTempoFile,
                     report::format("Tempo file '%s' line %ld does not begin with a beat position and a tempo.",
                                    path.c_str(), fault.line));
    case Kind::NotFinite:
      return Refusal(Status::kBadTempoFile,
                     report::format("Tempo file '%s' line %ld holds a beat position or tempo that is not finite.",
                                    path.c_str(), fault.line));
    case Kind::NoEntries:
      break;
  }
  return Refusal(Status::kBadTempoFile, report::format("Tempo file '%s' holds no tempo entries.", path.c_str()));
}

program::Checked<beat::TempoTable> load_table(const std::string& path) {
  files::InFile in = files::open_input(path, "r");
  if (!in) return program::failed_call(Status::kTempoFile, report::format("Cannot open tempo file '%s'.", path.c_str()));
  beat::TempoTable table;
  if (const auto fault = beat::read_tempo_table(in.get(), table)) return table_refusal(*fault, path);
  for (std::size_t i = 0; i < table.tempo.size(); ++i) {
    if (beat::looks_per_minute(table.tempo[i]))
      warn::say("tempomap", report::format("tempo file '%s' line %ld: ", path.c_str(), table.line[i]) +
                                beat::per_minute_words(table.tempo[i]));
  }
  return table;
}

// Writes the track in one pass and answers its length in samples. A segment
// that stalls stops the pass; the unfinished track is then discarded, and
// an existing beat file stays as it was.
program::Checked<long> write_track(const beat::TempoTable& table, const Request& req, beat::Integration integrate) {
  if (files::same_file(req.tempo_path, req.beat_path)) {
    return Refusal(Status::kBeatFile,
                   report::format("Beat file '%s' is the tempo file itself.", req.beat_path.c_str()));
  }
  files::OutFile out;
  if (!out.open(req.beat_path, "wb"))
    return program::failed_call(Status::kBeatFile, report::format("Cannot open beat file '%s'.", req.beat_path.c_str()));
  if (const auto stall = beat::write_beat_track(table, req.srate, out, integrate))
    return Refusal(Status::kEndless, beat::stall_message(*stall, table, req.tempo_path));
  const long samples = long(out.position() / 4);
  if (!out.close())
    return program::failed_call(Status::kWriteFailed, report::format("Cannot write beat file '%s'.", req.beat_path.c_str()));
  return samples;
}

}  // namespace

int run(int argc, const char* const* argv) { return run_with(argc, argv, beat::integrate_fast); }

int run_with(int argc, const char* const* argv, beat::Integration integrate) {
  if (const auto done = cli::help_or_version(argc, argv, "tempomap", kUsage,
                                             "Integrates a tempo file of <beat> <beats per second> lines into a beat track."))
    return *done;
  report::print("Beat timing calculator 1.0\n\n");
  const program::Checked<Request> req = read_arguments(argc, argv);
  if (!req) return program::refuse(req.refusal());
  const program::Checked<beat::TempoTable> table = load_table(req->tempo_path);
  if (!table) return program::refuse(table.refusal());
  const program::Checked<long> samples = write_track(*table, *req, integrate);
  if (!samples) return program::refuse(samples.refusal());
  report::print(report::format("%ld samples, %lf seconds\n", *samples, double(*samples) / req->srate));
  // The beat file is complete and stays; only the summary was lost.
  if (!report::printed()) return report::lost(int(Status::kWriteFailed));
  return 0;
}

}  // namespace tempomap
