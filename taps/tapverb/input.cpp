#include "taps/tapverb/input.h"

#include <algorithm>

#include "common/cli.h"
#include "common/report.h"
#include "common/samples.h"
#include "common/wav_reader.h"
#include "taps/tapverb/tapverb.h"

namespace tapverb {

namespace {

// The status the WAV reader gives a file that is no mono 16-bit PCM WAV:
// never an exit status, only the sign to try the library-backed reader.
constexpr int kForTheLibrary = -1;

constexpr std::size_t kBlockFrames = std::size_t(1) << 14;

}  // namespace

program::Checked<Input> open_input(const std::string& path) {
  if (cli::is_stdio(path)) return program::Refusal{Status::kCannotOpenInput, cli::no_standard_input("tapverb")};
  Input in;
  in.file = files::open_input(path);
  if (!in.file) return program::failed_call(Status::kCannotOpenInput, "Cannot open input file " + report::quoted(path));
  // The output is stereo: its byte rate is four times the input's rate.
  const wav::Statuses statuses{int(Status::kBadInput), kForTheLibrary, int(Status::kReadFailed)};
  auto read = wav::read_pcm16(in.file.get(), path, {wav::Channels::kMono, 2}, statuses);
  if (read) {
    in.rate = read->rate;
    in.frames = read->frames;
    return in;
  }
  if (read.refusal().status != kForTheLibrary) return read.refusal();
  auto other = audio::Input::open(path, {Status::kBadInput, Status::kReadFailed});
  if (!other) return other.refusal();
  in.file.reset();
  in.rate = other->format().rate;
  in.frames = other->format().frames;
  in.other.emplace(std::move(*other));
  return in;
}

std::int16_t mono16(const double* frame, unsigned channels, std::uint64_t& clipped) {
  const double v = channels == 2 ? (frame[0] + frame[1]) / 2.0 : frame[0];
  return samples::round_clip(v * 32768.0, clipped);
}

ReadSamples samples_of(Input& in) {
  if (!in.other) return {};
  const unsigned channels = in.other->format().channels;
  in.block.resize(kBlockFrames * channels);
  return [&in, channels](std::int16_t* into, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
      const std::size_t want = std::min(kBlockFrames, count - done);
      const std::size_t got = in.other->read(in.block.data(), want);
      for (std::size_t i = 0; i < got; ++i) into[done + i] = mono16(&in.block[i * channels], channels, in.clipped);
      done += got;
      if (got < want) break;
    }
    return done;
  };
}

std::optional<std::string> clipping_warning(const Input& in, const std::string& path) {
  if (in.clipped == 0) return std::nullopt;
  return report::format("Warning: input file %s holds %llu samples beyond full scale, clipped to 16 bits",
                        report::quoted(path).c_str(), (unsigned long long)in.clipped);
}

}  // namespace tapverb
