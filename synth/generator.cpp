#include "synth/generator.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <vector>

#include "common/cli.h"
#include "common/files.h"
#include "common/program.h"
#include "common/report.h"
#include "common/wav_header.h"
#include "synth/larynth.h"

namespace synth {

std::optional<std::uint32_t> announced_size(std::uint64_t bytes) {
  const std::uint64_t data_size = bytes / 2;
  if (!wav::fits_riff(data_size) || bytes / 4 > 2147483647u) return std::nullopt;
  return std::uint32_t(data_size);
}

namespace {

// One chunk of every track, with what the reader found on the way.
struct Loaded {
  // Left unwritten until a read fills them: a short project never touches
  // most of their pages.
  std::array<std::unique_ptr<float[]>, kTrackCount> load;  // in load order
  std::array<int, kTrackCount> got{};                       // values read into each, or kReadError
  std::array<int, kTrackCount> error{};                     // errno of a failed read, on its own thread
  Stillness still{};                                        // over the `got` values

  Loaded() {
    for (auto& buffer : load) buffer.reset(new float[kChunk]);
  }

  TrackChunk chunk() const {
    TrackChunk c;
    for (int t = 0; t < kTrackCount; ++t) c[t] = load[t].get();
    return c;
  }

  // The first track whose read failed, or -1.
  int failed() const {
    for (int t = 0; t < kTrackCount; ++t)
      if (got[t] == TrackSource::kReadError) return t;
    return -1;
  }

  // Values that every track holds.
  int shortest(int want) const {
    for (int t = 0; t < kTrackCount; ++t) want = std::min(want, got[t]);
    return want;
  }
};

// Values per read of a track, the most a TrackSource is asked for at once.
constexpr int kRead = 16384;
static_assert(kChunk % kRead == 0, "a chunk is whole reads");

// Reads the next `want` values of track `t`, one read at a time, until
// they are all there or a read gives fewer than asked; answers how many,
// or kReadError.
int read_values(TrackSource& source, int t, float* into, int want) {
  int got = 0;
  while (got < want) {
    const int asked = std::min(kRead, want - got);
    const int n = source.read(t, into + got, asked);
    if (n == TrackSource::kReadError) return n;
    got += n;
    if (n < asked) break;
  }
  return got;
}

// Reads the next `want` values of track `t`; the scan for stillness runs
// while the values are still in this core's cache.
void load_track(TrackSource& source, Loaded& into, int t, int want) {
  errno = 0;
  into.got[t] = read_values(source, t, into.load[t].get(), want);
  if (into.got[t] == TrackSource::kReadError) into.error[t] = errno;
  into.still[t] = into.got[t] > 0 && still_track(into.load[t].get(), into.got[t]);
}

// Reading the next `want` values of every track into `into`: one piece per
// track, so that each track is read in order. The copies out of the file
// cache cost about as much as the synthesis of constant tracks, so they
// are pieces of the renderer's parallel loop over the chunk before.
Extra reading(TrackSource& source, Loaded& into, int want) {
  return {kTrackCount, [&source, &into, want](int t) { load_track(source, into, t, want); }};
}

void write_header(files::DirectOut& out, std::uint32_t data_size, double srate) {
  const wav::Header h = wav::mono_header(data_size, srate);
  out.write(h.data(), h.size());
}

// Rewrites both size fields of the header already written to `out`.
void fix_sizes(files::DirectOut& out, std::uint32_t data_size) {
  const wav::Header h = wav::mono_header(data_size, 0);
  out.write_at(wav::kRiffSize, &h[wav::kRiffSize], 4);
  out.write_at(wav::kDataSize, &h[wav::kDataSize], 4);
}

// One run of the passes, from the source to the output: the 16-bit samples
// to `out`, or the values before the wrap to `sink`.
class Passes {
 public:
  Passes(TrackSource& source, const Generation& g, files::DirectOut* out, ValueSink* sink, const std::string& name)
      : source_(source),
        generation_(g),
        out_(out),
        sink_(sink),
        name_(name),
        workers_(g.threads),
        renderer_(*g.variant, g.srate, g.gain, workers_),
        samples_(sink == nullptr ? Renderer::kHeldBack : 0),
        values_(sink == nullptr ? 0 : Renderer::kHeldBack) {}

  // Answers the refusal that ended the run early, if any.
  std::optional<program::Refusal> run();

  std::int32_t count() const { return count_; }
  const warn::Wraps& wraps() const { return renderer_.wraps(); }

 private:
  // Hands the samples the renderer gives back to the output.
  std::optional<program::Refusal> put(int samples);
  std::optional<program::Refusal> pass(bool& more);
  std::optional<program::Refusal> read_failed(const Loaded& chunk) const;
  Samples target() { return sink_ != nullptr ? Samples(values_.data()) : Samples(samples_.data()); }

