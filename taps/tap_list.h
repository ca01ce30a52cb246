#pragma once
// The tap list: one text line per tap (channel letter, delay in samples at
// 44100 Hz, gain on the 16-bit scale), then "END". echomap and tailmap write
// it with each number right-aligned in six characters; tapverb reads it with
// looser spacing and sums the taps of every list into one impulse response
// per channel.

#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/program.h"

namespace taps {

// ---- Writing --------------------------------------------------------------

// Appends "%c   %6.0lf   %6.0lf\n": a tap with a delay and gain not yet made
// whole, each rounded to the nearest whole number as printf rounds.
void append_echo_line(std::string& out, char letter, double delay, double gain);

// Appends "%c   %6ld   %6d\n": a tap whose delay and gain are already whole.
void append_tail_line(std::string& out, char letter, std::int32_t delay, std::int16_t gain);

inline constexpr std::string_view kEndLine = "END\n";

// The statuses a program gives a list it cannot write.
struct WriteStatuses {
  int cannot_open;   // "Cannot open output file '<path>'"
  int cannot_write;  // "Cannot write output file '<path>'"
};

// Puts `text` (a whole list, end line included) in place at `path` (text
// and binary files are alike on this system), or answers the refusal of a
// file that cannot be created or written. The old file stays as it was on
// any failure.
std::optional<program::Refusal> write_list(const std::string& path, std::string_view text,
                                           const WriteStatuses& statuses);

// What echomap and tailmap say when the list cannot be held in memory.
inline constexpr const char* kWriteOutOfMemoryLine = "Not enough memory to write the tap list";

// ---- Reading --------------------------------------------------------------

// The rate at which tap lists give their delays.
constexpr std::uint32_t kListRate = 44100;

// The impulse response of a delay beyond this many samples would make the
// FFT buffers too large to be practical (about 47 s at 44100 Hz).
constexpr std::int64_t kMaxDelay = 2097151;

// Lines longer than this are refused rather than read without bound.
constexpr std::size_t kMaxLineLength = 4096;

struct Tap {
  char channel;        // 'L' or 'R'
  std::int64_t delay;  // samples at 44100 Hz, 0 to kMaxDelay
  std::int64_t gain;   // 16-bit scale: 32767 is a factor of 1
};
struct EndLine {};
struct BlankLine {};
using Line = std::variant<Tap, EndLine, BlankLine, program::Refusal>;

// Reads one line (without its line end). A malformed one is refused with
// the status `malformed` and words that say what is wrong with it, such as
// "missing gain".
Line parse_line(std::string_view line, int malformed);

// A delay of the list moved to `rate`: delay * rate / 44100, rounded to the
// nearest sample (halves up), in exact integer arithmetic.
std::int64_t delay_at(std::int64_t delay, std::uint32_t rate);

// The largest sum of the absolute gains of one channel. With samples of at
// most 2^15 in magnitude every output sum then stays below 2^62, well inside
// 64-bit integers.
constexpr std::int64_t kMaxGainSum = std::int64_t(1) << 47;

// The summed taps: left[d] and right[d] hold the summed gain at delay d (on
// the 16-bit scale), d in samples at `rate`. Both vectors have `longest + 1`
// entries once a tap of a gain other than 0 has been added: a tap of gain 0
// adds nothing, not even length. `weight_*` is the sum of the absolute gains
// of the channel's taps, which bounds the sum of |left[d]| (or |right[d]|).
//
// A delay (at `rate`) beyond `most_delay` is not held: its taps' gains are
// summed in `beyond` by channel and delay instead, so that a program which
// could not write so long an output refuses it before responses of that
// length are made (at a high rate they would take many gigabytes).
struct TapSum {
  std::uint32_t rate = kListRate;
  std::vector<std::int64_t> left, right;
  std::int64_t longest = 0;
  std::size_t count = 0;
  std::int64_t weight_left = 0, weight_right = 0;
  std::int64_t most_delay = std::numeric_limits<std::int64_t>::max();
  std::map<std::pair<char, std::int64_t>, std::int64_t> beyond;
};

// Whether a delay beyond sum.most_delay has a summed gain other than 0.
bool sounds_beyond(const TapSum& sum);

// Adds the tap (its delay moved to sum.rate) unless its channel's weight
// would pass kMaxGainSum; answers whether it was added.
bool add_tap(TapSum& sum, const Tap& tap);

// Drops the trailing delays whose summed gains cancelled out, so that
// `longest` is the last delay at which a channel's response is not 0.
void trim(TapSum& sum);

// The statuses a program gives a list it cannot read.
struct ReadStatuses {
  int malformed;   // "<path>:<line>: <what is wrong>"
  int unreadable;  // "Cannot read tap list '<path>'"
};

// Reads a whole tap list from `f`, opened from `path`, into `sum`, or
// answers the refusal of the list. Nothing but blank lines may follow
// "END"; a list without "END" is refused, since it is most likely cut
// short. On a refusal `sum` may hold some taps of this list.
std::optional<program::Refusal> read_list(std::FILE* f, const std::string& path, TapSum& sum,
                                          const ReadStatuses& statuses);

}  // namespace taps
