// tapverb's outside inputs: its WAV input and the tap list reader. The
// whole input is taken as both a WAV file and a tap list.
#include <cstdint>
#include <variant>

#include "common/wav_header.h"
#include "common/wav_reader.h"
#include "fuzz/input.h"
#include "taps/tap_list.h"
#include "taps/tapverb/tapverb.h"

namespace {

// The input as tapverb reads it: through the suite's WAV reader, mono, for
// a stereo output.
void check_input(const std::string& bytes) {
  fuzz::MemFile f(bytes);
  const wav::Statuses statuses{tapverb::Status::kBadInput, tapverb::Status::kBadInput, tapverb::Status::kReadFailed};
  const auto in = wav::read_pcm16(f.get(), "in.wav", {wav::Channels::kMono, 2}, statuses);
  if (!in) {
    fuzz::require(!in.refusal().line.empty(), "a refusal says why");
    return;
  }
  fuzz::require(in->channels == 1, "tapverb reads mono");
  fuzz::require(in->data_offset + 2 * in->frames <= bytes.size(), "no more samples than the file holds");
  const wav::Header out = wav::pcm16_header(2, in->rate, std::uint32_t(in->frames));
  fuzz::require(wav::get_le32(&out[wav::kAvgBytesPerSec]) == in->rate * 4, "stereo byte rate");
}

void check_list(const std::string& bytes) {
  fuzz::MemFile f(bytes, "r");
  taps::TapSum sum;
  const auto error = taps::read_list(f.get(), "list", sum, {1, 2});
  fuzz::require(sum.longest <= taps::kMaxDelay, "no delay beyond the largest allowed");
  fuzz::require(sum.left.empty() || sum.left.size() == std::size_t(sum.longest) + 1,
                "the responses reach the longest delay");
  taps::trim(sum);
  fuzz::require(sum.left.empty() || sum.left.back() != 0 || sum.right.back() != 0,
                "a trimmed response ends with a gain");
  if (error) {
    fuzz::require(error->line.rfind(error->status == 1 ? "list:" : "Cannot read tap list", 0) == 0,
                  "a refusal names the list, and its line where the list is malformed");
  }

  const taps::Line line = taps::parse_line(bytes, 1);
  if (const auto* tap = std::get_if<taps::Tap>(&line)) {
    fuzz::require(tap->channel == 'L' || tap->channel == 'R', "a tap is on L or R");
    fuzz::require(tap->delay >= 0 && tap->delay <= taps::kMaxDelay, "a tap's delay is in range");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  check_input(bytes);
  check_list(bytes);
  return 0;
}
