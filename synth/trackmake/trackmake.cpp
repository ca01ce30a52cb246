#include "synth/trackmake/trackmake.h"

#include <cstdio>

#include "common/cli.h"
#include "common/files.h"
#include "common/numbers.h"
#include "common/report.h"
#include "synth/import/derive.h"
#include "synth/track_source.h"
#include "synth/trackmake/track_writer.h"
#include "synth/tracks.h"

namespace trackmake {

namespace {

constexpr double kDefaultRate = 44100.0;
constexpr const char* kUsage =
    "Use: trackmake [-q] [--part <NAME|NUMBER>] [--write-score <FILE>] <scorefile> <projecttag> [samplerate]";

// The score as the parser makes it of the file, read in chunks. A read
// error is refused as such, whatever fault the bytes before it held.
Score read_score(std::FILE* in, const std::string& path, const ScoreStatuses& statuses) {
  ScoreParser parser(path, statuses.malformed);
  char chunk[65536];
  try {
    for (std::size_t n = sizeof chunk; n == sizeof chunk;) {
      n = std::fread(chunk, 1, sizeof chunk, in);
      parser.feed(std::string_view(chunk, n));
    }
  } catch (const program::Refusal&) {
    if (!std::ferror(in)) throw;
  }
  if (std::ferror(in)) throw program::failed_call(statuses.cannot_read, "Cannot read score file '" + path + "'");
  return parser.finish();
}

// The track of `tag` that is the score itself, if any: writing it would
// destroy the score.
std::optional<std::string> track_that_is(const std::string& score_path, const std::string& tag) {
  for (const std::string& ext : synth::track_extensions()) {
    const std::string path = synth::makefn(tag, ext);
    if (files::same_file(score_path, path)) return path;
  }
  return std::nullopt;
}

// What to do with the second project, which no program of the format
// would guess: its generator, and the sum that gives the sung words.
std::string noise_hint(const std::string& tag, const std::string& noise_tag) {
  return "The consonants' noise is a project of its own: render " + tag + " with larynth and " + noise_tag +
         " with larynth_air, then wavmix -g 0 -o " + tag + "_sung.wav " + tag + ".WAV " + noise_tag +
         ".WAV sums the sung words (sing renders a score in one step)\n";
}

// The score an imported file derives, its warnings printed on standard
// error once the score parser has accepted it. A fault the parser finds
// (a syllable that cannot be sung) names the derived score, whose line
// numbers are not the file's.
Score import_score(const std::string& path, const ImportOptions& import, const ScoreStatuses& statuses,
                   std::string& text) {
  scoreimport::Derived derived =
      scoreimport::derive_file(path, import.part, {statuses.cannot_read, statuses.malformed});
  ScoreParser parser(path + " (derived score)", statuses.malformed);
  parser.feed(derived.text);
  Score score = parser.finish();
  for (const std::string& line : derived.warnings) std::fprintf(stderr, "%s\n", line.c_str());
  text = std::move(derived.text);
  return score;
}

}  // namespace

void print_level_warnings(const ScoreProject& project) {
  for (const std::string& line : project.level_warnings) std::fprintf(stderr, "%s\n", line.c_str());
}

const std::vector<cli::Option> kImportOptions = {
    {0, "part", "NAME|NUMBER", "the part (MusicXML) or track (MIDI) to sing; default: the first with lyrics"},
    {0, "write-score", "FILE", "write the score derived from a MusicXML or MIDI file to FILE"},
};

program::Checked<ImportOptions> import_options(const cli::Command& command, const std::string& score_path,
                                               int usage, int cannot_create, int cannot_write) {
  ImportOptions import{"", "", cannot_create, cannot_write};
  for (const cli::Given& given : command.options) {
    if (given.name == "part") import.part = given.value;
    if (given.name == "write-score") import.write_score = given.value;
  }
  const bool imported = scoreimport::is_imported(score_path);
  if (!imported && (!import.part.empty() || !import.write_score.empty())) {
    return program::Refusal(usage, "Options --part and --write-score take a MusicXML or MIDI file");
  }
  if (!import.write_score.empty() && files::same_file(score_path, import.write_score)) {
    return program::Refusal(usage, "The score to write '" + import.write_score + "' is the file '" + score_path + "'");
  }
  return import;
}

std::string warning_text(const ScoreProject& project) {
  std::string text;
  // Every warning ends its own line, so run can append its summary directly; without warnings the
  // text is empty.
  for (const std::string& line : project.warnings) text += line + "\n";
  return text;
}

program::Checked<double> read_rate(const std::string& text, int status) {
  // The whole argument must be a rate: a stray letter would otherwise give
  // tracks at a rate the user did not ask for.
  const std::optional<double> v = num::decimal(text);
  if (!v || !(*v >= 1.0 && *v < synth::kRateLimit)) {
    return program::Refusal(status, "Sample rate '" + text +
                                        "' is not a number of at least 1 and below 1073741824");
  }
  return *v;
}

ScoreProject read_project(const std::string& path, double srate, const std::string& tag,
                          const ScoreStatuses& statuses, Renderer renderer, const ImportOptions& import) {
  const files::InFile in = files::open_input(path, "rb");
  if (!in) throw program::failed_call(statuses.cannot_read, "Cannot open score file '" + path + "'");
  if (!tag.empty()) {
    if (const auto track = track_that_is(path, tag)) {
      throw program::Refusal(Status::kScoreIsTrack, "Track file '" + *track + "' is the score file '" + path + "'");
    }
  }
  std::string derived;
  const Score score = scoreimport::is_imported(path) ? import_score(path, import, statuses, derived)
                                                     : read_score(in.get(), path, statuses);
  const auto samples = sample_count(score.length, srate);
  if (!samples) {
    throw score_refusal(statuses.malformed, path, score.length_line,
                        report::format("length %.10g s at %.10g Hz gives more than %lld samples", score.length,
                                       srate, static_cast<long long>(kMaxSamples)));
  }
  if (renderer == Renderer::kVoiced && !score.breath.empty()) {
    throw score_refusal(statuses.malformed, path, score.breath_line,
                        "the breath line is sung by larynth_air's build: sing --air");
  }
  if (!import.write_score.empty()) {
    scoreimport::write_score(derived, import.write_score, import.cannot_create, import.cannot_write);
  }
  ScoreProject project;
  if (score.literal) {
    project.plan = plan_project(score, srate);
  } else {
    const bool air = renderer == Renderer::kAir || (renderer == Renderer::kTrackFiles && !score.breath.empty());
    SungPlan sung = sung_plan(score, srate, air ? Build::kAir : Build::kVoiced);
    project.plan = std::move(sung.tracks);
    project.level_warnings = std::move(sung.wrap_warnings);
  }
  if (score.consonant_noise) project.noise = plan_noise(score, srate);
  project.samples = *samples;
  project.srate = srate;
  project.warnings = score.warnings;
  for (std::string& w : warnings(project.plan, score.length, srate)) project.warnings.push_back(std::move(w));
  return project;
}

int run(int argc, const char* const* argv) {
  const cli::Parsed parsed =
      cli::parse(argc, argv, "trackmake", kUsage,
                 "Writes the 17 control tracks of a voice project from a text score (- reads standard input), "
                 "or from a MusicXML or MIDI file.",
                 {cli::kQuiet, kImportOptions[0], kImportOptions[1]},
                 int(Status::kUsage));
  if (parsed.done) return parsed.status;
  const std::vector<std::string>& args = parsed.command.operands;
  if (const auto misfit = cli::operands_misfit(
          args.size(), {2, 3, "trackmake", "a score file and a project tag, then optionally a sample rate"}, kUsage)) {
    return program::refuse({Status::kUsage, *misfit});
  }
  const std::string score_path = cli::input_path(args[0]);
  const cli::Reports reports = cli::reports(false, cli::given(parsed.command, cli::kQuiet.long_name));
  const std::string& tag = args[1];
  if (tag.empty()) return program::refuse({Status::kBadArgument, "The project tag is empty"});
  double srate = kDefaultRate;
  if (args.size() > 2) {
    const auto rate = read_rate(args[2], int(Status::kBadArgument));
    if (!rate) return program::refuse(rate.refusal());
    srate = *rate;
  }

  const auto import = import_options(parsed.command, score_path, int(Status::kUsage),
                                     int(Status::kCannotCreateTrack), int(Status::kCannotWriteTrack));
  if (!import) return program::refuse(import.refusal());
  const ScoreProject project =
      read_project(score_path, srate, tag, {int(Status::kCannotOpenScore), int(Status::kBadScore)},
                   Renderer::kTrackFiles, *import);
  print_level_warnings(project);
  // The noise of the lyrics' consonants is a project of its own, for
  // larynth_air.
  const std::string noise_tag = tag + kNoiseSuffix;
  if (project.noise) {
    if (const auto track = track_that_is(score_path, noise_tag)) {
      return program::refuse(
          {Status::kScoreIsTrack, "Track file '" + *track + "' is the score file '" + score_path + "'"});
    }
  }
  ProjectWriter writer(tag);
  if (const auto refusal = writer.write(project)) return program::refuse(*refusal);
  ProjectWriter noise_writer(noise_tag);
  ScoreProject noise = project;
  if (project.noise) {
    noise.plan = *project.noise;
    if (const auto refusal = noise_writer.write(noise)) return program::refuse(*refusal);
  }

  // The tracks go in place only once the closing line is out: a run whose
  // report is lost leaves the old project.
  cli::say(reports, warning_text(project));
  std::string closing;
  for (const std::string& name : project.noise ? std::vector<std::string>{tag, noise_tag} : std::vector<std::string>{tag}) {
    closing += report::format("%s: %d tracks of %lld samples (%.3f s at %.10g Hz)\n", name.c_str(), synth::kTrackCount,
                              static_cast<long long>(project.samples), double(project.samples) / srate, srate);
  }
  if (project.noise) closing += noise_hint(tag, noise_tag);
  cli::summary(reports, closing);
  if (!cli::printed(reports)) return report::lost(int(Status::kCannotWriteTrack));
  if (const auto refusal = writer.commit()) return program::refuse(*refusal);
  if (project.noise) {
    if (const auto refusal = noise_writer.commit()) return program::refuse(*refusal);
  }
  return 0;
}

}  // namespace trackmake
