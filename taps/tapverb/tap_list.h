#pragma once
// Tap lists as tapverb reads them: one tap per line ("L" or "R", a delay in
// samples, a gain on the 16-bit scale, separated by blanks), then "END".
// The taps of every list are summed into one impulse response per channel,
// so memory follows the longest delay, never the number of taps. The gains
// stay whole numbers, so that the rendered sums can be exact.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tapverb {

// The impulse response of a delay beyond this many samples would make the
// FFT buffers too large to be practical (about 47 s at 44100 Hz).
constexpr std::int64_t kMaxDelay = 2097151;

// Lines longer than this are refused rather than read without bound.
constexpr std::size_t kMaxLineLength = 4096;

struct Tap {
  char channel;        // 'L' or 'R'
  std::int64_t delay;  // samples, 0 to kMaxDelay
  std::int64_t gain;   // 16-bit scale: 32767 is a factor of 1
};
struct EndLine {};
struct BlankLine {};
struct LineError {
  std::string what;
};
using Line = std::variant<Tap, EndLine, BlankLine, LineError>;

// Reads one line (without its line end).
Line parse_line(std::string_view line);

// The largest sum of the absolute gains of one channel. With samples of at
// most 2^15 in magnitude every output sum then stays below 2^62, well inside
// 64-bit integers.
constexpr std::int64_t kMaxGainSum = std::int64_t(1) << 47;

// The summed taps: left[d] and right[d] hold the summed gain at delay d (on
// the 16-bit scale). Both vectors have `longest + 1` entries once a tap has
// been added. `weight_*` is the sum of the absolute gains of the channel's
// taps, which bounds the sum of |left[d]| (or |right[d]|).
struct TapSum {
  std::vector<std::int64_t> left, right;
  std::int64_t longest = 0;
  std::size_t count = 0;
  std::int64_t weight_left = 0, weight_right = 0;
};

// Adds the tap unless its channel's weight would pass kMaxGainSum; answers
// whether it was added.
bool add_tap(TapSum& sum, const Tap& tap);

struct ListError {
  long line;  // 1-based
  std::string what;
};

// Reads a whole tap list from `f` into `sum`. Nothing but blank lines may
// follow "END"; a list without "END" is refused, since it is most likely cut
// short. On error `sum` may hold some taps of this list.
std::optional<ListError> read_list(std::FILE* f, TapSum& sum);

}  // namespace tapverb
