#include "synth/import/musicxml.h"

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <pugixml.hpp>

#include "common/numbers.h"
#include "common/program.h"
#include "common/report.h"

namespace scoreimport {

namespace {

// A document nested deeper than this is no score.
constexpr int kMaxDepth = 64;
// A document inside an archive larger than this is refused unread.
constexpr zip_uint64_t kMaxUnpacked = 64u << 20;
// A position beyond this many ticks is an absurd duration.
constexpr std::int64_t kMaxTicks = std::int64_t(1) << 50;
constexpr std::int64_t kMaxDivisions = 1 << 20;
constexpr double kMinTempo = 1, kMaxTempo = 10000;  // quarter notes a minute
constexpr double kDefaultVelocity = 80;              // mf

struct Fail {
  const std::string& source;
  int status;
  [[noreturn]] void operator()(const std::string& what) const {
    throw program::Refusal(status, printable(source + ": " + what));
  }
};

// The velocity of a dynamics mark, as notation programs play them.
std::optional<double> mark_velocity(std::string_view mark) {
  static const std::map<std::string_view, double> velocities = {
      {"pppppp", 5}, {"ppppp", 8}, {"pppp", 10}, {"ppp", 16}, {"pp", 33}, {"p", 49}, {"mp", 64},
      {"mf", 80}, {"f", 96}, {"ff", 112}, {"fff", 127}, {"ffff", 127}, {"fffff", 127}, {"ffffff", 127},
      {"sf", 112}, {"sfz", 112}, {"sffz", 127}, {"fz", 112}, {"rf", 112}, {"rfz", 112}, {"fp", 96}, {"sfp", 112},
  };
  const auto it = velocities.find(mark);
  if (it == velocities.end()) return std::nullopt;
  return it->second;
}

void check_depth(const pugi::xml_document& doc, const Fail& fail) {
  int depth = 0;
  pugi::xml_node node = doc.first_child();
  while (node) {
    if (node.first_child()) {
      node = node.first_child();
      if (++depth > kMaxDepth) fail("elements nested deeper than " + std::to_string(kMaxDepth) + " levels");
      continue;
    }
    while (node && !node.next_sibling()) {
      node = node.parent();
      --depth;
    }
    if (node) node = node.next_sibling();
  }
}

pugi::xml_document parse(std::string_view xml, const Fail& fail) {
  pugi::xml_document doc;
  const pugi::xml_parse_result result =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype);
  if (!result) {
    fail("not well-formed XML at byte " + std::to_string(result.offset) + ": " + result.description());
  }
  for (const pugi::xml_node node : doc.children()) {
    if (node.type() == pugi::node_doctype && std::strstr(node.value(), "ENTITY")) {
      fail("the document declares entities, which are not expanded");
    }
  }
  check_depth(doc, fail);
  return doc;
}

std::string text_of(const pugi::xml_node node) { return node.child_value(); }

// A whole number of the document, such as a duration in divisions.
std::int64_t whole_child(const pugi::xml_node node, const char* name, std::int64_t limit, const Fail& fail,
                         const std::string& where) {
  const std::string text = node.child_value(name);
  const std::optional<double> v = num::decimal(text);
  if (!v || !(*v >= 0 && *v <= double(limit)) || *v != std::floor(*v)) {
    fail(where + ": <" + name + "> '" + text + "' is not a whole number from 0 to " + std::to_string(limit));
  }
  return std::int64_t(*v);
}

// The pitch of a <pitch>: step, alter (semitones, a fraction for quarter
// tones) and octave, C4 = 60.
double pitch_of(const pugi::xml_node pitch, const Fail& fail, const std::string& where) {
  static const std::map<std::string, int> steps = {{"C", 0}, {"D", 2}, {"E", 4}, {"F", 5},
                                                   {"G", 7}, {"A", 9}, {"B", 11}};
  const auto step = steps.find(text_of(pitch.child("step")));
  const std::optional<std::int64_t> octave = num::whole(text_of(pitch.child("octave")));
  const std::string alter_text = text_of(pitch.child("alter"));
  const std::optional<double> alter = alter_text.empty() ? 0.0 : num::decimal(alter_text);
  if (step == steps.end() || !octave || *octave < 0 || *octave > 9 || !alter || !(std::abs(*alter) <= 2)) {
    fail(where + ": a pitch that is not a step A to G, an alter of -2 to 2 and an octave 0 to 9");
  }
  return double((*octave + 1) * 12 + step->second) + *alter;
}

// The quarter notes a minute of a <metronome> mark, if it gives them.
std::optional<double> metronome_tempo(const pugi::xml_node metronome) {
  static const std::map<std::string, double> quarters = {
      {"whole", 4}, {"half", 2}, {"quarter", 1}, {"eighth", 0.5}, {"16th", 0.25}};
  const auto unit = quarters.find(text_of(metronome.child("beat-unit")));
  const std::optional<double> per_minute = num::decimal(text_of(metronome.child("per-minute")));
  if (unit == quarters.end() || !per_minute) return std::nullopt;
  double length = unit->second, dot = unit->second / 2;
  for (auto d = metronome.child("beat-unit-dot"); d && std::strcmp(d.name(), "beat-unit-dot") == 0;
       d = d.next_sibling(), dot /= 2)
    length += dot;
  return *per_minute * length;
}

struct Part {
  std::string id, name;
  pugi::xml_node node;
};

// Reads one part through its measures: the notes of its first voice, and
// the tempo and dynamics marks at their positions.
class PartWalk {
 public:
  PartWalk(const Part& part, std::int64_t ticks_per_beat, const Fail& fail)
      : part_(part), ticks_per_beat_(ticks_per_beat), fail_(fail) {}

