#include "beat/program.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/numbers.h"

namespace beat {

std::optional<double> sample_rate(const char* arg) {
  if (arg == nullptr) return kDefaultRate;
  const std::optional<double> v = num::scan_double(arg);
  if (!v) return kDefaultRate;
  if (!num::is_finite(*v) || !(*v > 0)) return std::nullopt;
  return *v;
}

void remove_incomplete(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular) {
    std::filesystem::remove(path, ec);
  }
}

}  // namespace beat
