#pragma once
// A score whose lyrics hold noisy consonants sings in two parts: the voice
// in the build asked for, and the noise of the consonants in the air
// build (whose FM track is its noise), each rendered whole and then summed
// sample by sample: into 16 bits clipped at its range rather than wrapped,
// or, for an output finer than 16 bits, their values summed as they are.

#include <string>

#include "common/direct_out.h"
#include "common/warn.h"
#include "synth/generator.h"
#include "synth/trackmake/trackmake.h"

namespace sing {

// Renders the voice and the consonants' noise (`project.noise`, which must be set)
// into a hidden folder beside `name`, then their sum into `out`, and puts
// it in place. Answers the generator's status (synth::Status); the folder
// is removed in every case but a kill. `wrapped`, where given, receives the
// samples of the two parts that wrapped around the 16-bit range.
int render_parts(const trackmake::ScoreProject& project, const synth::Generation& generation,
                 files::DirectOut& out, const std::string& name, warn::Wraps* wrapped = nullptr);

// The same for an output finer than 16 bits: the two parts' values, kept
// whole in the hidden folder, then their sums into `sink`, sample by sample.
// A failed write is thrown.
int render_parts(const trackmake::ScoreProject& project, const synth::Generation& generation, synth::ValueSink& sink,
                 const std::string& name);

}  // namespace sing
