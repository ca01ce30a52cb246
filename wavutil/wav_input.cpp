/*
 * Reads a WAV header whole, using ferror to tell a failed read from a short file.
 */
#include "wavutil/wav_input.h"

namespace wavutil {

HeaderRead read_header(std::FILE* f, wav::Header& h) {
  const std::size_t n = std::fread(h.data(), 1, h.size(), f);
  if (n == h.size()) return HeaderRead::ok;
  return std::ferror(f) ? HeaderRead::read_error : HeaderRead::too_short;
}

}  // namespace wavutil
