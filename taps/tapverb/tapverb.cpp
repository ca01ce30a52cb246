#include "taps/tapverb/tapverb.h"

#include <cmath>
#include <new>
#include <variant>
#include <vector>

#include "common/files.h"
#include "common/options.h"
#include "common/report.h"
#include "taps/tapverb/convolver.h"
#include "taps/tapverb/render.h"
#include "taps/tapverb/tap_list.h"

namespace tapverb {

namespace {

constexpr const char* kUsageText =
    "Use: tapverb [-g <gain_dB>] <infile> <outfile> <taplist> [<taplist> ...]\n";

// The data size field holds 32 bits, 36 of which the RIFF size adds on top.
constexpr std::uint64_t kMaxFrames = (0xFFFFFFFFull - 36) / 4;

struct Options {
  std::optional<double> gain_db;  // none: normalise to the peak
  const char* infile;
  const char* outfile;
  std::vector<const char*> taplists;
};

}  // namespace

HeaderCheck check_header(const wav::Header& h, std::uint64_t file_bytes) {
  // The output is stereo, so its byte rate is four times the input's rate.
  const wav::Pcm16Check c = wav::check_pcm16(h, file_bytes, wav::Channels::kMono, 2);
  if (!c.format) return {std::nullopt, c.problem};
  return {InputFormat{c.format->rate, c.format->frames}, ""};
}

namespace {

// Answers the options, or the status of a refusal already reported.
std::variant<Options, int> parse_options(int argc, char** argv) {
  int i = 1;
  Options o{};
  if (const auto refused = options::gain(argc, argv, i, o.gain_db, kUsageText, kUsage))
    return *refused;
  if (argc - i < 3) {
    report::print(kUsageText);
    return int(kUsage);
  }
  o.infile = argv[i];
  o.outfile = argv[i + 1];
  for (int k = i + 2; k < argc; ++k) o.taplists.push_back(argv[k]);
  return o;
}

struct Input {
  files::InFile file;
  InputFormat format;
};

std::variant<Input, int> open_input(const char* path) {
  Input in{files::open_input(path), {}};
  if (!in.file) return report::fail(kCannotOpenInput, "Cannot open input file " + report::quoted(path));
  std::FILE* f = in.file.get();
  wav::Header h{};
  if (std::fread(h.data(), 1, h.size(), f) != h.size()) {
    return report::fail(kBadInput, "Input file " + report::quoted(path) +
                                       " is shorter than a WAV header (44 bytes)");
  }
  if (std::fseek(f, 0, SEEK_END) != 0) return report::fail(kReadFailed, "Cannot read input file " + report::quoted(path));
  const long length = std::ftell(f);
  if (length < long(wav::kHeaderSize) || std::fseek(f, long(wav::kHeaderSize), SEEK_SET) != 0) {
    return report::fail(kReadFailed, "Cannot read input file " + report::quoted(path));
  }
  HeaderCheck check = check_header(h, std::uint64_t(length));
  if (!check.format) return report::fail(kBadInput, "Input file " + report::quoted(path) + " " + check.problem);
  in.format = *check.format;
  return in;
}

// Sums the taps of every list; answers 0 or the status of a refusal.
int read_lists(const std::vector<const char*>& paths, TapSum& sum) {
  for (const char* path : paths) {
    files::InFile f = files::open_input(path, "r");
    if (!f) return report::fail(kCannotOpenTapList, "Cannot open tap list " + report::quoted(path));
    if (const auto e = read_list(f.get(), sum)) {
      return report::fail(kBadTapList, report::format("%s:%ld: %s", path, e->line, e->what.c_str()));
    }
  }
  return 0;
}

int render(const Options& o, Input& in, const TapSum& taps, std::uint64_t frames) {
  Convolver conv(taps, choose_layout(taps.left.size(), in.format.samples));
  std::FILE* f = in.file.get();

  files::OutFile out;
  const OpenOutput open = [&] {
    if (!out.open(o.outfile, "wb")) return false;
    const wav::Header h = wav::pcm16_header(2, in.format.rate, std::uint32_t(frames));
    out.write(h.data(), h.size());
    return true;
  };

  const std::string cannot_read = "Cannot read input file " + report::quoted(o.infile);
  const std::string cannot_write = "Cannot write output file " + report::quoted(o.outfile);
  const Rendered r = render_mix(f, in.format.samples, frames, conv, o.gain_db, open, out);
  if (r.result == PassResult::kOpenFailed)
    return report::fail(kCannotOpenOutput, "Cannot open output file " + report::quoted(o.outfile));
  if (r.result == PassResult::kReadFailed) return report::fail(kReadFailed, cannot_read);
  if (r.result == PassResult::kSinkFailed) return report::fail(kWriteFailed, cannot_write);
  if (!out.close()) return report::fail(kWriteFailed, cannot_write);
  if (o.gain_db) {
    report::print(report::format("Clipped samples: %llu\n", (unsigned long long)r.clipped));
  } else {
    report::print(report::format("Applied gain: %.2f dB\n", 20.0 * std::log10(r.gain) + 0.0));
  }
  // The output is complete, but the line that says what was done to it is
  // lost: the run still failed to report.
  if (!report::printed()) return report::lost(kWriteFailed);
  return kOk;
}

}  // namespace

int run(int argc, char** argv) {
  auto parsed = parse_options(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const Options& o = std::get<Options>(parsed);

  auto opened = open_input(o.infile);
  if (const int* status = std::get_if<int>(&opened)) return *status;
  Input& in = std::get<Input>(opened);

  TapSum taps;
  if (const int status = read_lists(o.taplists, taps)) return status;

  // The input is streamed while the output is written: creating the output
  // over it would truncate it before its samples are read.
  if (files::same_file(o.outfile, o.infile)) {
    return report::fail(kOutputIsInput, "The output file " + report::quoted(o.outfile) + " is the input file");
  }

  const std::uint64_t frames = in.format.samples + std::uint64_t(taps.longest);
  if (frames > kMaxFrames) {
    return report::fail(kBadInput, "Output would exceed the 4 GiB size limit of a WAV file");
  }

  try {
    return render(o, in, taps, frames);
  } catch (const std::bad_alloc&) {
    return report::fail(kNoMemory, "Not enough memory for delays up to " +
                                       std::to_string(taps.longest) + " samples");
  }
}

}  // namespace tapverb
