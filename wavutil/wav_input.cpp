#include "wavutil/wav_input.h"

#include <filesystem>
#include <system_error>

namespace wavutil {

HeaderRead read_header(std::FILE* f, wav::Header& h) {
  const std::size_t n = std::fread(h.data(), 1, h.size(), f);
  if (n == h.size()) return HeaderRead::ok;
  return std::ferror(f) ? HeaderRead::read_error : HeaderRead::too_short;
}

bool same_file(const std::string& out, const std::string& in) {
  std::error_code ec;
  return std::filesystem::equivalent(out, in, ec) && !ec;
}

}  // namespace wavutil
