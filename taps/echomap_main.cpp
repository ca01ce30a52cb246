// echomap <outputfile> <distance_meters> <direction_rad> <srcatten_dB>
// Every argument and every tap is checked before the output is created, so
// a refused run leaves an existing file as it was.

#include <optional>
#include <string>

#include "common/numbers.h"
#include "common/report.h"
#include "taps/echo.h"
#include "taps/taplist.h"

namespace {

constexpr const char* kUsageText =
    "Use: echomap <outputfile> <distance_meters> <direction_rad> <srcatten_dB>\n\n";

enum Status {
  kOk = 0,
  kUsage = 1,
  kCannotOpen = 2,
  kBadDistance = 3,
  kBadDirection = 4,
  kBadAttenuation = 5,
  kUnusableTap = 6,
  kCannotWrite = 7,
};

// Reads a number the tap formulas can use into `value` and answers 0, or
// prints why the argument is refused and answers `status`.
int read_number(const char* name, const char* text, int status, double& value) {
  const std::optional<double> v = num::scan_double(text);
  if (!v) return report::fail(status, report::format("Argument %s holds no number: '%s'", name, text));
  if (!num::is_finite(*v)) {
    return report::fail(status, report::format("Argument %s is not a finite number: '%s'", name, text));
  }
  value = *v;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    report::print(kUsageText);
    return kUsage;
  }
  const std::string path = argv[1];
  double d = 0, theta = 0, a_db = 0;
  if (int s = read_number("distance_meters", argv[2], kBadDistance, d)) return s;
  // A source at the listener, or at a negative distance, has no delay from
  // which a gain could follow.
  if (!(d > 0)) {
    return report::fail(kBadDistance,
                        report::format("Argument distance_meters must be above 0: '%s'", argv[2]));
  }
  if (int s = read_number("direction_rad", argv[3], kBadDirection, theta)) return s;
  if (int s = read_number("srcatten_dB", argv[4], kBadAttenuation, a_db)) return s;

  const taps::TapTable t = taps::echo_taps(d, theta, a_db);
  if (const std::optional<int> bad = taps::first_unusable_tap(t)) {
    return report::fail(kUnusableTap,
                        report::format("These arguments give tap %d no usable delay and gain; "
                                       "no tap list written",
                                       *bad));
  }

  taps::TapListWriter out;
  if (!out.open(path)) return report::fail(kCannotOpen, taps::cannot_open_message(path));
  for (int i = 0; i < taps::kEchoTaps; ++i) out.echo(taps::letter(t, i), t.delay[i], t.gain[i]);
  if (!out.finish()) return report::fail(kCannotWrite, taps::cannot_write_message(path));
  return kOk;
}
