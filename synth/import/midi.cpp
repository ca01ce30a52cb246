#include "synth/import/midi.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "common/program.h"

namespace scoreimport {

namespace {

struct Text {
  std::int64_t tick;
  std::string text;
};

struct Track {
  std::string name;
  std::vector<Note> notes;
  std::vector<Text> lyrics;  // lyric meta events
  std::vector<Text> texts;   // text events, karaoke syllables in a karaoke file
  int unended = 0;           // notes still sounding when the track ends
};

struct Tempo {
  std::int64_t tick;
  std::uint32_t micros;  // per quarter note
};

// Reads the file's bytes; every fault is a refusal naming the file.
class Reader {
 public:
  Reader(std::string_view bytes, const std::string& source, int status)
      : bytes_(bytes), source_(source), status_(status) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw program::Refusal(status_, printable(source_ + ": " + what));
  }

  std::uint32_t be(std::size_t at, int count) const {
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 8) | static_cast<unsigned char>(bytes_[at + std::size_t(i)]);
    return v;
  }

  std::string_view bytes_;
  const std::string& source_;
  int status_;
};

// One MTrk chunk's events.
class TrackReader {
 public:
  TrackReader(const Reader& file, std::size_t begin, std::size_t end, int number)
      : file_(file), at_(begin), end_(end), number_(number) {}

  void read(Track& track, std::vector<Tempo>& tempos) {
    std::int64_t tick = 0;
    int running = 0;
    std::map<int, std::deque<Note>> sounding;  // by channel and key
    while (at_ < end_) {
      tick += delta();
      int status = byte();
      if (status < 0x80) {
        if (running == 0) fail("a data byte stands where an event's status byte belongs");
        --at_;
        status = running;
      }
      if (status == 0xFF) {
        const int type = byte();
        const std::string_view data = take(length());
        if (type == 0x2F) break;
        meta(type, data, tick, track, tempos);
      } else if (status == 0xF0 || status == 0xF7) {
        take(length());
      } else if (status > 0xF0) {
        fail(hex(status) + " is no event of a file");
      } else {
        running = status;
        const int kind = status & 0xF0, channel = status & 0x0F;
        const int key = byte();
        const int value = (kind == 0xC0 || kind == 0xD0) ? 0 : byte();
        if (key > 0x7F || value > 0x7F) fail("a data byte above 127");
        std::deque<Note>& open = sounding[channel * 128 + key];
        if (kind == 0x90 && value > 0) {
          Note note;
          note.start = tick;
          note.pitch = key;
          note.velocity = value;
          open.push_back(note);
        } else if ((kind == 0x80 || kind == 0x90) && !open.empty()) {
          end_note(open.front(), tick, track);
          open.pop_front();
        }
      }
    }
    for (auto& [channel_key, open] : sounding) {
      for (const Note& note : open) {
        ++track.unended;
        end_note(note, tick, track);
      }
    }
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    file_.fail("track " + std::to_string(number_) + ", byte " + std::to_string(at_) + ": " + what);
  }

  static std::string hex(int v) {
    const char* digits = "0123456789ABCDEF";
    return std::string("status byte 0x") + digits[(v >> 4) & 15] + digits[v & 15];
  }

  int byte() {
    if (at_ >= end_) fail("an event runs past the end of its chunk");
    return static_cast<unsigned char>(file_.bytes_[at_++]);
  }

