#pragma once
// What the importers' fuzz targets check of a melody a reader accepts: its
// notes stand in order without overlapping, and the score derived from it
// is either refused as too long or read by the score parser, its lyrics
// line aside (any word of a file may be one that cannot be spelled), or
// refused by it as changing too often for the singer's glide.

#include <string>

#include "fuzz/input.h"
#include "synth/import/derive.h"
#include "synth/trackmake/score.h"

namespace fuzz {

inline void check_melody(const scoreimport::Melody& m) {
  require(m.ticks_per_beat > 0, "a melody has ticks");
  for (std::size_t i = 0; i < m.notes.size(); ++i) {
    require(m.notes[i].start < m.notes[i].end, "a note lasts");
    require(i == 0 || m.notes[i - 1].end <= m.notes[i].start, "notes stand in order, one at a time");
  }
  std::string text;
  try {
    text = scoreimport::score_text(m, "f", 5);
  } catch (const program::Refusal& r) {
    require(!r.line.empty(), "a refusal carries its message");
    return;
  }
  const std::size_t lyrics = text.find("\nlyrics ");
  if (lyrics != std::string::npos) text.erase(lyrics + 1, text.find('\n', lyrics + 1) - lyrics);
  try {
    trackmake::parse_score(text, "f", 5);
  } catch (const program::Refusal& r) {
    if (r.line.find("glides over 80 ms, and no finer detail is sung") != std::string::npos) return;
    std::fprintf(stderr, "%s\n%s\n", r.line.c_str(), text.c_str());
    require(false, "the score parser reads every derived score");
  }
}

}  // namespace fuzz