  void walk() {
    voice_ = first_voice();
    for (const pugi::xml_node measure : part_.node.children("measure")) {
      where_ = "part '" + part_.id + "', measure " + measure.attribute("number").as_string("?");
      pos_ = end_;
      for (const pugi::xml_node child : measure.children()) {
        const std::string name = child.name();
        if (name == "attributes") attributes(child);
        if (name == "note") note(child);
        if (name == "backup") pos_ = std::max<std::int64_t>(0, pos_ - duration(child));
        if (name == "forward") advance(duration(child));
        if (name == "direction") direction(child);
        if (name == "sound") sound(child);
      }
    }
  }

  std::vector<Note> notes;
  std::vector<TempoChange> tempos;
  std::int64_t end_ = 0;
  bool lyrics = false;
  int graces = 0, chords = 0, other_voices = 0;
  int elisions = 0;  // syllables of two words on one note, sung as one
  int other_verses = 0;  // syllables of the lyrics' further lines
  // The marks of the sung notes that the voice does not render (slurs,
  // articulations, ornaments, fermatas...), by name, in the order met.
  std::vector<std::pair<std::string, int>> unsung_marks;

 private:
  std::string first_voice() const {
    for (const pugi::xml_node measure : part_.node.children("measure"))
      for (const pugi::xml_node n : measure.children("note"))
        if (n.child("pitch") && !n.child("grace") && !n.child("cue")) return n.child_value("voice");
    return "";
  }

  void attributes(const pugi::xml_node node) {
    if (!node.child("divisions")) return;
    const std::int64_t divisions = whole_child(node, "divisions", kMaxDivisions, fail_, where_);
    if (divisions == 0) fail_(where_ + ": <divisions> is 0");
    scale_ = ticks_per_beat_ / divisions;
  }

  std::int64_t duration(const pugi::xml_node node) const {
    if (scale_ == 0) fail_(where_ + ": a duration before any <divisions>");
    return whole_child(node, "duration", kMaxTicks / scale_, fail_, where_) * scale_;
  }

  void advance(std::int64_t ticks) {
    pos_ += ticks;
    if (pos_ > kMaxTicks) fail_(where_ + ": the music runs longer than any score");
    end_ = std::max(end_, pos_);
  }

