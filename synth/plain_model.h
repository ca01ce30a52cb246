#pragma once
// The generator written as plainly as it can be: one loop over whole
// in-memory tracks, every value recomputed from the tracks on every
// sample, each resonator taking its own cosine, the filters run one sample
// at a time. It is slow on purpose: it is the model that says what every
// output sample is, and the renderer (synth/renderer.h) must give the same
// bits; the tests and the benchmark hold the one to the other.

#include <array>
#include <cstdint>
#include <vector>

#include "synth/track_source.h"
#include "synth/variant.h"

namespace synth::plain {

using Tracks = std::array<std::vector<float>, kTrackCount>;

// Samples of the whole project (as many as the shortest track holds), at
// `srate` with the level adjustment factor `gain`.
std::vector<std::int16_t> render(const Variant& variant, const Tracks& tracks, double srate,
                                 double gain);

}  // namespace synth::plain
