#include "wavutil/wavmix.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "common/audio_in.h"
#include "common/audio_out.h"
#include "common/cli.h"
#include "common/files.h"
#include "common/mix_output.h"
#include "common/numbers.h"
#include "common/program.h"
#include "common/report.h"
#include "common/warn.h"
#include "common/samples.h"
#include "common/wav_reader.h"
#include "wavutil/mix_track.h"

namespace wavmix {

bool fits(std::uint64_t frames, std::uint16_t channels, unsigned bytes) {
  return audio::fits(frames, channels,
                     bytes == 2 ? audio::Depth::kPcm16 : bytes == 3 ? audio::Depth::kPcm24 : audio::Depth::kFloat);
}

double normal_gain(double peak, double full) { return full * num::db_gain(-1.0) / peak; }

Leveled level(const SumLevels& sums, const LoudnessTarget& target) {
  // No sample beyond 16 bits, and the true peak at most at the ceiling.
  double limit = sums.peak > 0 ? 32767.0 / sums.peak : 1.0;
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

constexpr const char* kUsageLine =
    "Use: wavmix [-g <gain_dB>] [--loudness <LUFS> [--true-peak <dBTP>]] [--bits 16|24|float] [--rate <HZ>] [-q] "
    "-o <outfile> <infile> <infile> [<infile> ...]";
constexpr const char* kAbout =
    "Sums mono and stereo WAV, AIFF and FLAC files at any rates into one WAV file, scaled to a peak of -1 dBFS.";

const std::vector<cli::Option> kOptions = {
    {'g', "gain", "gain_dB", "a fixed gain from -1000 to 1000 dB, clipping, in place of the peak scaling"},
    {0, "loudness", "LUFS", "scale to an integrated loudness from -70 to 0 LUFS in place of the peak"},
    {0, "true-peak", "dBTP", "the ceiling of the true peak under --loudness, from -20 to 0 dBTP (default -1)"},
    {0, "bits", "16|24|float", "the output's samples: 16-bit PCM (default), 24-bit PCM, or 32-bit float, which never clips"},
    {0, "rate", "HZ", "the output's sample rate (default the first input's), the inputs converted to it"},
    cli::kOutput,
    cli::kQuiet,
};

struct Options {
  std::optional<double> gain_db;             // none: scale to the peak or the loudness
  std::optional<LoudnessTarget> loudness;  // none: scale to the peak or by the gain
  audio::Depth depth = audio::Depth::kPcm16;
  std::optional<std::uint32_t> rate;         // none: the first input's
  std::string outfile;
  std::vector<std::string> infiles;
  cli::Reports reports;
};

std::optional<std::uint32_t> rate_of(const std::string& text) {
  const std::optional<std::int64_t> v = num::whole(text);
  if (!v || *v < 1 || *v > std::int64_t(audio::kMaxRate)) return std::nullopt;
  return std::uint32_t(*v);
}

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

// Whether `path` holds a sound file already: a WAV, AIFF or FLAC file by
// its first bytes.
bool holds_sound(const std::string& path) {
  const files::InFile f = files::open_input(path, "rb");
  char magic[4] = {};
  if (!f || std::fread(magic, 1, sizeof magic, f.get()) != sizeof magic) return false;
  const std::string_view m(magic, sizeof magic);
  return m == "RIFF" || m == "RF64" || m == "FORM" || m == "fLaC";
}

// The command line without -o names the output first, as wavmix always
// took it; most other tools name it last, so a sound file in the first
// place is most likely an input that the mix would write over.
std::optional<program::Refusal> output_first(const std::vector<std::string>& operands) {
  if (!holds_sound(operands.front())) return std::nullopt;
  // An output that is one of the inputs is refused as such, later.
  for (std::size_t i = 1; i < operands.size(); ++i)
    if (files::same_file(operands.front(), operands[i])) return std::nullopt;
  std::string inputs;
  for (std::size_t i = 0; i < operands.size(); ++i) inputs += " " + operands[i];
  return program::Refusal{Status::kOutputIsInput,
                          "The output file " + report::quoted(operands.front()) +
                              " is a sound file already; name the output with -o, as in: wavmix -o mix.wav" + inputs};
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
    } else if (g.name == "bits") {
      const std::optional<audio::Depth> depth = audio::depth_named(g.value);
      if (!depth)
        return {std::nullopt, program::refuse({Status::kBadOutputFormat, audio::not_a_depth(g.value)})};
      o.depth = *depth;
    } else if (g.name == "rate") {
      o.rate = rate_of(g.value);
      if (!o.rate)
        return {std::nullopt,
                program::refuse({Status::kBadOutputFormat,
                                 report::format("Rate %s is not a whole number of Hz from 1 to %u",
                                                report::quoted(g.value).c_str(), unsigned(audio::kMaxRate))})};
    } else if (g.name == "true-peak") {
      ceiling = in_range(g.value, kMinCeiling, kMaxCeiling);
      if (!ceiling)
        return {std::nullopt, program::refuse(out_of_range("True peak", g.value, "dBTP", kMinCeiling, kMaxCeiling))};
    } else if (g.name == "gain") {
      o.gain_db = in_range(g.value, -1000, 1000);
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
  std::vector<std::string> operands = p.command.operands;
  if (const auto output = cli::value(p.command, cli::kOutput.long_name)) {
    operands.insert(operands.begin(), *output);
  } else if (!operands.empty()) {
    if (const auto refused = output_first(operands)) return {std::nullopt, program::refuse(*refused)};
  }
  if (const auto misfit = cli::operands_misfit(
          operands.size(), {3, std::size_t(-1), "wavmix", "an output file (-o <file>) and two or more input sounds"},
          kUsageLine)) {
    report::print(*misfit + "\n");
    return Parsed{std::nullopt, int(Status::kUsage)};
  }
  o.outfile = operands[0];
  o.infiles.assign(operands.begin() + 1, operands.end());
  o.reports = cli::reports(cli::writes_stdout(o.outfile), cli::given(p.command, cli::kQuiet.long_name));
  return {std::move(o), 0};
}

// An input, read by the suite's own reader where it is a 16-bit PCM WAV
// (its file open at the first sample), else through libsndfile.
struct Input {
  std::string path;
  files::InFile file;
  std::optional<wav::Pcm16Input> pcm16;
  std::optional<audio::Input> other;

  std::uint16_t channels() const { return pcm16 ? pcm16->channels : other->format().channels; }
  std::uint32_t rate() const { return pcm16 ? pcm16->rate : other->format().rate; }
  std::uint64_t frames() const { return pcm16 ? pcm16->frames : other->format().frames; }
};

program::Checked<Input> open_input(const std::string& path) {
  if (cli::is_stdio(path)) return program::Refusal{Status::kCannotOpenInput, cli::no_standard_input("wavmix")};
  Input in{path, files::open_input(path), {}, {}};
  if (!in.file) return program::failed_call(Status::kCannotOpenInput, "Cannot open input file " + report::quoted(path));
  const wav::Statuses statuses{Status::kShortHeader, Status::kUnreadable, Status::kReadFailed};
  auto read = wav::read_pcm16(in.file.get(), path, {wav::Channels::kMonoOrStereo}, statuses);
  if (read) {
    in.pcm16 = *read;
    return in;
  }
  if (read.refusal().status != int(Status::kUnreadable)) return read.refusal();
  program::Checked<audio::Input> other = audio::Input::open(path, {Status::kUnreadable, Status::kReadFailed});
  if (!other) return other.refusal();
  in.file.reset();
  in.other.emplace(std::move(*other));
  return in;
}

// Whether the mix is the exact integer one: every input a 16-bit PCM WAV
// of the first one's channel count and rate, into 16 bits at that rate.
bool exact_mix(const Options& o, const std::vector<Input>& inputs) {
  const Input& first = inputs.front();
  if (o.depth != audio::Depth::kPcm16 || (o.rate && *o.rate != first.rate())) return false;
  for (const Input& in : inputs)
    if (!in.pcm16 || in.channels() != first.channels() || in.rate() != first.rate()) return false;
  return true;
}

// The input to name where rewinding failed.
std::string failed_input(const std::vector<Input>& inputs) {
  for (const Input& in : inputs)
    if (in.file && std::ferror(in.file.get())) return in.path;
  return inputs.front().path;
}

// Puts every input of the exact mix back at its first sample for the next pass.
void rewind_all(const std::vector<Input>& inputs) {
  for (const Input& in : inputs)
    if (std::fseek(in.file.get(), long(in.pcm16->data_offset), SEEK_SET) != 0)
      throw mixout::cannot_read(int(Status::kReadFailed), failed_input(inputs));
}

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
void add_peak(double& peak, const Sum* sums, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(double(sums[i])));
}

// The shape of the output: its channel count, rate and frames.
struct Mix {
  std::uint16_t channels;
  std::uint32_t rate;
  std::uint64_t frames;
};

template <typename Sum>
using Pass = std::function<void(const Sink<Sum>&)>;

// The first pass under --loudness: the sums' loudness, true peak and peak.
template <typename Sum>
SumLevels measure_levels(const Mix& mix, const Pass<Sum>& pass) {
  if (mix.rate < kMinMeterRate || mix.rate > kMaxMeterRate)
    throw program::Refusal{Status::kBadLoudness,
                           report::format("Loudness cannot be measured at %u Hz, only from %u to %u Hz",
                                          unsigned(mix.rate), unsigned(kMinMeterRate), unsigned(kMaxMeterRate))};
  Meter meter(mix.channels, mix.rate);
  double peak = 0;
  pass([&](const Sum* sums, std::size_t count) {
    add_peak(peak, sums, count);
    meter.add(sums, count);
  });
  return {meter.integrated_lufs(), meter.true_peak(), peak};
}

// The gain to write with and, under --loudness, the line that says what it
// reached.
struct Scaling {
  double gain;
  std::optional<std::string> line;
};

// The measuring pass of a run (the peak or the loudness; none for a fixed
// gain).
template <typename Sum>
Scaling measure(const Options& o, const Mix& mix, const Pass<Sum>& pass,
                                                      const std::function<void()>& rewind) {
  if (o.gain_db) return {num::db_gain(*o.gain_db), std::nullopt};
  if (o.loudness) {
    const Leveled leveled = level(measure_levels<Sum>(mix, pass), *o.loudness);
    rewind();
    return {leveled.gain, leveled.line};
  }
  double peak = 0;
  pass([&peak](const Sum* sums, std::size_t count) { add_peak(peak, sums, count); });
  rewind();
  return {peak > 0 ? normal_gain(peak, audio::full_scale(o.depth)) : 1.0, std::nullopt};
}

// The passes of a 16-bit output: the one that measures, then the one that
// writes through the suite's own writer. The output is created only between
// them, so a run that fails while measuring leaves an existing output as it
// was. A fault is thrown as its refusal.
template <typename Sum>
int write_pcm16(const Options& o, const Mix& mix, const Pass<Sum>& pass, const std::function<void()>& rewind) {
  const mixout::Output output{o.outfile, int(Status::kCannotOpenOutput), int(Status::kWriteFailed), o.reports};
  const Scaling scaling = measure<Sum>(o, mix, pass, rewind);
  files::OutFile out;
  mixout::Writer writer(out, output, scaling.gain);
  if (!out.open(cli::output_path(output.path), "wb")) throw mixout::cannot_open(output);
  const wav::Header h = wav::pcm16_header(mix.channels, mix.rate, std::uint32_t(mix.frames));
  out.write(h.data(), h.size());
  pass([&writer](const Sum* sums, std::size_t count) {
    writer.put(count, [sums](std::size_t i, double gain) { return double(sums[i]) * gain; });
  });
  if (scaling.line) return mixout::finish_with(*scaling.line, out, output);
  return mixout::finish({writer.gain(), writer.clipped(), o.gain_db}, out, output);
}

// "Cannot write output file '<path>'", with libsndfile's reason where it
// gave one.
program::Refusal cannot_write(const mixout::Output& output, const audio::Output& out) {
  program::Refusal r = mixout::cannot_write(output);
  if (!out.failure().empty()) r.line += ": " + out.failure();
  return r;
}

// The passes of a 24-bit or float output, written by libsndfile, in the
// order of `write_pcm16`. A float output never clips; its line names the
// peak of the values written.
int write_studio(const Options& o, const Mix& mix, const Pass<double>& pass, const std::function<void()>& rewind) {
  const mixout::Output output{o.outfile, int(Status::kCannotOpenOutput), int(Status::kWriteFailed), o.reports};
  const Scaling scaling = measure<double>(o, mix, pass, rewind);
  const double gain = scaling.gain;
  audio::Output out;
  if (!out.open(cli::output_path(output.path), mix.channels, mix.rate, o.depth)) throw mixout::cannot_open(output);
  std::uint64_t clipped = 0;
  double peak = 0.0;
  std::vector<std::int32_t> ints;
  std::vector<float> floats;
  pass([&](const double* sums, std::size_t count) {
    if (o.depth == audio::Depth::kPcm24) {
      ints.resize(count);
      for (std::size_t i = 0; i < count; ++i) ints[i] = samples::round_clip24(sums[i] * gain * 256.0, clipped) * 256;
      out.put(ints.data(), count / mix.channels);
    } else {
      floats.resize(count);
      for (std::size_t i = 0; i < count; ++i) {
        floats[i] = float(sums[i] * gain / 32768.0);
        peak = std::max(peak, double(std::abs(floats[i])));
      }
      if (!std::isfinite(peak))
        throw program::Refusal{Status::kBadGain, report::format("Gain '%g' lifts the mix beyond the range of 32-bit float",
                                                                o.gain_db ? *o.gain_db : audio::dbfs(gain))};
      out.put(floats.data(), count / mix.channels);
    }
    if (!out.ok()) throw cannot_write(output, out);
  });
  if (!out.close()) return cli::refuse(o.reports, cannot_write(output, out));
  std::string said = scaling.line ? *scaling.line : mixout::summary({gain, clipped, o.gain_db});
  if (o.depth == audio::Depth::kFloat) {
    if (!scaling.line) said = report::format("Applied gain: %.2f dB\n", audio::dbfs(gain));
    said.pop_back();
    said += report::format("; peak %.2f dBFS\n", audio::dbfs(peak));
  }
  cli::summary(o.reports, said);
  if (!cli::printed(o.reports)) return report::lost(output.write_failed);
  return 0;
}

int mix_exact(const Options& o, const std::vector<Input>& inputs, std::uint64_t frames) {
  const Mix mix{inputs.front().channels(), inputs.front().rate(), frames};
  std::vector<Source> sources;
  for (const Input& in : inputs) sources.push_back({in.file.get(), in.pcm16->frames, in.path});
  const auto rewind = [&inputs] { rewind_all(inputs); };
  const auto run = [&]<typename Sum>() {
    const Pass<Sum> pass = [&](const Sink<Sum>& sink) { run_pass<Sum>(sources, mix.channels, frames, sink); };
    return write_pcm16<Sum>(o, mix, pass, rewind);
  };
  return inputs.size() <= kMaxNarrowInputs ? run.template operator()<std::int32_t>()
                                           : run.template operator()<std::int64_t>();
}

// An input's frames for its track, in 16-bit units.
FrameSource source_of(Input& in) {
  FrameSource source{in.channels(), in.rate(), in.frames(), {}, {}};
  if (in.other) {
    audio::Input& other = *in.other;
    const unsigned channels = in.channels();
    source.read = [&other, channels](double* into, std::size_t frames) {
      const std::size_t got = other.read(into, frames);
      for (std::size_t i = 0; i < got * channels; ++i) into[i] *= 32768.0;
      return got;
    };
    source.rewind = [&other] { other.rewind(); };
    return source;
  }
  // As in the exact mix: a file that shrank gives silence, a failed read fails.
  struct Left {
    std::uint64_t frames;
    std::vector<std::int16_t> samples;
  };
  auto left = std::make_shared<Left>(Left{in.frames(), {}});
  source.read = [&in, left](double* into, std::size_t frames) {
    const std::size_t want = std::size_t(std::min<std::uint64_t>(frames, left->frames)) * in.channels();
    left->samples.resize(want);
    const std::size_t got = files::get_samples(in.file.get(), left->samples.data(), want);
    if (got < want && std::ferror(in.file.get())) throw mixout::cannot_read(int(Status::kReadFailed), in.path);
    std::copy_n(left->samples.begin(), got, into);
    left->frames -= got / in.channels();
    return got / in.channels();
  };
  source.rewind = [&in, left] {
    if (std::fseek(in.file.get(), long(in.pcm16->data_offset), SEEK_SET) != 0)
      throw mixout::cannot_read(int(Status::kReadFailed), in.path);
    left->frames = in.frames();
  };
  return source;
}

int mix_studio(const Options& o, std::vector<Input>& inputs) {
  Mix mix{1, o.rate.value_or(inputs.front().rate()), 0};
  for (const Input& in : inputs) mix.channels = std::max(mix.channels, in.channels());
  // A 16-bit input's rate was checked for its own channel count alone.
  if (mix.rate > audio::kMaxRate)
    return cli::refuse(o.reports, {Status::kBadOutputFormat, report::format("Rate %u Hz is too high for the output; at most %u Hz",
                                                                     unsigned(mix.rate), unsigned(audio::kMaxRate))});
  std::vector<Track> tracks;
  for (Input& in : inputs) {
    tracks.emplace_back(source_of(in), mix.channels, mix.rate, kBlockFrames);
    mix.frames = std::max(mix.frames, tracks.back().frames());
  }
  const unsigned bytes = o.depth == audio::Depth::kPcm16 ? 2 : o.depth == audio::Depth::kPcm24 ? 3 : 4;
  if (!fits(mix.frames, mix.channels, bytes))
    return cli::refuse(o.reports, {Status::kTooLong, "Output would exceed the 4 GiB size limit of a WAV file"});
  const Pass<double> pass = [&](const Sink<double>& sink) {
    std::vector<double> sums(kBlockFrames * mix.channels);
    for (std::uint64_t at = 0; at < mix.frames; at += kBlockFrames) {
      const std::size_t count = std::size_t(std::min<std::uint64_t>(kBlockFrames, mix.frames - at));
      std::fill(sums.begin(), sums.end(), 0.0);
      for (Track& t : tracks) t.add_to(sums.data(), count);
      sink(sums.data(), count * mix.channels);
    }
  };
  const auto rewind = [&tracks] {
    for (Track& t : tracks) t.restart();
  };
  if (o.depth == audio::Depth::kPcm16) return write_pcm16<double>(o, mix, pass, rewind);
  return write_studio(o, mix, pass, rewind);
}

int run_checked(const Options& o) {
  std::vector<Input> inputs;
  for (const std::string& path : o.infiles) {
    program::Checked<Input> in = open_input(path);
    if (!in) return cli::refuse(o.reports, in.refusal());
    inputs.push_back(std::move(*in));
  }

  // The inputs are read while the output is written: an output that is one
  // of them would replace it while its samples are still to be read.
  for (const Input& in : inputs)
    if (files::same_file(cli::output_path(o.outfile), in.path))
      return cli::refuse(o.reports, {Status::kOutputIsInput, "The output file " + report::quoted(o.outfile) +
                                                          " is the input file " + report::quoted(in.path)});
  if (const auto words = warn::named_otherwise_words(o.outfile)) warn::say("wavmix", *words);

  if (!exact_mix(o, inputs)) return mix_studio(o, inputs);
  std::uint64_t frames = 0;
  for (const Input& in : inputs) frames = std::max(frames, in.frames());
  if (!fits(frames, inputs.front().channels()))
    return cli::refuse(o.reports, {Status::kTooLong, "Output would exceed the 4 GiB size limit of a WAV file"});
  return mix_exact(o, inputs, frames);
}

}  // namespace

int run(int argc, const char* const* argv) {
  const Parsed parsed = parse_options(argc, argv);
  if (!parsed.options) return parsed.status;
  try {
    return run_checked(*parsed.options);
  } catch (const program::Refusal& r) {
    return cli::refuse(parsed.options->reports, r);
  }
}

}  // namespace wavmix
