#pragma once
// What chanweave and stackmix do with an input WAV file before any output exists:
// take its 44-byte header whole, or learn why it cannot be had.

#include <cstdio>

#include "common/wav_header.h"

namespace wavutil {

enum class HeaderRead { ok, too_short, read_error };

// Reads the 44 header bytes from the start of `f`.
HeaderRead read_header(std::FILE* f, wav::Header& h);

}  // namespace wavutil
