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

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

void remove_incomplete(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular) {
    std::filesystem::remove(path, ec);
  }
}

bool output_delivered() {
  // The error flag stays set from any earlier failed write, the banner's too.
  const bool flushed = std::fflush(stdout) == 0;
  return flushed && !std::ferror(stdout);
}

int output_lost(int status) {
  std::fputs("Cannot write standard output.\n", stderr);
  return status;
}

}  // namespace beat
