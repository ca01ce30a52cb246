#include "beat/program.h"

#include "common/numbers.h"

namespace beat {

std::optional<double> sample_rate(const char* arg) {
  if (arg == nullptr) return kDefaultRate;
  const std::optional<double> v = num::lenient_double(arg);
  if (!v) return kDefaultRate;
  if (!num::is_finite(*v) || !(*v > 0)) return std::nullopt;
  return *v;
}

}  // namespace beat
