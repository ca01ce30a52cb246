#include "synth/larynth.h"

#include <optional>
#include <string>

#include "common/direct_out.h"
#include "common/files.h"
#include "common/numbers.h"
#include "common/program.h"
#include "common/report.h"
#include "common/warn.h"
#include "common/cli.h"
#include "synth/generator.h"
#include "synth/track_source.h"
#include "synth/tracks.h"

namespace synth {

namespace {

struct Arguments {
  double gain = 1.0;
  double srate = 44100.0;
  std::string tag;
};

program::Checked<Arguments> parse_arguments(const Variant& variant, int argc, const char* const* argv) {
  Arguments args;
  double leveladj = 0.0;
  if (argc > 2) {
    if (const auto v = num::lenient_double(argv[2])) leveladj = *v;
  }
  if (argc > 3) {
    if (const auto v = num::lenient_double(argv[3])) {
      if (!(*v > 0 && *v < kRateLimit))
        return program::Refusal{Status::kBadSampleRate,
                                report::format("Bad sample rate '%s': it must lie above 0 and "
                                               "below 1073741824 Hz",
                                               argv[3])};
      // The header holds the rate as a whole number: below 1 it would say
      // 0 Hz, a file no player can play.
      if (*v < 1)
        return program::Refusal{Status::kBadSampleRate,
                                report::format("Bad sample rate '%s': it gives a WAV header of 0 Hz; it must "
                                               "be 1 or more",
                                               argv[3])};
      args.srate = *v;
    }
  }
  // Only once the run is sure to go on: a guess is worth a word then.
  if (argc > 2) warn::lenient_double(variant.name, "leveladj", argv[2], "0 dB");
  if (argc > 3) warn::lenient_double(variant.name, "samplerate", argv[3], "44100 Hz");
  args.gain = num::db_gain(leveladj);
  args.tag = project_tag(argv[1]);
  return args;
}

// The track that `output` already is, under another name (a link), if any:
// the run would replace it while it is read.
std::optional<std::string> track_named_by(const std::string& output, const Project& project) {
  for (const Track& track : project.tracks) {
    if (files::same_file(output, track.name)) return track.name;
  }
  return std::nullopt;
}

// Everything that is refused before the output is created.
std::optional<program::Refusal> open_all(const Arguments& args, Project& project) {
  if (const auto missing = open_project(args.tag, project))
    return program::failed_call(Status::kCannotOpenTrack, "Cannot open track file '" + *missing + "'");
  if (!announced_size(project.n_track_bytes()))
    return program::Refusal{Status::kTooLong, "Project '" + args.tag + "' is too long for a WAV file"};
  const std::string name = args.tag + ".WAV";
  if (const auto track = track_named_by(name, project))
    return program::Refusal{Status::kOutputIsTrack,
                            "Output file '" + name + "' is the track file '" + *track + "'"};
  return std::nullopt;
}

}  // namespace

int larynth_main(const Variant& variant, int argc, const char* const* argv, int threads) {
  if (const auto done = cli::help_or_version(argc, argv, variant.name, variant.usage.substr(0, variant.usage.size() - 1),
                                             "Renders the 17 control tracks <tag>.N ... <tag>.Z5F into <tag>.WAV, "
                                             "leveladj dB louder (default 0), at samplerate Hz (default 44100)."))
    return *done;
  report::print(variant.banner);
  if (argc < 2) {
    report::print(variant.usage);
    return int(Status::kUsage);
  }
  const auto args = parse_arguments(variant, argc, argv);
  if (!args) return program::refuse(args.refusal());

  Project project;
  if (const auto refused = open_all(*args, project)) return program::refuse(*refused);
  const std::string name = args->tag + ".WAV";
  files::DirectOut out;
  if (!out.open(name))
    return program::refuse(program::failed_call(Status::kCannotOpenOutput, "Cannot open output file '" + name + "'"));
  warn::Wraps wraps;
  const int status = generate(project, {&variant, args->srate, args->gain, threads, false}, out, name, &wraps);
  if (status == int(Status::kDone)) warn::wrapped(variant.name, wraps, args->srate);
  return status;
}

}  // namespace synth