  void note(const pugi::xml_node node) {
    if (node.child("grace")) {
      ++graces;
      return;
    }
    const bool chord = bool(node.child("chord"));
    const std::int64_t ticks = duration(node);
    const std::int64_t start = chord ? last_start_ : pos_;
    if (!chord) {
      last_start_ = pos_;
      advance(ticks);
    }
    if (node.child("cue")) return;
    if (node.child_value("voice") != voice_) {
      ++other_voices;
      return;
    }
    if (!node.child("pitch")) {
      if (!chord) melisma_ = false;
      return;
    }
    const double pitch = pitch_of(node.child("pitch"), fail_, where_);
    if (chord && !notes.empty() && notes.back().start == start) {
      ++chords;
      if (pitch > notes.back().pitch) notes.back().pitch = pitch;
      return;
    }
    if (ticks == 0) return;
    if (tied_ && !notes.empty() && notes.back().end == start && notes.back().pitch == pitch && ties(node, "stop")) {
      notes.back().end = start + ticks;
      tied_ = ties(node, "start");
      return;
    }
    tied_ = ties(node, "start");
    count_unsung_marks(node);
    Note n;
    n.start = start;
    n.end = start + ticks;
    n.pitch = pitch;
    n.velocity = velocity_;
    n.syllable = syllable(node);
    notes.push_back(n);
  }

  // Ties and tuplets are sung as the notes' lengths; groups such as
  // <articulations> are counted by the marks they hold.
  void count_unsung_marks(const pugi::xml_node node) {
    for (const pugi::xml_node mark : node.child("notations").children()) {
      const std::string name = mark.name();
      if (name == "tied" || name == "tuplet") continue;
      const bool group = name == "articulations" || name == "ornaments" || name == "technical";
      if (!group) {
        if (mark.attribute("type").value() != std::string("stop")) count_mark(name);
        continue;
      }
      for (const pugi::xml_node inner : mark.children()) count_mark(inner.name());
    }
  }

  void count_mark(const std::string& name) {
    for (auto& [seen, count] : unsung_marks) {
      if (seen == name) {
        ++count;
        return;
      }
    }
    unsung_marks.emplace_back(name, 1);
  }

  static bool ties(const pugi::xml_node node, const char* type) {
    for (const pugi::xml_node tie : node.children("tie"))
      if (std::strcmp(tie.attribute("type").value(), type) == 0) return true;
    for (const pugi::xml_node tied : node.child("notations").children("tied"))
      if (std::strcmp(tied.attribute("type").value(), type) == 0) return true;
    return false;
  }

  // The note's word of the first line of lyrics (number 1, else the first
  // given): "hel-" where the word goes on, "_" under an extender.
  std::string syllable(const pugi::xml_node node) {
    const pugi::xml_node numbered = node.find_child_by_attribute("lyric", "number", "1");
    const pugi::xml_node lyric = numbered ? numbered : node.child("lyric");
    if (!lyric) return melisma_ ? "_" : "";
    lyrics = true;
    for (const pugi::xml_node other : node.children("lyric")) other_verses += other != lyric;
    std::string text;
    for (const pugi::xml_node t : lyric.children("text")) text += t.child_value();
    if (lyric.child("elision")) ++elisions;
    text = clean_syllable(text);
    const pugi::xml_node extend = lyric.child("extend");
    const std::string extend_type = extend.attribute("type").value();
    const bool was_melisma = melisma_;
    melisma_ = extend && extend_type != "stop";
    if (text.empty()) return (extend || was_melisma) ? "_" : "";
    const std::string syllabic = lyric.child_value("syllabic");
    if (syllabic == "begin" || syllabic == "middle") text += '-';
    return text;
  }

  void direction(const pugi::xml_node node) {
    const pugi::xml_node sound_node = node.child("sound");
    const bool sound_tempo = sound_node && sound_node.attribute("tempo");
    const bool sound_dynamics = sound_node && sound_node.attribute("dynamics");
    for (const pugi::xml_node type : node.children("direction-type")) {
      if (!sound_dynamics) {
        for (const pugi::xml_node mark : type.child("dynamics").children())
          if (const auto v = mark_velocity(mark.name())) velocity_ = *v;
      }
      if (!sound_tempo && type.child("metronome")) {
        if (const auto qpm = metronome_tempo(type.child("metronome"))) tempo(*qpm);
      }
    }
    if (sound_node) sound(sound_node);
  }

  void sound(const pugi::xml_node node) {
    if (const pugi::xml_attribute t = node.attribute("tempo")) {
      const std::optional<double> qpm = num::decimal(t.value());
      if (!qpm) fail_(where_ + ": a tempo '" + t.value() + "' that is no number");
      tempo(*qpm);
    }
    if (const pugi::xml_attribute d = node.attribute("dynamics")) {
      const std::optional<double> percent = num::decimal(d.value());
      if (!percent || !(*percent >= 0 && *percent <= 1000)) {
        fail_(where_ + ": dynamics '" + d.value() + "' is not a number from 0 to 1000 per cent of forte");
      }
      // Per cent of forte, which a MIDI velocity of 90 plays.
      velocity_ = *percent * 0.9;
    }
  }

