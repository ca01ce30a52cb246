// tapverb's outside inputs: the header checks of its WAV input and the tap
// list reader. The whole input is taken as both a WAV file and a tap list.

#include <cstdint>
#include <variant>

#include "common/wav_header.h"
#include "fuzz/input.h"
#include "taps/tapverb/tap_list.h"
#include "taps/tapverb/tapverb.h"

namespace {

void check_header(const std::string& bytes) {
  if (bytes.size() < wav::kHeaderSize) return;
  wav::Header h{};
  std::copy_n(bytes.begin(), h.size(), h.begin());
  const tapverb::HeaderCheck check = tapverb::check_header(h, bytes.size());
  fuzz::require(check.format.has_value() == check.problem.empty(), "a format or a problem, never both");
  if (!check.format) return;
  fuzz::require(check.format->samples <= (bytes.size() - wav::kHeaderSize) / 2 &&
                    check.format->samples <= wav::data_size(h) / 2,
                "no more samples than announced or held");
  const wav::Header out = wav::pcm16_header(2, check.format->rate, std::uint32_t(check.format->samples));
  fuzz::require(wav::get_le32(&out[wav::kAvgBytesPerSec]) == check.format->rate * 4, "stereo byte rate");
}

void check_list(const std::string& bytes) {
  fuzz::MemFile f(bytes, "r");
  tapverb::TapSum sum;
  const auto error = tapverb::read_list(f.get(), sum);
  fuzz::require(sum.longest <= tapverb::kMaxDelay, "no delay beyond the largest allowed");
  fuzz::require(sum.count == 0 || sum.left.size() == std::size_t(sum.longest) + 1,
                "the responses reach the longest delay");
  if (error) fuzz::require(error->line >= 1 && !error->what.empty(), "an error names its line");

  const tapverb::Line line = tapverb::parse_line(bytes);
  if (const auto* tap = std::get_if<tapverb::Tap>(&line)) {
    fuzz::require(tap->channel == 'L' || tap->channel == 'R', "a tap is on L or R");
    fuzz::require(tap->delay >= 0 && tap->delay <= tapverb::kMaxDelay, "a tap's delay is in range");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  check_header(bytes);
  check_list(bytes);
  return 0;
}