  // A variable-length quantity: at most four bytes, as the format allows.
  std::uint32_t vlq() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const int b = byte();
      v = (v << 7) | std::uint32_t(b & 0x7F);
      if (b < 0x80) return v;
    }
    fail("a number runs over four bytes");
  }

  std::int64_t delta() { return vlq(); }
  std::size_t length() { return vlq(); }

  std::string_view take(std::size_t n) {
    if (n > end_ - at_) fail("an event announces " + std::to_string(n) + " bytes, its chunk holds " +
                             std::to_string(end_ - at_) + " more");
    const std::string_view data = file_.bytes_.substr(at_, n);
    at_ += n;
    return data;
  }

  void meta(int type, std::string_view data, std::int64_t tick, Track& track, std::vector<Tempo>& tempos) {
    if (type == 0x03 && track.name.empty()) track.name = std::string(data);
    if (type == 0x05) track.lyrics.push_back({tick, std::string(data)});
    if (type == 0x01) track.texts.push_back({tick, std::string(data)});
    if (type == 0x51) {
      if (data.size() != 3) fail("a set-tempo event of " + std::to_string(data.size()) + " bytes, not 3");
      const std::uint32_t micros = (std::uint32_t(static_cast<unsigned char>(data[0])) << 16) |
                                   (std::uint32_t(static_cast<unsigned char>(data[1])) << 8) |
                                   static_cast<unsigned char>(data[2]);
      if (micros == 0) fail("a set-tempo event of 0 microseconds a quarter note");
      tempos.push_back({tick, micros});
    }
  }

  static void end_note(const Note& open, std::int64_t tick, Track& track) {
    if (tick <= open.start) return;
    Note note = open;
    note.end = tick;
    track.notes.push_back(note);
  }

  const Reader& file_;
  std::size_t at_, end_;
  int number_;
};

struct Syllable {
  std::int64_t tick;
  std::string word;  // cleaned
  bool starts_word;
};

// Karaoke text events: '@' lines are the heading, '/' and '\' start a line,
// a leading space a word; a syllable that starts no word continues the one
// before, which then ends in '-'.
std::vector<Syllable> karaoke_syllables(const std::vector<Text>& events) {
  std::vector<Syllable> out;
  bool space_before = true;
  for (const Text& e : events) {
    if (!e.text.empty() && e.text[0] == '@') continue;
    const bool starts = space_before || e.text.empty() || e.text[0] == ' ' || e.text[0] == '/' ||
                        e.text[0] == '\\';
    std::string word = clean_syllable(e.text);
    if (!word.empty() && (word[0] == '/' || word[0] == '\\')) word.erase(0, 1);
    space_before = !e.text.empty() && e.text.back() == ' ';
    if (word.empty()) {
      space_before = true;
      continue;
    }
    out.push_back({e.tick, word, starts});
  }
  for (std::size_t i = 0; i + 1 < out.size(); ++i)
    if (!out[i + 1].starts_word && out[i].word.back() != '-') out[i].word += '-';
  return out;
}

// Lyric events: where they space their words (a syllable that begins or
// ends with a space), they are read as karaoke syllables are; otherwise
// each is a word of its own unless it ends in '-', as the lyric convention
// of the format has it (LilyPond writes neither).
std::vector<Syllable> lyric_syllables(const std::vector<Text>& events) {
  const bool spaced = std::any_of(events.begin(), events.end(), [](const Text& e) {
    return !e.text.empty() && (e.text.front() == ' ' || e.text.back() == ' ');
  });
  if (spaced) return karaoke_syllables(events);
  std::vector<Syllable> out;
  for (const Text& e : events) {
    std::string word = clean_syllable(e.text);
    if (word.empty()) continue;
    out.push_back({e.tick, word, true});
  }
  return out;
}

bool karaoke(const std::vector<Track>& tracks) {
  for (const Track& t : tracks)
    for (const Text& e : t.texts)
      if (!e.text.empty() && e.text[0] == '@') return true;
  return false;
}

std::vector<Syllable> syllables_of(const Track& track, bool is_karaoke) {
  if (!track.lyrics.empty()) return lyric_syllables(track.lyrics);
  if (is_karaoke) return karaoke_syllables(track.texts);
  return {};
}

// Each syllable goes to the note that starts at its tick or, where none
// does, to the first note after it without one; the notes between two
// syllables hold the one before ("_").
void put_syllables(std::vector<Note>& notes, const std::vector<Syllable>& syllables,
                   std::vector<std::string>& warnings) {
  std::size_t j = 0;
  int unplaced = 0;
  for (const Syllable& s : syllables) {
    while (j < notes.size() && notes[j].end <= s.tick) ++j;
    if (j < notes.size() && notes[j].start < s.tick && !notes[j].syllable.empty()) ++j;
    if (j >= notes.size()) {
      ++unplaced;
      continue;
    }
    notes[j].syllable = s.word;
    ++j;
  }
  bool sung = false;
  for (Note& n : notes) {
    if (!n.syllable.empty()) sung = true;
    else if (sung) n.syllable.push_back('_');
  }
  if (unplaced > 0) warnings.push_back(std::to_string(unplaced) + " syllables come after the last note and are left out");
}

}  // namespace

