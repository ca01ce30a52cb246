#include "wavutil/wavmix.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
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

Leveled level(const SumLevels& sums, const LoudnessTarget& target) {
  // No sample beyond 16 bits, and the true peak at most at the ceiling.
  double limit = sums.peak > 0 ? 32767.0 / double(sums.peak) : 1.0;
  if (sums.true_peak > 0.0) limit = std::min(limit, num::db_gain(target.ceiling_dbtp) / sums.true_peak);
  const auto db = [](double gain) { return 20.0 * std::log10(gain) + 0.0; };
  if (!std::isfinite(sums.lufs)) {
    const double gain = std::min(1.0, limit);
    return {gain, report::format("Applied gain: %.2f dB; no integrated loudness: the mix is shorter than 0.4 s "
                                 "or below -70 LUFS throughout\n",
                                 db(gain))};
  }
  const double wanted = num::db_gain(target.lufs - sums.lufs);
  const double gain = std::min(wanted, limit);
  const double reached = sums.lufs + db(gain);
  const double peak_dbtp = db(gain * sums.true_peak);
  if (gain < wanted)
    return {gain, report::format("Applied gain: %.2f dB; integrated loudness %.1f LUFS, short of %.1f LUFS: "
                                 "the true peak is held at the %.1f dBTP ceiling\n",
                                 db(gain), reached, target.lufs, target.ceiling_dbtp)};
  return {gain, report::format("Applied gain: %.2f dB; integrated loudness %.1f LUFS, true peak %.1f dBTP\n",
                               db(gain), reached, peak_dbtp)};
}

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
    {0, "loudness", "LUFS", "scale to an integrated loudness from -70 to 0 LUFS in place of the peak"},
    {0, "true-peak", "dBTP", "the ceiling of the true peak under --loudness, from -20 to 0 dBTP (default -1)"},
};

struct Options {
  std::optional<double> gain_db;             // none: scale to the peak or the loudness
  std::optional<LoudnessTarget> loudness;  // none: scale to the peak or by the gain
  std::string outfile;
  std::vector<std::string> infiles;
};

// `text` as a strict number from `low` to `high`.
std::optional<double> in_range(const std::string& text, double low, double high) {
  const std::optional<double> v = num::decimal(text);
  if (!v || !(*v >= low && *v <= high)) return std::nullopt;
  return v;
}

program::Refusal out_of_range(const char* what, const std::string& value, const char* unit, double low, double high) {
  return {Status::kBadLoudness, report::format("%s %s is not a number of %s from %g to %g", what,
                                               report::quoted(value).c_str(), unit, low, high)};
}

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
  std::optional<double> lufs, ceiling;
  for (const cli::Given& g : p.command.options) {
    if (g.name == "loudness") {
      lufs = in_range(g.value, kMinLoudness, kMaxLoudness);
      if (!lufs)
        return {std::nullopt,
                program::refuse(out_of_range("Loudness", g.value, "LUFS", kMinLoudness, kMaxLoudness))};
    } else if (g.name == "true-peak") {
      ceiling = in_range(g.value, kMinCeiling, kMaxCeiling);
      if (!ceiling)
        return {std::nullopt, program::refuse(out_of_range("True peak", g.value, "dBTP", kMinCeiling, kMaxCeiling))};
    } else {
      o.gain_db = num::lenient_gain_db(g.value.c_str());
      if (!o.gain_db)
        return {std::nullopt, program::refuse({Status::kBadGain, "Gain " + report::quoted(g.value) +
                                                                     " is not a number of dB from -1000 to 1000"})};
    }
  }
  if (lufs && o.gain_db)
    return {std::nullopt, program::refuse({Status::kUsage, "Options -g and --loudness exclude each other"})};
  if (ceiling && !lufs)
    return {std::nullopt, program::refuse({Status::kUsage, "Option --true-peak needs --loudness"})};
  if (lufs) o.loudness = LoudnessTarget{*lufs, ceiling.value_or(kDefaultCeiling)};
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

// Integrated loudness and true peak of the exact sums, measured by
// libebur128 on the sums as fractions of 32768.
class Meter {
 public:
  Meter(std::uint16_t channels, std::uint32_t rate)
      : state_(ebur128_init(channels, rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK)), channels_(channels) {
    if (!state_) throw std::bad_alloc();
  }