  void tempo(double qpm) {
    if (!(qpm >= kMinTempo && qpm <= kMaxTempo)) {
      fail_(where_ + ": a tempo of " + report::format("%g", qpm) + " quarter notes a minute; from 1 to 10000 are read");
    }
    tempos.push_back({pos_, qpm / 60});
  }

  const Part& part_;
  const std::int64_t ticks_per_beat_;
  const Fail& fail_;
  std::string where_, voice_;
  std::int64_t scale_ = 0, pos_ = 0, last_start_ = 0;
  double velocity_ = kDefaultVelocity;
  bool melisma_ = false, tied_ = false;
};

// Ticks a quarter note in which every part's divisions are whole.
std::int64_t common_divisions(const pugi::xml_node root, const Fail& fail) {
  std::int64_t ticks = 1;
  for (const pugi::xml_node part : root.children("part"))
    for (const pugi::xml_node measure : part.children("measure"))
      for (const pugi::xml_node attributes : measure.children("attributes")) {
        if (!attributes.child("divisions")) continue;
        const std::int64_t d = whole_child(attributes, "divisions", kMaxDivisions, fail, "a part");
        if (d == 0) fail("<divisions> is 0");
        ticks = std::lcm(ticks, d);
        if (ticks > kMaxDivisions * 64) fail("the parts' divisions have no common multiple below 2^26");
      }
  return ticks;
}

std::string read_entry(zip_t* archive, const char* name, const Fail& fail) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat(archive, name, 0, &stat) != 0) fail(std::string("the archive has no '") + name + "'");
  if (!(stat.valid & ZIP_STAT_SIZE) || stat.size > kMaxUnpacked) {
    fail(std::string("'") + name + "' in the archive unpacks to more than 64 MiB");
  }
  const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(archive, name, 0), zip_fclose);
  if (!file) fail(std::string("'") + name + "' in the archive cannot be unpacked: " + zip_strerror(archive));
  std::string bytes(std::size_t(stat.size), '\0');
  zip_uint64_t got = 0;
  while (got < stat.size) {
    const zip_int64_t n = zip_fread(file.get(), bytes.data() + got, stat.size - got);
    if (n <= 0) fail(std::string("'") + name + "' in the archive cannot be unpacked: " +
                     zip_error_strerror(zip_file_get_error(file.get())));
    got += zip_uint64_t(n);
  }
  // The announced size may lie: a damaged archive that holds more would
  // be read cut short. Reading on to its end also checks its CRC.
  char more;
  const zip_int64_t past = zip_fread(file.get(), &more, 1);
  if (past != 0) {
    fail(std::string("'") + name + "' in the archive cannot be unpacked: " +
         (past > 0 ? std::string("it holds more than its announced size")
                   : std::string(zip_error_strerror(zip_file_get_error(file.get())))));
  }
  return bytes;
}

bool ends_with(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

std::string unpack_mxl(std::string_view bytes, const std::string& source, int malformed) {
  const Fail fail{source, malformed};
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!src) fail("cannot be read as an archive");
  const std::unique_ptr<zip_t, void (*)(zip_t*)> archive(zip_open_from_source(src, ZIP_RDONLY, &error),
                                                         zip_discard);
  if (!archive) {
    zip_source_free(src);
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    fail("not a compressed MusicXML file: " + why);
  }
  zip_error_fini(&error);
  if (zip_name_locate(archive.get(), "META-INF/container.xml", 0) >= 0) {
    const std::string container = read_entry(archive.get(), "META-INF/container.xml", fail);
    const pugi::xml_document doc = parse(container, fail);
    const std::string root = doc.child("container").child("rootfiles").child("rootfile").attribute("full-path").value();
    if (root.empty()) fail("META-INF/container.xml names no root file");
    return read_entry(archive.get(), root.c_str(), fail);
  }
  const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    const char* name = zip_get_name(archive.get(), zip_uint64_t(i), 0);
    if (!name) continue;
    const std::string entry = name;
    if (entry.rfind("META-INF/", 0) != 0 && (ends_with(entry, ".musicxml") || ends_with(entry, ".xml"))) {
      return read_entry(archive.get(), name, fail);
    }
  }
  fail("the archive holds no MusicXML document");
}

