#include "wavutil/wavmix.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/cli.h"
#include "common/files.h"
#include "common/mix_output.h"
#include "common/numbers.h"
#include "common/program.h"
#include "common/report.h"
#include "common/wav_reader.h"

namespace wavmix {

bool fits(std::uint64_t frames, std::uint16_t channels) { return wav::fits_riff(frames * 2 * channels); }

double normal_gain(std::int64_t peak) { return 32767.0 * num::db_gain(-1.0) / double(peak); }

template <typename Sum>
void run_pass(const std::vector<Source>& sources, std::uint16_t channels, std::uint64_t frames,
              const Sink<Sum>& sink) {
  std::vector<Sum> sums(kBlockFrames * channels);
  std::vector<std::int16_t> block(kBlockFrames * channels);
  for (std::uint64_t at = 0; at < frames; at += kBlockFrames) {
    const std::size_t count = std::size_t(std::min<std::uint64_t>(kBlockFrames, frames - at)) * channels;
    std::fill(sums.begin(), sums.begin() + std::ptrdiff_t(count), Sum{0});
    for (const Source& s : sources) {
      if (s.frames <= at) continue;
      const std::size_t want = std::size_t(std::min<std::uint64_t>(kBlockFrames, s.frames - at)) * channels;
      const std::size_t got = files::get_samples(s.file, block.data(), want);
      // A file that shrank since it was measured gives silence where its
      // samples went missing; one that cannot be read fails the run.
      if (got < want && std::ferror(s.file)) throw mixout::cannot_read(int(Status::kReadFailed), s.path);
      for (std::size_t i = 0; i < got; ++i) sums[i] += block[i];
    }
    sink(sums.data(), count);
  }
}

template void run_pass<std::int32_t>(const std::vector<Source>&, std::uint16_t, std::uint64_t,
                                     const Sink<std::int32_t>&);
template void run_pass<std::int64_t>(const std::vector<Source>&, std::uint16_t, std::uint64_t,
                                     const Sink<std::int64_t>&);

namespace {

constexpr const char* kUsageLine = "Use: wavmix [-g <gain_dB>] <outfile> <infile> <infile> [<infile> ...]";
constexpr const char* kAbout =
    "Sums 16-bit WAV files of one channel count and rate into one, scaled to a peak of -1 dBFS.";

const std::vector<cli::Option> kOptions = {
    {'g', "gain", "gain_dB", "a fixed gain from -1000 to 1000 dB, clipping, in place of the peak scaling"},
};

struct Options {
  std::optional<double> gain_db;  // none: scale to the peak
  std::string outfile;
  std::vector<std::string> infiles;
};

// The options, or the status to end with, all said already (--help,
// --version, a refusal).
struct Parsed {
  std::optional<Options> options;
  int status = 0;
};

Parsed parse_options(int argc, const char* const* argv) {
  const auto usage = [] {
    report::print(std::string(kUsageLine) + "\n");
    return Parsed{std::nullopt, int(Status::kUsage)};
  };
  // A lone -g has always printed the usage alone.
  if (argc == 2 && std::string_view(argv[1]) == "-g") return usage();
  const cli::Parsed p = cli::parse(argc, argv, "wavmix", kUsageLine, kAbout, kOptions, int(Status::kUsage));
  if (p.done) return {std::nullopt, p.status};
  Options o;
  for (const cli::Given& g : p.command.options) {
    o.gain_db = num::lenient_gain_db(g.value.c_str());
    if (!o.gain_db)
      return {std::nullopt, program::refuse({Status::kBadGain, "Gain " + report::quoted(g.value) +
                                                                   " is not a number of dB from -1000 to 1000"})};
  }
  if (p.command.operands.size() < 3) return usage();
  o.outfile = p.command.operands[0];
  o.infiles.assign(p.command.operands.begin() + 1, p.command.operands.end());
  return {std::move(o), 0};
}

struct Input {
  std::string path;
  files::InFile file;
  wav::Pcm16Input format;
};

program::Checked<Input> open_input(const std::string& path) {
  Input in{path, files::open_input(path), {}};
  if (!in.file) return program::Refusal{Status::kCannotOpenInput, "Cannot open input file " + report::quoted(path)};
  const wav::Statuses statuses{Status::kShortHeader, Status::kNotPcm16, Status::kReadFailed};
  auto read = wav::read_pcm16(in.file.get(), path, {wav::Channels::kMonoOrStereo}, statuses);
  if (!read) return read.refusal();
  in.format = *read;
  return in;
}

// Every input must share the first one's channel count and rate.
std::optional<program::Refusal> check_agreement(const std::vector<Input>& inputs) {
  const Input& first = inputs.front();
  for (const Input& in : inputs) {
    const std::string files = "Input files " + report::quoted(first.path) + " and " + report::quoted(in.path);
    if (in.format.channels != first.format.channels)
      return program::Refusal{Status::kChannelsDiffer,
                              report::format("%s differ in channel count (%u and %u)", files.c_str(),
                                             unsigned(first.format.channels), unsigned(in.format.channels))};
    if (in.format.rate != first.format.rate)
      return program::Refusal{Status::kRatesDiffer, report::format("%s differ in sample rate (%u and %u Hz)",
                                                                   files.c_str(), unsigned(first.format.rate),
                                                                   unsigned(in.format.rate))};
  }
  return std::nullopt;
}

// The input to name where rewinding failed.
std::string failed_input(const std::vector<Input>& inputs) {
  for (const Input& in : inputs)
    if (std::ferror(in.file.get())) return in.path;
  return inputs.front().path;
}

// Puts every input back at its first sample for the next pass.
void rewind_all(const std::vector<Input>& inputs) {
  for (const Input& in : inputs)
    if (std::fseek(in.file.get(), long(in.format.data_offset), SEEK_SET) != 0)
      throw mixout::cannot_read(int(Status::kReadFailed), failed_input(inputs));
}

// The passes of a run: the peak's (unless the gain is fixed), then the one
// that writes. The output is created only between them, so a run that fails
// while measuring leaves an existing output as it was. A fault is thrown as
// its refusal.
template <typename Sum>
void passes(const std::vector<Input>& inputs, std::uint64_t frames, const mixout::Output& output,
            files::OutFile& out, mixout::Writer& writer, bool to_peak) {
  const std::uint16_t channels = inputs.front().format.channels;
  std::vector<Source> sources;
  for (const Input& in : inputs) sources.push_back({in.file.get(), in.format.frames, in.path});

  if (to_peak) {
    std::int64_t peak = 0;
    const Sink<Sum> measure = [&peak](const Sum* sums, std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(std::int64_t(sums[i])));
    };
    run_pass<Sum>(sources, channels, frames, measure);
    rewind_all(inputs);
    if (peak > 0) writer.set_gain(normal_gain(peak));
  }

