#include "synth/sing/sing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "common/audio_in.h"
#include "common/audio_out.h"
#include "common/cli.h"
#include "common/direct_out.h"
#include "common/files.h"
#include "common/numbers.h"
#include "common/report.h"
#include "common/warn.h"
#include "synth/generator.h"
#include "synth/larynth.h"
#include "synth/sing/parts.h"
#include "synth/sing/studio.h"

namespace sing {

namespace {

constexpr const char* kUsage =
    "Use: sing [--fine|--air] [--bits 16|24|float] [-q] [-o <outfile>] [--part <NAME|NUMBER>] [--write-score <FILE>] <scorefile> "
    "[<outfile>] [samplerate] [leveladj]";

// Expands the index pack into one TrackValues per track, in plan order, so the array is filled
// directly and needs no default-constructed elements.
template <std::size_t... I>
std::array<trackmake::TrackValues, sizeof...(I)> values_of(const trackmake::ScoreProject& project,
                                                           std::index_sequence<I...>) {
  return {trackmake::TrackValues(project.plan[I], project.srate)...};
}

program::Checked<double> read_level(const std::string& text) {
  const std::optional<double> v = num::decimal(text);
  if (!v || !std::isfinite(*v)) {
    return program::Refusal(Status::kBadArgument,
                            "Level adjustment '" + text + "' is not a finite number of dB");
  }
  return *v;
}

struct Arguments {
  const synth::Variant* variant = &synth::kLarynth;
  std::string score;
  std::string output;
  double srate = 44100.0;
  double leveladj = 0.0;
  std::string leveladj_text = "0";  // as given, for the lines that name it
  audio::Depth depth = audio::Depth::kPcm16;
  bool quiet = false;
};

// Answers the arguments, or the status to end with (after --help, or a
// refusal already printed).
program::Checked<Arguments> read_arguments(const cli::Command& command) {
  Arguments args;
  bool fine = false, air = false;
  for (const cli::Given& given : command.options) {
    fine = fine || given.name == "fine";
    air = air || given.name == "air";
    if (given.name == "bits") {
      const std::optional<audio::Depth> depth = audio::depth_named(given.value);
      if (!depth) return program::Refusal(Status::kUsage, audio::not_a_depth(given.value));
      args.depth = *depth;
    }
  }
  if (fine && air) return program::Refusal(Status::kUsage, "Options --fine and --air exclude each other");
  if (fine) args.variant = &synth::kLarynthFine;
  if (air) args.variant = &synth::kLarynthAir;
  args.quiet = cli::given(command, cli::kQuiet.long_name);
  // With -o the operands are the score and the numbers; without it the
  // output is the second operand.
  std::vector<std::string> operands = command.operands;
  if (const auto output = cli::value(command, cli::kOutput.long_name))
    operands.insert(operands.begin() + std::ptrdiff_t(std::min<std::size_t>(operands.size(), 1)), *output);
  if (const auto misfit = cli::operands_misfit(
          operands.size(),
          {2, 4, "sing", "a score file and an output file, then optionally a sample rate and a level adjustment in dB"},
          kUsage)) {
    return program::Refusal(Status::kUsage, *misfit);
  }
  args.score = operands[0];
  args.output = operands[1];
  if (operands.size() > 2) {
    const auto rate = trackmake::read_rate(operands[2], int(Status::kBadArgument));
    if (!rate) return rate.refusal();
    args.srate = *rate;
  }
  if (operands.size() > 3) {
    const auto level = read_level(operands[3]);
    if (!level) return level.refusal();
    args.leveladj = *level;
    args.leveladj_text = operands[3];
  }
  return args;
}

}  // namespace

Status from_generator(int generated) {
  switch (synth::Status(generated)) {
    case synth::Status::kDone:
      return Status::kDone;
    case synth::Status::kCannotWrite:
      return Status::kCannotWrite;
    default:
      // A too long WAV or a track that cannot be read: the score's checks
      // and a source that computes its values leave neither to happen.
      return Status::kCannotRender;
  }
}

// Keeps a reference to the project, which must outlive the source.
ScoreSource::ScoreSource(const trackmake::ScoreProject& project)
    : project_(project), values_(values_of(project, std::make_index_sequence<synth::kTrackCount>())) {}

std::uint64_t ScoreSource::n_track_bytes() const { return std::uint64_t(project_.samples) * 4; }

// The track read furthest decides: of 100 samples, with one track at 40 and the others at 0, 60
// are left.
std::uint64_t ScoreSource::left() const {
  return std::uint64_t(project_.samples - *std::max_element(done_.begin(), done_.end()));
}

// Each track advances on its own, forward only. With 100 samples and a count of 64, successive
// calls give 64, 36 and then 0.
int ScoreSource::read(int track, float* values, int count) {
  const int n = int(std::min<std::int64_t>(count, project_.samples - done_[track]));
  values_[track].fill(done_[track], values, std::size_t(n));
  done_[track] += n;
  return n;
}

std::string ScoreSource::track_name(int track) const { return synth::track_extensions()[track]; }

namespace {

// The closing line, "<outfile>: <n> samples (<seconds> s at <rate> Hz)",
// with "; peak <dB> dBFS" for a float output.
std::string closing_line(const Arguments& args, const trackmake::ScoreProject& project, double float_peak) {
  std::string line = report::format("%s: %lld samples (%.3f s at %.10g Hz)", args.output.c_str(),
                                    static_cast<long long>(project.samples), double(project.samples) / args.srate,
                                    args.srate);
  if (args.depth == audio::Depth::kFloat) line += report::format("; peak %.2f dBFS", audio::dbfs(float_peak));
  return line + "\n";
}

// A 24-bit or float output: the generator's values before the 16-bit wrap,
// written by libsndfile. Its refusals come before the output is created,
// or leave the old file as it was.
int render_studio(const Arguments& args, const trackmake::ScoreProject& project, const synth::Generation& generation,
                  const cli::Reports& reports) {
  if (!audio::fits(std::uint64_t(project.samples), 1, args.depth))
    return cli::refuse(reports, {Status::kCannotRender, "Output '" + args.output + "' would be too long for a WAV file"});
  // The rate as the 16-bit header takes it.
  const std::uint32_t rate = std::uint32_t(std::int32_t(args.srate));
  if (rate > audio::kMaxRate) {
    return cli::refuse(reports, {Status::kBadArgument, report::format("Rate %u Hz is too high for the output; at most %u Hz",
                                                                      unsigned(rate), unsigned(audio::kMaxRate))});
  }
  StudioOut out(args.depth, args.output);
  out.open(cli::output_path(args.output), rate);
  ScoreSource source(project);
  const Status status = from_generator(project.noise ? render_parts(project, generation, out, args.output)
                                                      : synth::generate(source, generation, out, args.output));
  if (status != Status::kDone) return int(status);
  out.close(args.leveladj_text);
  warn::clipped_24("sing", out.clipped(), args.srate);
  cli::summary(reports, closing_line(args, project, out.peak()));
  if (!cli::printed(reports)) return report::lost(int(Status::kCannotWrite));
  return 0;
}

// The run once the arguments are read; refusals are thrown or returned for
// the caller to say where the reports go.
int render(const Arguments& args, const cli::Command& command, const cli::Reports& reports) {
  const std::string score = cli::input_path(args.score), output = cli::output_path(args.output);
  if (files::same_file(score, output)) {
    return cli::refuse(reports, {Status::kOutputIsScore,
                                 "The output file '" + args.output + "' is the score file '" + args.score + "'"});
  }
  const auto import = trackmake::import_options(command, score, int(Status::kUsage), int(Status::kCannotOpenOutput),
                                                int(Status::kCannotWrite));
  if (!import) return cli::refuse(reports, import.refusal());
  const trackmake::Renderer renderer =
      args.variant == &synth::kLarynthAir ? trackmake::Renderer::kAir : trackmake::Renderer::kVoiced;
  const trackmake::ScoreProject project = trackmake::read_project(
      score, args.srate, "", {int(Status::kCannotOpenScore), int(Status::kBadScore)}, renderer, *import);
  // The score's level warnings foretell samples that wrap, as only a 16-bit
  // output's do; a finer one says what it clipped, or its peak.
  if (args.depth == audio::Depth::kPcm16) trackmake::print_level_warnings(project);

  cli::say(reports, trackmake::warning_text(project));
  if (!cli::printed(reports)) return report::lost(int(Status::kCannotWrite));

  if (const auto words = warn::named_otherwise_words(args.output)) warn::say("sing", *words);
  synth::Generation generation;
  generation.variant = args.variant;
  generation.srate = args.srate;
  generation.gain = num::db_gain(args.leveladj);
  generation.quiet = true;
  generation.refusals = reports.to;
  if (args.depth != audio::Depth::kPcm16) return render_studio(args, project, generation, reports);

  files::DirectOut out;
  if (!out.open(output)) {
    return cli::refuse(reports, program::failed_call(Status::kCannotOpenOutput,
                                                     "Cannot open output file '" + args.output + "'"));
  }
  ScoreSource source(project);
  warn::Wraps wraps;
  const Status status = from_generator(project.noise ? render_parts(project, generation, out, args.output, &wraps)
                                                      : synth::generate(source, generation, out, args.output, &wraps));
  if (status != Status::kDone) return int(status);
  warn::wrapped("sing", wraps, args.srate);
  cli::summary(reports, closing_line(args, project, 0.0));
  if (!cli::printed(reports)) return report::lost(int(Status::kCannotWrite));
  return 0;
}

}  // namespace

int run(int argc, const char* const* argv) {
  const std::vector<cli::Option> options = {
      {0, "fine", nullptr, "render as larynth_fine does (the finer jitter)"},
      {0, "air", nullptr, "render as larynth_air does (breath noise from the FM track)"},
      {0, "bits", "16|24|float", "the output's samples: 16-bit PCM (default), 24-bit PCM, or 32-bit float, which never clips"},
      cli::kQuiet,
      cli::kOutput,
      trackmake::kImportOptions[0],
      trackmake::kImportOptions[1],
  };
  const cli::Parsed parsed =
      cli::parse(argc, argv, "sing", kUsage,
                 "Renders a text score, a MusicXML or a MIDI file straight to a WAV file, as trackmake and "
                 "larynth would; samplerate in Hz (default 44100), leveladj in dB (default 0).",
                 options, int(Status::kUsage));
  if (parsed.done) return parsed.status;
  const auto args = read_arguments(parsed.command);
  if (!args) return program::refuse(args.refusal());
  const cli::Reports reports = cli::reports(cli::writes_stdout(args->output), args->quiet);
  try {
    return render(*args, parsed.command, reports);
  } catch (const program::Refusal& r) {
    return cli::refuse(reports, r);
  }
}

}  // namespace sing