Melody read_midi(std::string_view bytes, const std::string& part, const std::string& source, int malformed) {
  const Reader file(bytes, source, malformed);
  if (bytes.size() < 14 || bytes.substr(0, 4) != "MThd") file.fail("not a MIDI file (no MThd header)");
  const std::uint32_t header = file.be(4, 4);
  if (header < 6 || header > bytes.size() - 8) file.fail("the MThd header announces " + std::to_string(header) + " bytes");
  const std::uint32_t format = file.be(8, 2), announced = file.be(10, 2), division = file.be(12, 2);
  if (format > 1) file.fail("a MIDI file of type " + std::to_string(format) + "; types 0 and 1 are read");
  if (division & 0x8000) file.fail("time in SMPTE frames; a file timed in ticks a quarter note is read");
  if (division == 0) file.fail("0 ticks a quarter note");

  std::vector<Track> tracks;
  std::vector<Tempo> tempos;
  for (std::size_t at = 8 + header; at < bytes.size();) {
    if (bytes.size() - at < 8) file.fail("cut short: a chunk header at byte " + std::to_string(at) + " is incomplete");
    const std::uint32_t size = file.be(at + 4, 4);
    if (size > bytes.size() - at - 8) {
      file.fail("cut short or a wrong chunk size: the chunk at byte " + std::to_string(at) + " announces " +
                std::to_string(size) + " bytes, " + std::to_string(bytes.size() - at - 8) + " follow");
    }
    if (bytes.substr(at, 4) == "MTrk") {
      tracks.emplace_back();
      TrackReader(file, at + 8, at + 8 + size, int(tracks.size())).read(tracks.back(), tempos);
    }
    at += 8 + std::size_t(size);
  }
  if (tracks.size() < announced) {
    file.fail("cut short: the header announces " + std::to_string(announced) + " tracks, the file holds " +
              std::to_string(tracks.size()));
  }

  const bool is_karaoke = karaoke(tracks);
  std::vector<PartSummary> summary;
  for (const Track& t : tracks) summary.push_back({t.name, !t.notes.empty(), !syllables_of(t, is_karaoke).empty()});
  const std::size_t chosen = choose_part(summary, part, "track", source, malformed);
  const Track& track = tracks[chosen];
  if (track.notes.empty()) file.fail("track " + std::to_string(chosen + 1) + " has no note to sing");

  Melody m;
  m.ticks_per_beat = division;
  m.part = "track " + std::to_string(chosen + 1) + (track.name.empty() ? "" : " '" + track.name + "'");
  if (track.unended > 0) {
    m.warnings.push_back(std::to_string(track.unended) + " notes never end: they end with their track");
  }
  m.notes = one_at_a_time(track.notes, m.warnings);
  m.end = m.notes.back().end;
  std::size_t others = 0;
  for (std::size_t i = 0; i < tracks.size(); ++i) others += i != chosen && !tracks[i].notes.empty();
  if (others > 0) {
    m.warnings.push_back(std::to_string(others) + (others == 1 ? " other track of notes is" : " other tracks of notes are") +
                         " left out; --part chooses the track to sing");
  }

  std::vector<Syllable> syllables = syllables_of(track, is_karaoke);
  for (std::size_t i = 0; syllables.empty() && i < tracks.size(); ++i)
    if (tracks[i].notes.empty()) syllables = syllables_of(tracks[i], is_karaoke);
  std::stable_sort(syllables.begin(), syllables.end(),
                   [](const Syllable& a, const Syllable& b) { return a.tick < b.tick; });
  put_syllables(m.notes, syllables, m.warnings);

  // One tempo a tick, the last given there; tracks in file order.
  std::stable_sort(tempos.begin(), tempos.end(), [](const Tempo& a, const Tempo& b) { return a.tick < b.tick; });
  for (const Tempo& t : tempos) {
    const double bps = 1e6 / double(t.micros);
    if (!m.tempos.empty() && m.tempos.back().tick == t.tick) m.tempos.back().beats_per_second = bps;
    else m.tempos.push_back({t.tick, bps});
  }
  return m;
}

}  // namespace scoreimport
