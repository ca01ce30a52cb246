#include "synth/import/derive.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/files.h"
#include "common/program.h"
#include "synth/import/midi.h"
#include "synth/import/musicxml.h"

namespace scoreimport {

namespace {

// Larger files are no melody: refused before they are held in memory.
constexpr std::size_t kMaxFileBytes = 64u << 20;
// A score longer than this is an absurd duration or tempo, not music.
constexpr double kMaxBeats = 1e6;
constexpr double kMaxSeconds = 1e6;

// The level ramps in and out over a twentieth of a beat, the pitch glides
// into a joined note over a sixteenth; both at most a quarter of the note.
constexpr double kRampBeats = 1.0 / 20;
constexpr double kGlideBeats = 1.0 / 16;
// The level of a rest.
constexpr double kSilenceDb = -60;

enum class Format { kNone, kMusicXml, kCompressedMusicXml, kMidi };

Format format_of(const std::string& path) {
  const std::size_t dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return Format::kNone;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "musicxml" || ext == "xml") return Format::kMusicXml;
  if (ext == "mxl") return Format::kCompressedMusicXml;
  if (ext == "mid" || ext == "midi" || ext == "kar") return Format::kMidi;
  return Format::kNone;
}

// The shortest decimal that reads back as the same double: the score parser
// then gets exactly the times and values computed here.
std::string number(double v) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}

// The level of a note in dB above or below the singer's even loudness: the
// velocity on a 30 dB scale, the loudest at 0 dB. The singer's level already
// keeps every note and vowel equally loud, so the dynamics alone are
// written.
double level_db(const Note& note) {
  const double velocity = std::clamp(note.velocity, 1.0, 127.0);
  const double db = 30 * std::log10(velocity / 127);
  return std::round(db * 100) / 100;
}

std::string tempo_line(const Melody& m) {
  double tempo = (!m.tempos.empty() && m.tempos.front().tick == 0) ? m.tempos.front().beats_per_second : 2.0;
  std::string line = "tempo 0 " + number(tempo);
  for (const TempoChange& change : m.tempos) {
    if (change.tick == 0 || change.tick >= m.end) continue;
    const std::string beat = number(double(change.tick) / double(m.ticks_per_beat));
    line += "  " + beat + " " + number(tempo) + " " + beat + " " + number(change.beats_per_second);
    tempo = change.beats_per_second;
  }
  return line + "\n";
}

double seconds_of(const Melody& m) {
  double seconds = 0, tempo = 2;
  std::int64_t tick = 0;
  for (const TempoChange& change : m.tempos) {
    if (change.tick >= m.end) break;
    seconds += double(change.tick - tick) / double(m.ticks_per_beat) / tempo;
    tick = change.tick;
    tempo = change.beats_per_second;
  }
  return seconds + double(m.end - tick) / double(m.ticks_per_beat) / tempo;
}

struct Lines {
  std::string n = "N", a = "level", lyrics = "lyrics";
  void point(std::string& line, double beat, double value) { line += "  " + number(beat) + " " + number(value); }
};

}  // namespace

bool is_imported(const std::string& path) { return format_of(path) != Format::kNone; }

std::string score_text(const Melody& m, const std::string& source, int malformed) {
  const double tpb = double(m.ticks_per_beat);
  const double beats = double(m.end) / tpb;
  if (!(beats <= kMaxBeats)) {
    throw program::Refusal(malformed, source + ": the music lasts " + number(beats) +
                                          " beats, beyond the 1000000 beats a score may hold");
  }
  if (!(seconds_of(m) <= kMaxSeconds)) {
    throw program::Refusal(malformed, source + ": at its tempos the music lasts beyond the 1000000 seconds "
                                          "a score may hold");
  }
  Lines lines;
  for (std::size_t i = 0; i < m.notes.size(); ++i) {
    const Note& note = m.notes[i];
    const Note* next = i + 1 < m.notes.size() ? &m.notes[i + 1] : nullptr;
    const bool joined_before = i > 0 && m.notes[i - 1].end == note.start;
    const bool joined_after = next && next->start == note.end;
    const double start = double(note.start) / tpb, end = double(note.end) / tpb, length = end - start;
    const double ramp = std::min(kRampBeats, length / 4), glide = std::min(kGlideBeats, length / 4);
    const double level = level_db(note);

    lines.point(lines.n, start, note.pitch);
    if (next && next->pitch != note.pitch) lines.point(lines.n, joined_after ? end - glide : end, note.pitch);

    if (!joined_before) lines.point(lines.a, start, kSilenceDb);
    lines.point(lines.a, start + ramp, level);
    lines.point(lines.a, end - ramp, level);
    if (!joined_after) lines.point(lines.a, end, kSilenceDb);

    if (!note.syllable.empty()) lines.lyrics += "  " + number(start) + " " + note.syllable;
  }
  std::string text = "# Derived from " + printable(source) + ", " + printable(m.part) +
                     ": times in beats of a quarter note.\n";
  text += tempo_line(m);
  text += "length " + number(beats) + "\n";
  text += lines.n + "\n" + lines.a + "\n";
  if (lines.lyrics.size() > 6) text += lines.lyrics + "\n";
  return text;
}

void write_score(const std::string& text, const std::string& path, int cannot_create, int cannot_write) {
  files::OutFile out;
  if (!out.open(path, "wb")) throw program::Refusal(cannot_create, "Cannot create score file '" + path + "'");
  out.write(text);
  if (!out.close()) throw program::Refusal(cannot_write, "Cannot write score file '" + path + "'");
}

Derived derive_file(const std::string& path, const std::string& part, const Statuses& statuses) {
  const files::InFile in = files::open_input(path, "rb");
  if (!in) throw program::Refusal(statuses.cannot_read, "Cannot open score file '" + path + "'");
  std::string bytes;
  char chunk[65536];
  for (std::size_t n = sizeof chunk; n == sizeof chunk;) {
    n = std::fread(chunk, 1, sizeof chunk, in.get());
    bytes.append(chunk, n);
    if (bytes.size() > kMaxFileBytes) {
      throw program::Refusal(statuses.malformed, path + ": larger than 64 MiB, too large for a melody");
    }
  }
  if (std::ferror(in.get())) throw program::Refusal(statuses.cannot_read, "Cannot read score file '" + path + "'");

  Melody melody;
  switch (format_of(path)) {
    case Format::kMusicXml:
      melody = read_musicxml(bytes, part, path, statuses.malformed);
      break;
    case Format::kCompressedMusicXml:
      melody = read_musicxml(unpack_mxl(bytes, path, statuses.malformed), part, path, statuses.malformed);
      break;
    case Format::kMidi:
      melody = read_midi(bytes, part, path, statuses.malformed);
      break;
    case Format::kNone:
      throw program::Refusal(statuses.malformed, path + ": not a MusicXML or MIDI file");
  }
  Derived derived;
  derived.text = score_text(melody, path, statuses.malformed);
  for (const std::string& w : melody.warnings) derived.warnings.push_back("Warning: " + path + ": " + w);
  return derived;
}

}  // namespace scoreimport