Melody read_musicxml(std::string_view xml, const std::string& choice, const std::string& source, int malformed) {
  const Fail fail{source, malformed};
  const pugi::xml_document doc = parse(xml, fail);
  const pugi::xml_node root = doc.document_element();
  if (std::strcmp(root.name(), "score-timewise") == 0) {
    fail("a score-timewise document; export the score part by part (score-partwise)");
  }
  if (std::strcmp(root.name(), "score-partwise") != 0) {
    fail(std::string("not a MusicXML score (its root element is <") + root.name() + ">)");
  }
  std::map<std::string, std::string> names;
  for (const pugi::xml_node p : root.child("part-list").children("score-part"))
    names[p.attribute("id").value()] = p.child_value("part-name");

  std::vector<Part> parts;
  for (const pugi::xml_node p : root.children("part")) {
    const std::string id = p.attribute("id").value();
    parts.push_back({id, names.count(id) ? names[id] : id, p});
  }
  const std::int64_t ticks_per_beat = common_divisions(root, fail);
  std::vector<PartWalk> walks;
  walks.reserve(parts.size());
  std::vector<PartSummary> summary;
  for (const Part& p : parts) {
    walks.emplace_back(p, ticks_per_beat, fail);
    walks.back().walk();
    summary.push_back({p.name, !walks.back().notes.empty(), walks.back().lyrics});
  }
  std::size_t chosen = parts.size();
  for (std::size_t i = 0; i < parts.size() && !choice.empty(); ++i)
    if (parts[i].id == choice) chosen = i;
  if (chosen == parts.size()) chosen = choose_part(summary, choice, "part", source, malformed);
  const PartWalk& walk = walks[chosen];
  if (walk.notes.empty()) fail("part '" + parts[chosen].name + "' has no note to sing");

  Melody m;
  m.ticks_per_beat = ticks_per_beat;
  m.part = "part " + std::to_string(chosen + 1) + " '" + parts[chosen].name + "'";
  m.notes = one_at_a_time(walk.notes, m.warnings);
  m.end = walk.end_;
  for (const PartWalk& w : walks) m.tempos.insert(m.tempos.end(), w.tempos.begin(), w.tempos.end());
  std::stable_sort(m.tempos.begin(), m.tempos.end(),
                   [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  std::vector<TempoChange> one_a_tick;
  for (const TempoChange& t : m.tempos) {
    if (!one_a_tick.empty() && one_a_tick.back().tick == t.tick) one_a_tick.back() = t;
    else one_a_tick.push_back(t);
  }
  m.tempos = one_a_tick;
  if (walk.graces > 0) m.warnings.push_back(std::to_string(walk.graces) + " grace notes are left out");
  if (walk.chords > 0) {
    m.warnings.push_back(std::to_string(walk.chords) + " chord notes under a higher one: of each chord the top note is sung");
  }
  if (walk.other_voices > 0) {
    m.warnings.push_back(std::to_string(walk.other_voices) + " notes of other voices than the part's first are left out");
  }
  if (walk.other_verses > 0) {
    m.warnings.push_back(std::to_string(walk.other_verses) +
                         " syllables of further lines of lyrics (verses) are left out: the first line is sung");
  }
  if (walk.elisions > 0) {
    m.warnings.push_back(std::to_string(walk.elisions) +
                         " elisions (two words' syllables on one note) are sung as one syllable, their texts joined");
  }
  if (!walk.unsung_marks.empty()) {
    std::string marks;
    for (const auto& [name, count] : walk.unsung_marks)
      marks += (marks.empty() ? "" : ", ") + name + " (" + std::to_string(count) + ")";
    m.warnings.push_back("marks the voice does not render are left out: " + marks);
  }
  if (parts.size() > 1) {
    m.warnings.push_back(std::to_string(parts.size() - 1) + (parts.size() == 2 ? " other part is" : " other parts are") +
                         " left out; --part chooses the part to sing");
  }
  return m;
}

}  // namespace scoreimport