  template <typename Sum>
  void add(const Sum* sums, std::size_t count) {
    block_.resize(count);
    for (std::size_t i = 0; i < count; ++i) block_[i] = double(sums[i]) / 32768.0;
    if (ebur128_add_frames_double(state_.get(), block_.data(), count / channels_) != EBUR128_SUCCESS)
      throw std::bad_alloc();
  }

  double integrated_lufs() {
    double lufs = 0.0;
    ebur128_loudness_global(state_.get(), &lufs);
    return lufs;
  }

  // The largest of the channels'.
  double true_peak() {
    double peak = 0.0;
    for (unsigned c = 0; c < channels_; ++c) {
      double p = 0.0;
      ebur128_true_peak(state_.get(), c, &p);
      peak = std::max(peak, p);
    }
    return peak;
  }

 private:
  struct Destroy {
    void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
  };
  std::unique_ptr<ebur128_state, Destroy> state_;
  unsigned channels_;
  std::vector<double> block_;
};

// The rates libebur128 measures.
constexpr std::uint32_t kMinMeterRate = 16;
constexpr std::uint32_t kMaxMeterRate = 2822400;

template <typename Sum>
void add_peak(std::int64_t& peak, const Sum* sums, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(std::int64_t(sums[i])));
}

// The first pass under --loudness: the sums' loudness, true peak and peak.
template <typename Sum>
SumLevels measure_levels(const std::vector<Source>& sources, const wav::Pcm16Input& format, std::uint64_t frames) {
  if (format.rate < kMinMeterRate || format.rate > kMaxMeterRate)
    throw program::Refusal{Status::kBadLoudness,
                           report::format("Loudness cannot be measured at %u Hz, only from %u to %u Hz",
                                          unsigned(format.rate), unsigned(kMinMeterRate), unsigned(kMaxMeterRate))};
  Meter meter(format.channels, format.rate);
  std::int64_t peak = 0;
  const Sink<Sum> measure = [&](const Sum* sums, std::size_t count) {
    add_peak(peak, sums, count);
    meter.add(sums, count);
  };
  run_pass<Sum>(sources, format.channels, frames, measure);
  return {meter.integrated_lufs(), meter.true_peak(), peak};
}

// The passes of a run: the one that measures (the peak or the loudness;
// none for a fixed gain), then the one that writes. The output is created
// only between them, so a run that fails while measuring leaves an existing
// output as it was. A fault is thrown as its refusal. Answers the line that
// says what the loudness scaling reached, if it was asked.
template <typename Sum>
std::optional<std::string> passes(const Options& o, const std::vector<Input>& inputs, std::uint64_t frames,
                                  const mixout::Output& output, files::OutFile& out, mixout::Writer& writer) {
  const wav::Pcm16Input& format = inputs.front().format;
  std::vector<Source> sources;
  for (const Input& in : inputs) sources.push_back({in.file.get(), in.format.frames, in.path});

  std::optional<std::string> line;
  if (o.loudness) {
    const Leveled leveled = level(measure_levels<Sum>(sources, format, frames), *o.loudness);
    rewind_all(inputs);
    writer.set_gain(leveled.gain);
    line = leveled.line;
  } else if (!o.gain_db) {
    std::int64_t peak = 0;
    const Sink<Sum> measure = [&peak](const Sum* sums, std::size_t count) { add_peak(peak, sums, count); };
    run_pass<Sum>(sources, format.channels, frames, measure);
    rewind_all(inputs);
    if (peak > 0) writer.set_gain(normal_gain(peak));
  }

  if (!out.open(output.path, "wb")) throw mixout::cannot_open(output);
  const wav::Header h = wav::pcm16_header(format.channels, format.rate, std::uint32_t(frames));
  out.write(h.data(), h.size());
  const Sink<Sum> write = [&writer](const Sum* sums, std::size_t count) {
    writer.put(count, [sums](std::size_t i, double gain) { return double(sums[i]) * gain; });
  };
  run_pass<Sum>(sources, format.channels, frames, write);
  return line;
}

int mix(const Options& o, const std::vector<Input>& inputs, std::uint64_t frames) {
  const mixout::Output output{o.outfile, int(Status::kCannotOpenOutput), int(Status::kWriteFailed)};
  files::OutFile out;
  mixout::Writer writer(out, output, o.gain_db ? num::db_gain(*o.gain_db) : 1.0);
  const std::optional<std::string> line = inputs.size() <= kMaxNarrowInputs
                                              ? passes<std::int32_t>(o, inputs, frames, output, out, writer)
                                              : passes<std::int64_t>(o, inputs, frames, output, out, writer);
  if (line) return mixout::finish_with(*line, out, output);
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
