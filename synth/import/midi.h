#pragma once
// Standard MIDI Files of types 0 and 1: the notes of one track, the tempo
// map of all of them, velocities, lyric meta events and karaoke text events.

#include <string>
#include <string_view>

#include "synth/import/melody.h"

namespace scoreimport {

// The melody of the track `part` names (by name or number from 1; empty:
// the first with notes and lyrics, else the first with notes). Lyrics come
// from the track's own lyric events, else its karaoke text events, else the
// first track that holds lyrics and no notes (where LilyPond puts them).
// Throws a refusal (status `malformed`, one line naming `source`) for a
// file that is not such a file or is cut short.
Melody read_midi(std::string_view bytes, const std::string& part, const std::string& source, int malformed);

}  // namespace scoreimport
