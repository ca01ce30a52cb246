#include "beat/program.h"

#include "common/numbers.h"
#include "common/report.h"

namespace beat {

namespace {

bool rounds_to_none(double rate) { return rate < 0.5; }

}  // namespace

std::optional<double> sample_rate(const char* arg) {
  if (arg == nullptr) return kDefaultRate;
  const std::optional<double> v = num::lenient_double(arg);
  if (!v) return kDefaultRate;
  if (!num::is_finite(*v) || !(*v > 0) || rounds_to_none(*v)) return std::nullopt;
  return *v;
}

std::string rate_refusal(const char* arg) {
  const std::optional<double> v = num::lenient_double(arg);
  if (v && num::is_finite(*v) && *v > 0)
    return report::format("Sample rate '%s' rounds to no samples a second.", arg);
  return report::format("Sample rate '%s' must be a finite number above zero.", arg);
}

}  // namespace beat
