#include "synth/trackmake/trackmake.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/files.h"
#include "common/report.h"
#include "synth/trackmake/score.h"
#include "synth/trackmake/tracks.h"

namespace trackmake {

namespace {

constexpr double kDefaultRate = 44100.0;

// The whole argument must be a rate: a stray letter would otherwise give
// tracks at a rate the user did not ask for.
std::optional<double> read_rate(const std::string& text) {
  double v = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (first == last || ec != std::errc() || end != last) return std::nullopt;
  if (!(v > 0.0 && v < kRateLimit)) return std::nullopt;
  return v;
}

enum class ReadResult { kOk, kCannotOpen, kCannotRead };

ReadResult read_score(const std::string& path, ScoreParser& parser) {
  const files::InFile in = files::open_input(path, "rb");
  if (!in) return ReadResult::kCannotOpen;
  char chunk[65536];
  while (!parser.failed()) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, in.get());
    parser.feed(std::string_view(chunk, n));
    if (n < sizeof chunk) break;
  }
  return std::ferror(in.get()) ? ReadResult::kCannotRead : ReadResult::kOk;
}

}  // namespace

int run(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    return report::fail(kUsage, "Use: trackmake <scorefile> <projecttag> [samplerate]");
  }
  const std::string& score_path = args[0];
  const std::string& tag = args[1];
  if (tag.empty()) return report::fail(kBadArgument, "The project tag is empty");
  double srate = kDefaultRate;
  if (args.size() > 2) {
    const auto rate = read_rate(args[2]);
    if (!rate) {
      return report::fail(kBadArgument, "Sample rate '" + args[2] +
                                            "' is not a number above 0 and below 1073741824");
    }
    srate = *rate;
  }

  ScoreParser parser;
  switch (read_score(score_path, parser)) {
    case ReadResult::kCannotOpen:
      return report::fail(kCannotOpenScore, "Cannot open score file '" + score_path + "'");
    case ReadResult::kCannotRead:
      return report::fail(kCannotOpenScore, "Cannot read score file '" + score_path + "'");
    case ReadResult::kOk:
      break;
  }
  auto parsed = parser.finish();
  if (const auto* error = std::get_if<ScoreError>(&parsed)) {
    return report::fail(kBadScore, describe(*error, score_path));
  }
  const Score& score = std::get<Score>(parsed);
  const auto samples = sample_count(score.length, srate);
  if (!samples) {
    return report::fail(
        kBadScore, describe(ScoreError{score.length_line,
                                       report::format("length %.10g s at %.10g Hz gives more "
                                                      "than %lld samples",
                                                      score.length, srate,
                                                      static_cast<long long>(kMaxSamples))},
                            score_path));
  }

  for (std::size_t track = 0; track < kTrackCount; ++track) {
    const std::string path = tag + "." + std::string(kExtensions[track]);
    switch (write_track(path, breakpoints(score, track, srate), srate, *samples)) {
      case WriteResult::kCannotCreate:
        return report::fail(kCannotCreateTrack, "Cannot create track file '" + path + "'");
      case WriteResult::kWriteFailed:
        return report::fail(kCannotWriteTrack, "Cannot write track file '" + path + "'");
      case WriteResult::kOk:
        break;
    }
  }
  report::print(report::format("%s: 17 tracks of %lld samples (%.3f s at %.10g Hz)\n",
                               tag.c_str(), static_cast<long long>(*samples),
                               double(*samples) / srate, srate));
  if (!report::printed()) return report::lost(kCannotWriteTrack);
  return 0;
}

}  // namespace trackmake
