// tempomap: integrates a tempo file into a beat track.
//
// The whole run is checked before the beat file is created: the tempo file
// is read and every segment that could stall is integrated once without
// output, so a refused file or a segment that would never end leaves no
// beat track behind and an existing one untouched.

#include "beat/beat_track.h"
#include "beat/program.h"
#include "beat/tempo_table.h"
#include "common/files.h"
#include "common/report.h"

namespace {

constexpr int kUsage = 1;
constexpr int kTempoFile = 1;
constexpr int kBeatFile = 2;
constexpr int kBadRate = 3;
constexpr int kBadTempoFile = 4;
constexpr int kEndless = 5;
constexpr int kWriteFailed = 6;

}  // namespace

int main(int argc, char** argv) {
  report::print("Beat timing calculator 1.0\n\n");
  if (argc < 3) {
    report::print("Use: tempomap <tempofile> <beatfile> [samplerate]\n");
    return kUsage;
  }
  const std::string tempo_path = argv[1];
  const std::string beat_path = argv[2];

  const std::optional<double> srate = beat::sample_rate(argc > 3 ? argv[3] : nullptr);
  if (!srate) {
    return report::fail(kBadRate, report::format("Sample rate '%s' must be a finite number above zero.", argv[3]));
  }

  beat::TempoTable table;
  {
    files::InFile in = files::open_input(tempo_path, "r");
    if (!in) return report::fail(kTempoFile, report::format("Cannot open tempo file '%s'.", tempo_path.c_str()));
    const beat::TableResult r = beat::read_tempo_table(in.get(), tempo_path, table);
    if (r.status == beat::TableResult::Status::ReadError) {
      return report::fail(kTempoFile, report::format("Cannot open tempo file '%s'.", tempo_path.c_str()));
    }
    if (r.status == beat::TableResult::Status::Refused) return report::fail(kBadTempoFile, r.message);
  }

  if (const auto stall = beat::find_stall(table, *srate))
    return report::fail(kEndless, beat::stall_message(*stall, table, tempo_path));

  if (files::same_file(tempo_path, beat_path)) {
    return report::fail(kBeatFile, report::format("Beat file '%s' is the tempo file itself.", beat_path.c_str()));
  }
  files::OutFile out;
  if (!out.open(beat_path, "wb")) {
    return report::fail(kBeatFile, report::format("Cannot open beat file '%s'.", beat_path.c_str()));
  }
  beat::write_beat_track(table, *srate, out);
  const long samples = long(out.position() / 4);
  if (!out.close()) {
    beat::remove_incomplete(beat_path);
    return report::fail(kWriteFailed, report::format("Cannot write beat file '%s'.", beat_path.c_str()));
  }
  report::print(report::format("%ld samples, %lf seconds\n", samples, double(samples) / *srate));
  // The beat file is complete and stays; only the summary was lost.
  if (!report::printed()) return report::lost(kWriteFailed);
  return 0;
}
