#include "synth/import/melody.h"

#include <algorithm>
#include <cctype>

#include "common/numbers.h"
#include "common/program.h"

namespace scoreimport {

std::size_t choose_part(const std::vector<PartSummary>& parts, const std::string& choice, const char* kind,
                        const std::string& source, int malformed) {
  if (choice.empty()) {
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (parts[i].notes && parts[i].lyrics) return i;
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (parts[i].notes) return i;
    throw program::Refusal(malformed, source + ": no " + kind + " has a note to sing");
  }
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (parts[i].name == choice) return i;
  const std::optional<std::int64_t> number = num::whole(choice);
  if (number && *number >= 1 && std::uint64_t(*number) <= parts.size()) return std::size_t(*number - 1);
  // The first parts are named, so that a file of thousands of tracks
  // still gets a refusal of one readable line.
  constexpr std::size_t kListed = 32;
  std::string known;
  for (std::size_t i = 0; i < std::min(parts.size(), kListed); ++i)
    known += (i ? ", " : "") + std::to_string(i + 1) + (parts[i].name.empty() ? "" : " '" + parts[i].name + "'");
  if (parts.size() > kListed) known += " and " + std::to_string(parts.size() - kListed) + " more";
  throw program::Refusal(malformed, printable(source + ": no " + std::string(kind) + " is named or numbered '" +
                                                  choice + "' (" + (known.empty() ? "none" : known) + ")"));
}

std::vector<Note> one_at_a_time(std::vector<Note> notes, std::vector<std::string>& warnings) {
  std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
    return a.start != b.start ? a.start < b.start : a.pitch > b.pitch;
  });
  std::vector<Note> line;
  int chords = 0, overlaps = 0;
  for (const Note& note : notes) {
    if (!line.empty() && line.back().start == note.start) {
      ++chords;
      continue;
    }
    if (!line.empty() && line.back().end > note.start) {
      ++overlaps;
      line.back().end = note.start;
    }
    line.push_back(note);
  }
  if (chords > 0) {
    warnings.push_back(std::to_string(chords) + " notes start with a higher one: of each chord the top note is sung");
  }
  if (overlaps > 0) {
    warnings.push_back(std::to_string(overlaps) + " notes sound on into the next one and end where it starts");
  }
  return line;
}

std::string printable(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) c = '?';
  return s;
}

std::string clean_syllable(std::string_view text) {
  std::string word;
  bool letters = false;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == 0x7f || c == '#' || c == '[' || c == ']') continue;
    letters = letters || u >= 0x80 || std::isalnum(u);
    word += c;
  }
  return letters ? word : "";
}

}  // namespace scoreimport
