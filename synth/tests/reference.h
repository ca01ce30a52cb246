#pragma once
// The generator written as plainly as it can be: one loop over whole
// in-memory tracks, every coefficient recomputed from its record on every
// sample, each resonator taking its own cosine. It is slow on purpose: the
// fast renderer must give the same bits, and this is what it is held to.

#include <array>
#include <cstdint>
#include <vector>

#include "synth/larynth.h"

namespace reference {

using Tracks = std::array<std::vector<float>, synth::kTrackCount>;

// Samples of the whole project (as many as the shortest track holds), at
// `srate` with the level adjustment factor `gain`.
std::vector<std::int16_t> render(const synth::Variant& variant, const Tracks& tracks,
                                 double srate, double gain);

}  // namespace reference
