// tapverb's outside inputs: the header checks of its WAV input and the tap
// list reader. The whole input is taken as both a WAV file and a tap list.

#include <cstdint>
#include <variant>

#include "common/wav_header.h"
#include "fuzz/input.h"
#include "taps/tap_list.h"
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
  taps::TapSum sum;
  const auto error = taps::read_list(f.get(), sum);
  fuzz::require(sum.longest <= taps::kMaxDelay, "no delay beyond the largest allowed");
  fuzz::require(sum.left.empty() || sum.left.size() == std::size_t(sum.longest) + 1,
                "the responses reach the longest delay");
  taps::trim(sum);
  fuzz::require(sum.left.empty() || sum.left.back() != 0 || sum.right.back() != 0,
                "a trimmed response ends with a gain");
  if (error) fuzz::require(error->line >= 1 && !error->what.empty(), "an error names its line");

  const taps::Line line = taps::parse_line(bytes);
  if (const auto* tap = std::get_if<taps::Tap>(&line)) {
    fuzz::require(tap->channel == 'L' || tap->channel == 'R', "a tap is on L or R");
    fuzz::require(tap->delay >= 0 && tap->delay <= taps::kMaxDelay, "a tap's delay is in range");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  check_header(bytes);
  check_list(bytes);
  return 0;
}
