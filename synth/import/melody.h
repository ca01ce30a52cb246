#pragma once
// The plain description every importer yields: one line of notes in ticks,
// a tempo map and the warnings met on the way. derive.h turns it into score
// text, the one form the score parser reads.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <string>
#include <vector>

namespace scoreimport {

struct Note {
  std::int64_t start = 0;  // ticks
  std::int64_t end = 0;    // ticks, above start
  double pitch = 0;        // note number, C4 = 60 (a fraction for a microtonal alter)
  double velocity = 80;    // 1 to 127, as a MIDI velocity
  // The score's lyric word for the note: "hel-" (the word goes on), "lo",
  // "_" (holds the syllable before), or empty for none.
  std::string syllable;
};

struct TempoChange {
  std::int64_t tick = 0;
  double beats_per_second = 2;  // a beat is a quarter note
};

struct Melody {
  std::int64_t ticks_per_beat = 1;
  std::vector<Note> notes;           // by start, none overlapping
  std::vector<TempoChange> tempos;   // by tick, one per tick; empty: 2 beats a second
  std::int64_t end = 0;              // ticks: the end of the last note or rest
  std::string part;                  // the part or track: "track 2 'Voice'"
  std::vector<std::string> warnings; // each one line, without the file's name
};

// What the choice of a part sees of each: its name, whether it has notes
// and whether lyrics of its own.
struct PartSummary {
  std::string name;
  bool notes = false;
  bool lyrics = false;
};

// The index of the part that `choice` names (its name, or its number from
// 1), or by default the first with notes and lyrics, else the first with
// notes. `kind` is "part" or "track", for the refusal of a choice that names
// none (status `malformed`, naming `source`).
std::size_t choose_part(const std::vector<PartSummary>& parts, const std::string& choice, const char* kind,
                        const std::string& source, int malformed);

// The notes one at a time: of notes that start together the top one (a
// chord sings its top note), and a note still sounding when the next
// starts ends there; a warning says how many of each.
std::vector<Note> one_at_a_time(std::vector<Note> notes, std::vector<std::string>& warnings);

// Text of a file as a message or a comment shows it: a control character
// (a line end) becomes '?', so that the text stays on one line.
std::string printable(std::string_view text);

// A syllable as a score word: whitespace, control characters, '#' (which
// would start a comment) and the brackets of a spelling in phonemes
// dropped; empty where no letter or digit is left (a lone hyphen).
std::string clean_syllable(std::string_view text);

}  // namespace scoreimport