  TrackSource& source_;
  const Generation& generation_;
  files::DirectOut* out_;
  ValueSink* sink_;
  const std::string& name_;
  parallel::Workers workers_;
  std::array<Loaded, 2> loaded_;
  Renderer renderer_;
  std::vector<std::int16_t> samples_;
  std::vector<double> values_;
  int now_ = 0;  // the Loaded that holds, or is to hold, the next chunk
  std::int32_t count_ = 0;
};

std::optional<program::Refusal> Passes::put(int samples) {
  count_ += samples;
  if (sink_ != nullptr) {
    sink_->put(values_.data(), std::size_t(samples));
    return std::nullopt;
  }
  files::swap_if_big_endian(samples_.data(), std::size_t(samples));
  out_->write(samples_.data(), std::size_t(samples) * sizeof(std::int16_t));
  if (out_->ok()) return std::nullopt;
  errno = out_->error();
  return program::failed_call(Status::kCannotWrite, "Cannot write output file '" + name_ + "'");
}

std::optional<program::Refusal> Passes::read_failed(const Loaded& chunk) const {
  const int t = chunk.failed();
  if (t < 0) return std::nullopt;
  errno = chunk.error[t];
  return program::failed_call(Status::kCannotReadTrack, "Cannot read track file '" + source_.track_name(t) + "'");
}

std::optional<program::Refusal> Passes::pass(bool& more) {
  // No read runs ahead across passes: the next pass's length depends on
  // where every track stands.
  const int n = int(std::min<std::uint64_t>(kBlock, source_.left()));
  if (n > 0) {
    const Extra first = reading(source_, loaded_[now_], std::min(kChunk, n));
    workers_.parallel_for(first.pieces, first.task);
  }
  int done = 0;
  while (done < n) {
    const int want = std::min(kChunk, n - done);
    const Loaded& chunk = loaded_[now_];
    if (auto refused = read_failed(chunk)) return refused;
    const int got = chunk.shortest(want);
    // A chunk cut short leaves the stillness to the renderer: it was found
    // over more values than the renderer takes.
    const Stillness* still = got == want ? &chunk.still : nullptr;
    now_ = 1 - now_;
    const int ahead = std::min(kChunk, n - done - want);
    const Extra next = reading(source_, loaded_[now_], ahead);
    const Extra* extra = got == want && ahead > 0 ? &next : nullptr;
    if (auto refused = put(renderer_.push(chunk.chunk(), got, target(), still, extra)))
      return refused;
    done += got;
    // A track that ends early ends the run there.
    if (got < want) {
      more = false;
      break;
    }
  }
  // The pass ends with all its samples in the output.
  if (auto refused = put(renderer_.flush(target()))) return refused;
  more = more && done == kBlock;
  return std::nullopt;
}

std::optional<program::Refusal> Passes::run() {
  bool more = true;
  while (more) {
    if (!generation_.quiet) {
      report::print(report::format("%8.3lf s\n", count_ / generation_.srate));
      if (!report::printed()) return program::Refusal{Status::kCannotWrite, ""};
    }
    if (auto refused = pass(more)) return refused;
  }
  return std::nullopt;
}

}  // namespace

int generate(TrackSource& source, const Generation& generation, files::DirectOut& out,
             const std::string& name, warn::Wraps* wrapped) {
  const auto announced = announced_size(source.n_track_bytes());
  if (!announced)
    return cli::refuse({generation.refusals, false},
                       {Status::kTooLong, "Output '" + name + "' would be too long for a WAV file"});
  // The file system may find room for the whole output at once.
  out.reserve(wav::kHeaderSize + std::uint64_t(*announced));
  write_header(out, *announced, generation.srate);

  Passes passes(source, generation, &out, nullptr, name);
  if (const auto refused = passes.run()) {
    // A line lost with standard output goes to standard error.
    if (refused->line.empty()) return report::lost(refused->status);
    return cli::refuse({generation.refusals, false}, *refused);
  }
  // A track shorter than "N" leaves fewer samples than announced.
  const std::uint32_t written = std::uint32_t(passes.count()) * 2;
  if (written != *announced) fix_sizes(out, written);
  const auto write_failed = [&] {
    if (out.error() != 0) errno = out.error();
    return program::failed_call(Status::kCannotWrite, "Cannot write output file '" + name + "'");
  };
  if (!out.ok()) return cli::refuse({generation.refusals, false}, write_failed());
  // The closing count comes before the output is put in place: a run whose
  // standard output is lost leaves no output either.
  if (!generation.quiet) {
    report::print(report::format("%ld samples (%8.3lf s)\n", long(passes.count()),
                                 passes.count() / generation.srate));
    if (!report::printed()) return report::lost(int(Status::kCannotWrite));
  }
  if (!out.close()) return cli::refuse({generation.refusals, false}, write_failed());
  if (wrapped != nullptr) *wrapped = passes.wraps();
  return int(Status::kDone);
}

int generate(TrackSource& source, const Generation& generation, ValueSink& sink, const std::string& name) {
  Passes passes(source, generation, nullptr, &sink, name);
  if (const auto refused = passes.run()) {
    if (refused->line.empty()) return report::lost(refused->status);
    return cli::refuse({generation.refusals, false}, *refused);
  }
  return int(Status::kDone);
}

}  // namespace synth
