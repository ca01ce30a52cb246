#include "wavutil/wavmix.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <variant>

#include "common/options.h"
#include "common/report.h"
#include "common/samples.h"
#include "common/wav_reader.h"

namespace wavmix {

namespace {

constexpr const char* kUsageText = "Use: wavmix [-g <gain_dB>] <outfile> <infile> <infile> [<infile> ...]\n";

}  // namespace

bool fits(std::uint64_t frames, std::uint16_t channels) { return wav::fits_riff(frames * 2 * channels); }

double db_gain(double db) { return std::pow(10.0, db / 20.0); }

double normal_gain(std::int64_t peak) { return 32767.0 * std::pow(10.0, -1.0 / 20.0) / double(peak); }

std::int16_t to_sample(std::int64_t sum, double gain, std::uint64_t& clipped) {
  return samples::round_clip(double(sum) * gain, clipped);
}

PassResult run_pass(const std::vector<Source>& sources, std::uint16_t channels, std::uint64_t frames,
                    const Sink& sink) {
  std::vector<std::int64_t> sums(kBlockFrames * channels);
  std::vector<std::int16_t> block(kBlockFrames * channels);
  for (std::uint64_t at = 0; at < frames; at += kBlockFrames) {
    const std::size_t count = std::size_t(std::min<std::uint64_t>(kBlockFrames, frames - at)) * channels;
    std::fill(sums.begin(), sums.begin() + std::ptrdiff_t(count), std::int64_t{0});
    for (const Source& s : sources) {
      if (s.frames <= at) continue;
      const std::size_t want = std::size_t(std::min<std::uint64_t>(kBlockFrames, s.frames - at)) * channels;
      const std::size_t got = files::get_samples(s.file, block.data(), want);
      // A file that shrank since it was measured gives silence where its
      // samples went missing; one that cannot be read fails the run.
      if (got < want && std::ferror(s.file)) return PassResult::kReadFailed;
      for (std::size_t i = 0; i < got; ++i) sums[i] += block[i];
    }
    if (!sink(sums.data(), count)) return PassResult::kSinkFailed;
  }
  return PassResult::kDone;
}

bool Writer::operator()(const std::int64_t* sums, std::size_t count) {
  samples.resize(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = to_sample(sums[i], gain, clipped);
  out.put_samples(samples.data(), count);
  return out.ok();
}

namespace {

struct Options {
  std::optional<double> gain_db;  // none: scale to the peak
  const char* outfile;
  std::vector<const char*> infiles;
};

std::variant<Options, int> parse_options(int argc, const char* const* argv) {
  int i = 1;
  Options o{};
  if (const auto refused = options::gain(argc, argv, i, o.gain_db, kUsageText, kBadGain))
    return *refused;
  if (argc - i < 3) {
    report::print(kUsageText);
    return int(kUsage);
  }
  o.outfile = argv[i];
  for (int k = i + 1; k < argc; ++k) o.infiles.push_back(argv[k]);
  return o;
}

struct Input {
  const char* path;
  files::InFile file;
  Format format{};
  std::uint64_t frames = 0;
  std::uint64_t data_offset = 0;
};

std::optional<int> open_input(Input& in) {
  in.file = files::open_input(in.path);
  if (!in.file) return report::fail(kCannotOpenInput, "Cannot open input file " + report::quoted(in.path));
  const wav::Statuses statuses{kShortHeader, kNotCanonical, kReadFailed};
  const auto read = wav::read_pcm16(in.file.get(), in.path, {wav::Channels::kMonoOrStereo}, statuses);
  if (!read) return program::refuse(read.refusal());
  in.format = Format{read->channels, read->rate};
  in.frames = read->frames;
  in.data_offset = read->data_offset;
  return std::nullopt;
}

// Every input must share the first one's channel count and rate.
std::optional<int> check_agreement(const std::vector<Input>& inputs) {
  const Input& first = inputs.front();
  for (const Input& in : inputs) {
    const std::string files = "Input files " + report::quoted(first.path) + " and " + report::quoted(in.path);
    if (in.format.channels != first.format.channels)
      return report::fail(kChannelsDiffer, report::format("%s differ in channel count (%u and %u)", files.c_str(),
                                                          unsigned(first.format.channels),
                                                          unsigned(in.format.channels)));
    if (in.format.rate != first.format.rate)
      return report::fail(kRatesDiffer, report::format("%s differ in sample rate (%u and %u Hz)", files.c_str(),
                                                       unsigned(first.format.rate), unsigned(in.format.rate)));
  }
  return std::nullopt;
}

// The message for a pass that could not read: it names the input that failed.
int read_failed(const std::vector<Input>& inputs) {
  const char* path = inputs.front().path;
  for (const Input& in : inputs)
    if (std::ferror(in.file.get())) {
      path = in.path;
      break;
    }
  return report::fail(kReadFailed, "Cannot read input file " + report::quoted(path));
}

bool rewind_all(const std::vector<Input>& inputs) {
  for (const Input& in : inputs)
    if (std::fseek(in.file.get(), long(in.data_offset), SEEK_SET) != 0) return false;
  return true;
}

int mix(const Options& o, const std::vector<Input>& inputs, std::uint64_t frames) {
  const Format format = inputs.front().format;
  std::vector<Source> sources;
  for (const Input& in : inputs) sources.push_back({in.file.get(), in.frames});

  double gain = o.gain_db ? db_gain(*o.gain_db) : 1.0;
  if (!o.gain_db) {
    std::int64_t peak = 0;
    const Sink measure = [&peak](const std::int64_t* sums, std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) peak = std::max(peak, sums[i] < 0 ? -sums[i] : sums[i]);
      return true;
    };
    if (run_pass(sources, format.channels, frames, measure) != PassResult::kDone || !rewind_all(inputs))
      return read_failed(inputs);
    if (peak > 0) gain = normal_gain(peak);
  }

  // Created only now: a run refused or failed while measuring the peak
  // leaves an existing output as it was.
  files::OutFile out;
  if (!out.open(o.outfile, "wb")) return report::fail(kCannotOpenOutput, "Cannot open output file " + report::quoted(o.outfile));
  const wav::Header h = wav::pcm16_header(format.channels, format.rate, std::uint32_t(frames));
  out.write(h.data(), h.size());
  Writer writer{out, gain, 0, {}};
  const Sink write = [&writer](const std::int64_t* sums, std::size_t count) { return writer(sums, count); };
  const PassResult result = run_pass(sources, format.channels, frames, write);
  const std::string cannot_write = "Cannot write output file " + report::quoted(o.outfile);
  if (result == PassResult::kReadFailed) return read_failed(inputs);
  if (!out.close() || result == PassResult::kSinkFailed) return report::fail(kWriteFailed, cannot_write);

  if (o.gain_db)
    report::print(report::format("Clipped samples: %llu\n", (unsigned long long)writer.clipped));
  else
    report::print(report::format("Applied gain: %.2f dB\n", 20.0 * std::log10(gain) + 0.0));
  // The output is whole, but the line that says what was done to it is lost.
  if (!report::printed()) return report::lost(kWriteFailed);
  return kOk;
}

int run_checked(const Options& o) {
  std::vector<Input> inputs;
  for (const char* path : o.infiles) {
    inputs.push_back(Input{path, {}});
    if (auto status = open_input(inputs.back())) return *status;
  }
  if (auto status = check_agreement(inputs)) return *status;

  // The inputs are read while the output is written: creating the output
  // over one of them would truncate it before its samples are read.
  for (const Input& in : inputs)
    if (files::same_file(o.outfile, in.path))
      return report::fail(kOutputIsInput, "The output file " + report::quoted(o.outfile) + " is the input file " + report::quoted(in.path));

  std::uint64_t frames = 0;
  for (const Input& in : inputs) frames = std::max(frames, in.frames);
  if (!fits(frames, inputs.front().format.channels))
    return report::fail(kTooLong, "Output would exceed the 4 GiB size limit of a WAV file");
  return mix(o, inputs, frames);
}

}  // namespace

int run(int argc, const char* const* argv) {
  auto parsed = parse_options(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  try {
    return run_checked(std::get<Options>(parsed));
  } catch (const std::bad_alloc&) {
    return report::fail(kNoMemory, "Not enough memory for the sample blocks");
  }
}

}  // namespace wavmix
