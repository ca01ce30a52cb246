#pragma once
// Scores from notation programs and sequencers: MusicXML (.musicxml, .xml,
// compressed .mxl) and Standard MIDI Files (.mid, .midi, .kar) read into a
// Melody and written as the suite's own score text, which the score parser
// then reads like any other score.

#include <string>
#include <vector>

#include "synth/import/melody.h"

namespace scoreimport {

// Whether `path` names a file of a format read here, by its extension
// (any case).
bool is_imported(const std::string& path);

struct Derived {
  std::string text;                   // the score
  std::vector<std::string> warnings;  // each one line, naming the file
};

// The statuses a fault of the file ends the run with.
struct Statuses {
  int cannot_read;  // cannot be opened or read
  int malformed;    // not a file of its format, or one refused
};

// Reads the file at `path` and derives its score. `part` chooses the part
// (MusicXML) or track (MIDI) by name or by number from 1; empty chooses the
// first with lyrics, else the first with notes. Throws the refusal of a
// fault, one line that names the file.
Derived derive_file(const std::string& path, const std::string& part, const Statuses& statuses);

// The score text of a melody read from `source` (named in its heading).
// Throws a refusal with `malformed` for one too long to render.
std::string score_text(const Melody& melody, const std::string& source, int malformed);

// Writes a derived score to `path`, replaced whole; throws the refusal of a
// file that cannot be created or written, with those statuses.
void write_score(const std::string& text, const std::string& path, int cannot_create, int cannot_write);

}  // namespace scoreimport
