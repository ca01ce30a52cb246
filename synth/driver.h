#pragma once
// The generator program shared by larynth, larynth_fine and larynth_air:
// arguments, files, passes and messages around the renderer.

#include "synth/render.h"

namespace synth {

// The whole program; answers the exit status. `threads` is the number of
// threads the renderer may use, 0 for all cores; the output is the same
// for any number.
int larynth_main(const Variant& variant, int argc, const char* const* argv, int threads = 0);

}  // namespace synth
