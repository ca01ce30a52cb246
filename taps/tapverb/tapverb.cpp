#include "taps/tapverb/tapverb.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "common/audio_out.h"
#include "common/cli.h"
#include "common/cores.h"
#include "common/files.h"
#include "common/mix_output.h"
#include "common/numbers.h"
#include "common/parallel.h"
#include "common/program.h"
#include "common/report.h"
#include "common/warn.h"
#include "common/wav_header.h"
#include "taps/tap_list.h"
#include "taps/tapverb/convolver.h"
#include "taps/tapverb/input.h"
#include "taps/tapverb/pass.h"
#include "taps/tapverb/room.h"

namespace tapverb {

namespace {

constexpr const char* kUsageLine =
    "Use: tapverb [-g <gain_dB>] [--tail <dB>] [--plain-room] [--raw] [--bits 16|24|float] [-j <n>] [-q] [-o <outfile>] <infile> "
    "[<outfile>] <taplist> [<taplist> ...]";

using program::Checked;
using program::Refusal;

struct Options {
  std::optional<double> gain_db;  // none: normalise to the peak
  bool raw = false;
  bool plain_room = false;        // the lists summed as written
  double tail_db = kDefaultTailDb;
  audio::Depth depth = audio::Depth::kPcm16;
  int threads = 0;                // 0: the cores the process may use
  std::string infile, outfile;
  std::vector<std::string> taplists;
  cli::Reports reports;
};

const std::vector<cli::Option> kOptions = {
    {'g', "gain", "gain_dB", "a fixed gain in dB (-1000 to 1000) instead of peak normalisation"},
    {0, "raw", nullptr, "keep DC and subsonic content (no 20 Hz high-pass)"},
    {0, "tail", "dB", "the tail's level in dB against its lists as written (-60 to 20; default -15)"},
    {0, "plain-room", nullptr, "sum every list as written: no tail level, no damping"},
    {0, "bits", "16|24|float", "the output's samples: 16-bit PCM (default), 24-bit PCM, or 32-bit float, which never clips"},
    {'j', "threads", "n", "use at most n threads (default: the cores it may run on)"},
    cli::kOutput,
    cli::kQuiet,
};

Refusal usage() { return {Status::kUsage, kUsageLine}; }

// The options, or the status to end with at once (help, version, refusals
// already printed), or a refusal still to print.
struct Parsed {
  // Each return of parse_options sets exactly one of the three, and run tests status and refusal
  // before it dereferences options.
  std::optional<Options> options;
  std::optional<int> status;
  std::optional<Refusal> refusal;
};

Parsed parse_options(int argc, const char* const* argv) {
  // "-g" with nothing after it has always been the usage case.
  if (argc == 2 && std::string_view(argv[1]) == "-g") return {{}, {}, usage()};
  const cli::Parsed p = cli::parse(argc, argv, "tapverb", kUsageLine,
                                   "Renders tap lists onto a mono or stereo WAV, AIFF or FLAC file, giving a stereo WAV file.",
                                   kOptions, int(Status::kUsage));
  if (p.done) return {{}, p.status, {}};
  Options o;
  for (const cli::Given& g : p.command.options) {
    if (g.name == "raw") {
      o.raw = true;
    } else if (g.name == "plain-room") {
      o.plain_room = true;
    } else if (g.name == "tail") {
      const std::optional<double> db = num::decimal(g.value);
      if (!db || !(*db >= kLeastTailDb && *db <= kMostTailDb)) {
        return {{}, {}, Refusal(Status::kUsage, "Tail level " + report::quoted(g.value) +
                                                    " is not a number of dB from -60 to 20")};
      }
      o.tail_db = *db;
    } else if (g.name == "gain") {
      o.gain_db = num::decimal(g.value);
      if (!o.gain_db || !(*o.gain_db >= -1000 && *o.gain_db <= 1000)) {
        return {{}, {}, Refusal(Status::kUsage, "Gain " + report::quoted(g.value) +
                                                    " is not a number of dB from -1000 to 1000")};
      }
    } else if (g.name == "bits") {
      const std::optional<audio::Depth> depth = audio::depth_named(g.value);
      if (!depth) return {{}, {}, Refusal(Status::kUsage, audio::not_a_depth(g.value))};
      o.depth = *depth;
    } else if (g.name == "threads") {
      const std::optional<std::int64_t> n = num::whole(g.value);
      if (!n || *n < 1 || *n > 1024) {
        return {{}, {}, Refusal(Status::kUsage, "Thread count " + report::quoted(g.value) +
                                                    " is not a whole number from 1 to 1024")};
      }
      o.threads = int(*n);
    }
  }
  // With -o the operands are the input and the lists; without it the
  // output is the second operand, as it always was.
  std::vector<std::string> ops = p.command.operands;
  if (const auto output = cli::value(p.command, cli::kOutput.long_name))
    ops.insert(ops.begin() + std::ptrdiff_t(std::min<std::size_t>(ops.size(), 1)), *output);
  if (const auto misfit = cli::operands_misfit(ops.size(),
                                               {3, std::size_t(-1), "tapverb",
                                                "an input sound, an output file (or -o <file>) and one or more tap "
                                                "lists, as echomap and tailmap write them"},
                                               kUsageLine)) {
    return {{}, {}, Refusal(Status::kUsage, *misfit)};
  }
  o.infile = ops[0];
  o.outfile = ops[1];
  o.taplists.assign(ops.begin() + 2, ops.end());
  o.reports = cli::reports(cli::writes_stdout(o.outfile), cli::given(p.command, cli::kQuiet.long_name));
  return {o, {}, {}};
}

Refusal too_long() { return {Status::kBadInput, "Output would exceed the 4 GiB size limit of a WAV file"}; }

// Sums the taps of the lists, their delays moved to the input's rate.
std::optional<Refusal> read_lists(std::span<const std::string> paths, taps::TapSum& sum) {
  for (const std::string& path : paths) {
    files::InFile f = files::open_input(path, "r");
    if (!f) return program::failed_call(Status::kCannotOpenTapList, "Cannot open tap list " + report::quoted(path));
    const taps::ReadStatuses statuses{int(Status::kBadTapList), int(Status::kCannotReadTapList)};
    std::optional<Refusal> refused;
    try {
      refused = taps::read_list(f.get(), path, sum, statuses);
    } catch (const std::bad_alloc&) {
      return Refusal(Status::kOutOfMemory, "Not enough memory to read tap list " + report::quoted(path));
    }
    if (refused) return refused;
  }
  taps::trim(sum);
  return std::nullopt;
}

// The room's response: the lists summed as written, or the first list (the
// direct sound and early reflections) plus the others (the tail) at their
// level and damped.
Checked<taps::TapSum> read_room(const Options& o, std::uint32_t rate, std::int64_t most_delay) {
  taps::TapSum all;
  all.rate = rate;
  all.most_delay = most_delay;
  if (o.plain_room) {
    if (const auto refused = read_lists(o.taplists, all)) return *refused;
    if (taps::sounds_beyond(all)) return too_long();
    return all;
  }
  taps::TapSum early = all, tail = all;
  const std::span<const std::string> lists(o.taplists);
  if (const auto refused = read_lists(lists.first(1), early)) return *refused;
  if (const auto refused = read_lists(lists.subspan(1), tail)) return *refused;
  if (taps::sounds_beyond(early) || taps::sounds_beyond(tail)) return too_long();
  if (const auto warning = early_warning(early, o.taplists.front())) {
    std::fprintf(stderr, "%s\n", warning->c_str());
  }
  const std::int64_t longest = std::max(early.longest, tail.longest);
  try {
    return room_response(std::move(early), std::move(tail), o.tail_db, int(Status::kBadTapList));
  } catch (const std::bad_alloc&) {
    return Refusal(Status::kOutOfMemory, "Not enough memory for delays up to " + std::to_string(longest) + " samples");
  }
}

// The input is streamed while the output is written, and the lists are
// named by the command: an output over any of them would destroy it.
std::optional<Refusal> output_is_an_input(const Options& o) {
  const std::string output = cli::output_path(o.outfile);
  if (files::same_file(output, o.infile)) {
    return Refusal(Status::kOutputIsInput, "The output file " + report::quoted(o.outfile) + " is the input file");
  }
  for (const std::string& list : o.taplists) {
    if (files::same_file(output, list)) {
      return Refusal(Status::kOutputIsInput, "The output file " + report::quoted(o.outfile) +
                                                 " is the tap list " + report::quoted(list));
    }
  }
  return std::nullopt;
}

// Where the kept sums that memory cannot hold go: beside the output, or in
// the system's folder for temporary files when the output is a stream.
std::string spill_folder(const std::string& output) {
  if (cli::writes_stdout(output)) return std::filesystem::temp_directory_path().string();
  const std::filesystem::path parent = std::filesystem::path(output).parent_path();
  return parent.empty() ? "." : parent.string();
}

// Everything a render takes: its threads, the convolver and the passes'
// buffers.
struct Engine {
  std::unique_ptr<parallel::Workers> workers;
  std::unique_ptr<Convolver> conv;
  std::unique_ptr<Render> render;
};

// What a render still takes once its buffers are made: the output's stream
// buffer, the names of its files and the closing line.
constexpr std::size_t kRunHeadroom = std::size_t(4) << 20;

// A plan of the render: its threads and the frames of kept sums it holds in
// memory.
struct Plan {
  int threads;
  std::uint64_t held;
};

// The plans from the largest down: the threads halved to one, then the
// frames held a quarter at a time to none (the rest of the kept sums go to
// the unnamed file).
std::vector<Plan> plans(int threads, std::uint64_t held) {
  std::vector<Plan> all;
  for (int t = threads; t > 1; t /= 2) all.push_back({t, held});
  for (std::uint64_t h = held;; h /= 4) {
    all.push_back({1, h});
    if (h == 0) break;
  }
  return all;
}

// The first plan whose memory can be had, taken whole before the render
// starts. Every plan's memory is taken on this thread in the same order,
// and the workers allocate only within the headroom checked last, so
// whether a plan fits depends on the memory the process may have alone:
// under a larger cap the same plan or a larger one fits, and two runs under
// one cap take the same plan. Throws std::bad_alloc where not even the
// smallest fits.
Engine engine(const Mix& mix, const taps::TapSum& taps, std::uint64_t input_frames, int threads) {
  // One malloc arena for every thread: a thread's first allocation (or
  // free) would otherwise reserve 64 MiB of address space for an arena of
  // its own, at a moment only the scheduler knows.
  mallopt(M_ARENA_MAX, 1);
  const std::vector<Plan> all = plans(threads, mix.gain_db ? 0 : std::min(mix.frames, mix.held_limit));
  for (std::size_t i = 0;; ++i) {
    try {
      Engine e;
      e.workers = std::make_unique<parallel::Workers>(all[i].threads);
      const Layout layout = choose_layout(taps.left.size(), input_frames, e.workers->threads());
      e.conv = std::make_unique<Convolver>(taps, layout, *e.workers);
      Mix m = mix;
      m.held_limit = all[i].held;
      e.render = std::make_unique<Render>(m, *e.conv, *e.workers);
      ensure_headroom(kRunHeadroom + e.conv->execution_bytes());
      return e;
    } catch (const std::bad_alloc&) {
      if (i + 1 == all.size()) throw;
    }
  }
}

// "Cannot write output file '<outfile>'", with libsndfile's reason where it
// gave one.
Refusal cannot_write(const mixout::Output& output, const audio::Output& out) {
  Refusal r = mixout::cannot_write(output);
  if (!out.failure().empty()) r.line += ": " + out.failure();
  return r;
}

// A 24-bit or float output, written by libsndfile. A float output never
// clips; its line names the peak of the values written.
int render_studio(const Options& o, Render& render, const mixout::Output& output, const Faults& faults,
                  std::uint32_t rate) {
  audio::Output out;
  const OpenOutput open = [&] { return out.open(cli::output_path(o.outfile), 2, rate, o.depth); };
  mixout::Applied applied;
  try {
    applied = render.run(open, out, faults);
  } catch (const Refusal& r) {
    // libsndfile's reason, where it has one, is known only once it failed.
    if (r.status == output.write_failed && !out.failure().empty()) throw cannot_write(output, out);
    throw;
  }
  if (!out.ok()) throw cannot_write(output, out);
  if (!out.close()) throw cannot_write(output, out);
  std::string said = mixout::summary(applied);
  if (o.depth == audio::Depth::kFloat) {
    said = report::format("Applied gain: %.2f dB; peak %.2f dBFS\n", audio::dbfs(applied.gain),
                          audio::dbfs(render.written_peak()));
  }
  cli::summary(o.reports, said);
  if (!cli::printed(o.reports)) return report::lost(output.write_failed);
  return 0;
}

int render(const Options& o, Input& in, const taps::TapSum& taps, std::uint64_t frames) {
  Mix mix{in.file.get(), in.frames, frames, in.rate, o.gain_db, !o.raw};
  mix.spill_folder = spill_folder(o.outfile);
  mix.depth = o.depth;
  mix.read = samples_of(in);
  const int threads = std::min(o.threads > 0 ? o.threads : cores::usable(), cores::usable());
  Engine e = engine(mix, taps, in.frames, threads);
  const mixout::Output output{o.outfile, int(Status::kCannotOpenOutput), int(Status::kWriteFailed), o.reports};
  const Faults faults{mixout::cannot_read(int(Status::kReadFailed), o.infile), mixout::cannot_open(output),
                      mixout::cannot_write(output),
                      {Status::kUsage, report::format("Gain '%g' lifts the render beyond the range of 32-bit float",
                                                      o.gain_db.value_or(0.0))}};
  if (o.depth != audio::Depth::kPcm16) return render_studio(o, *e.render, output, faults, in.rate);

  files::OutFile out;
  const OpenOutput open = [&] {
    if (!out.open(cli::output_path(o.outfile), "wb")) return false;
    const wav::Header h = wav::pcm16_header(2, in.rate, std::uint32_t(frames));
    out.write(h.data(), h.size());
    return true;
  };
  return mixout::finish(e.render->run(open, out, faults), out, output);
}

// The run once the arguments are read.
int render_all(const Options& o) {
  auto opened = open_input(o.infile);
  if (!opened) return cli::refuse(o.reports, opened.refusal());
  Input& in = *opened;

  // Stereo frames of 2, 3 or 4 bytes a sample. A delay that would take the
  // output beyond a WAV file's size is refused as the lists are read.
  const std::uint64_t frame_bytes = o.depth == audio::Depth::kPcm16 ? 4 : o.depth == audio::Depth::kPcm24 ? 6 : 8;
  const std::int64_t most_frames = std::int64_t(wav::kMaxDataBytes / frame_bytes);
  auto room = read_room(o, in.rate, most_frames - std::int64_t(in.frames));
  if (!room) return cli::refuse(o.reports, room.refusal());
  const taps::TapSum& taps = *room;
  if (const auto refused = output_is_an_input(o)) return cli::refuse(o.reports, *refused);
  if (const auto words = warn::named_otherwise_words(o.outfile)) warn::say("tapverb", *words);

  const std::uint64_t frames = in.frames + std::uint64_t(taps.longest);
  if (!wav::fits_riff(frame_bytes * frames)) return cli::refuse(o.reports, too_long());

  try {
    const int status = render(o, in, taps, frames);
    if (const auto warning = clipping_warning(in, o.infile)) std::fprintf(stderr, "%s\n", warning->c_str());
    return status;
  } catch (const std::bad_alloc&) {
    return cli::refuse(o.reports, {Status::kOutOfMemory, "Not enough memory for delays up to " +
                                                             std::to_string(taps.longest) + " samples"});
  }
}

}  // namespace

int run(int argc, const char* const* argv) {
  const Parsed parsed = parse_options(argc, argv);
  if (parsed.status) return *parsed.status;
  if (parsed.refusal) return program::refuse(*parsed.refusal);
  const Options& o = *parsed.options;
  try {
    return render_all(o);
  } catch (const program::Refusal& r) {
    return cli::refuse(o.reports, r);
  }
}

}  // namespace tapverb
