#pragma once
// MusicXML (score-partwise, as notation programs export it) and its
// compressed form (.mxl, a zip archive): the notes of one voice of one part,
// the tempo map of every part, dynamics and the first line of lyrics.

#include <string>
#include <string_view>

#include "synth/import/melody.h"

namespace scoreimport {

// The melody of the part `part` names (its name, its id, or its number
// from 1; empty: the first with notes and lyrics, else the first with
// notes), read from its first voice. Throws a refusal (status `malformed`,
// one line naming `source`) for a document that is not such a score.
Melody read_musicxml(std::string_view xml, const std::string& part, const std::string& source, int malformed);

// The score document inside a compressed MusicXML archive: the root file
// META-INF/container.xml names, else its first .musicxml or .xml file
// outside META-INF.
std::string unpack_mxl(std::string_view archive, const std::string& source, int malformed);

}  // namespace scoreimport