  if (!out.open(output.path, "wb")) throw mixout::cannot_open(output);
  const wav::Header h = wav::pcm16_header(channels, inputs.front().format.rate, std::uint32_t(frames));
  out.write(h.data(), h.size());
  const Sink<Sum> write = [&writer](const Sum* sums, std::size_t count) {
    writer.put(count, [sums](std::size_t i, double gain) { return double(sums[i]) * gain; });
  };
  run_pass<Sum>(sources, channels, frames, write);
}

int mix(const Options& o, const std::vector<Input>& inputs, std::uint64_t frames) {
  const mixout::Output output{o.outfile, int(Status::kCannotOpenOutput), int(Status::kWriteFailed)};
  files::OutFile out;
  mixout::Writer writer(out, output, o.gain_db ? num::db_gain(*o.gain_db) : 1.0);
  const bool to_peak = !o.gain_db;
  if (inputs.size() <= kMaxNarrowInputs) {
    passes<std::int32_t>(inputs, frames, output, out, writer, to_peak);
  } else {
    passes<std::int64_t>(inputs, frames, output, out, writer, to_peak);
  }
  return mixout::finish({writer.gain(), writer.clipped(), o.gain_db}, out, output);
}

int run_checked(const Options& o) {
  std::vector<Input> inputs;
  for (const std::string& path : o.infiles) {
    program::Checked<Input> in = open_input(path);
    if (!in) return program::refuse(in.refusal());
    inputs.push_back(std::move(*in));
  }
  if (const auto refusal = check_agreement(inputs)) return program::refuse(*refusal);

  // The inputs are read while the output is written: an output that is one
  // of them would replace it while its samples are still to be read.
  for (const Input& in : inputs)
    if (files::same_file(o.outfile, in.path))
      return program::refuse({Status::kOutputIsInput, "The output file " + report::quoted(o.outfile) +
                                                          " is the input file " + report::quoted(in.path)});

  std::uint64_t frames = 0;
  for (const Input& in : inputs) frames = std::max(frames, in.format.frames);
  if (!fits(frames, inputs.front().format.channels))
    return program::refuse({Status::kTooLong, "Output would exceed the 4 GiB size limit of a WAV file"});
  return mix(o, inputs, frames);
}

}  // namespace

int run(int argc, const char* const* argv) {
  const Parsed parsed = parse_options(argc, argv);
  if (!parsed.options) return parsed.status;
  return run_checked(*parsed.options);
}

}  // namespace wavmix
