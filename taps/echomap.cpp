#include "taps/echomap.h"

#include <optional>
#include <string>

#include "common/numbers.h"
#include "common/report.h"
#include "common/cli.h"
#include "common/warn.h"
#include "taps/tap_list.h"

namespace echomap {

namespace {

constexpr const char* kUsageText =
    "Use: echomap <outputfile> <distance_meters> <direction_rad> <srcatten_dB>\n\n";

// A number the tap formulas can use, or why the argument is refused.
program::Checked<double> number(const char* name, const char* text, Status status) {
  const std::optional<double> v = num::lenient_double(text);
  if (!v) return program::Refusal(status, report::format("Argument %s holds no number: '%s'", name, text));
  if (!num::is_finite(*v)) {
    return program::Refusal(status, report::format("Argument %s is not a finite number: '%s'", name, text));
  }
  warn::lenient_double("echomap", name, text, "");
  return *v;
}

}  // namespace

program::Checked<taps::TapTable> checked_taps(const char* distance, const char* direction,
                                              const char* attenuation) {
  const auto d = number("distance_meters", distance, Status::kBadDistance);
  if (!d) return d.refusal();
  // A source at the listener, or at a negative distance, has no delay from
  // which a gain could follow.
  if (!(*d > 0)) {
    return program::Refusal(Status::kBadDistance,
                            report::format("Argument distance_meters must be above 0: '%s'", distance));
  }
  const auto theta = number("direction_rad", direction, Status::kBadDirection);
  if (!theta) return theta.refusal();
  const auto a_db = number("srcatten_dB", attenuation, Status::kBadAttenuation);
  if (!a_db) return a_db.refusal();

  taps::TapTable t = taps::echo_taps(*d, *theta, *a_db);
  // Finite arguments can still fail here: 30 m at direction 0 makes the image angle for the wall
  // at 15 m an arctangent of 0/0, so tap 3 is refused.
  if (const std::optional<int> bad = taps::first_unusable_tap(t)) {
    return program::Refusal(Status::kUnusableTap,
                            report::format("These arguments give tap %d no usable delay and gain; "
                                           "no tap list written",
                                           *bad));
  }
  return t;
}

int run(int argc, const char* const* argv) {
  if (const auto done = cli::help_or_version(
          argc, argv, "echomap", "Use: echomap <outputfile> <distance_meters> <direction_rad> <srcatten_dB>",
          "Writes the tap list of the direct sound and the first reflections of a source in a fixed room."))
    return *done;
  if (argc < 5) {
    report::print(kUsageText);
    return int(Status::kUsage);
  }
  const std::string path = argv[1];
  const auto t = checked_taps(argv[2], argv[3], argv[4]);
  if (!t) return program::refuse(t.refusal());
  const taps::WriteStatuses statuses{int(Status::kCannotOpen), int(Status::kCannotWrite)};
  if (const auto refused = taps::write_list(path, taps::echo_list(*t), statuses)) return program::refuse(*refused);
  return int(Status::kOk);
}

}  // namespace echomap
