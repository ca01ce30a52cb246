// The importers on files that real tools make (LilyPond's MIDI) and a
// MusicXML score as notation programs export one: the notes, their exact
// times in samples in the derived score, the syllables, the tempo map and
// the levels; the derived score renders the same bytes as the file; bad
// files are refused in one line with nothing written.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "synth/import/derive.h"
#include "synth/import/melody.h"
#include "synth/import/midi.h"
#include "synth/import/musicxml.h"
#include "synth/trackmake/score.h"
#include "tests/support/run.h"

namespace scoreimport {
namespace {

using testsupport::read_bytes;
using testsupport::read_file;
using testsupport::run;
using testsupport::TempDir;
using testsupport::write_file;

constexpr int kBad = 5;
constexpr double kRate = 44100;

std::string data(const std::string& name) { return std::string(IMPORT_DATA_DIR) + "/" + name; }

struct Expected {
  double beat;        // onset, in quarter notes
  double end;         // in quarter notes
  double pitch;
  double sample;      // onset at 44100 Hz, from the tempo map
  const char* syllable;
};

// Each note as expected, and its onset in the derived score: the N
// breakpoint of its pitch at exactly its time in samples.
void expect_melody(const Melody& m, const std::vector<Expected>& expected) {
  ASSERT_EQ(m.notes.size(), expected.size());
  const std::string text = score_text(m, "test", kBad);
  const trackmake::Score score = trackmake::parse_score(text, "derived", kBad);
  const auto& n = score.tracks[0];
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Note& note = m.notes[i];
    const Expected& e = expected[i];
    EXPECT_DOUBLE_EQ(double(note.start) / double(m.ticks_per_beat), e.beat) << i;
    EXPECT_DOUBLE_EQ(double(note.end) / double(m.ticks_per_beat), e.end) << i;
    EXPECT_EQ(note.pitch, e.pitch) << i;
    EXPECT_EQ(note.syllable, e.syllable) << i;
    bool found = false;
    for (const trackmake::Breakpoint& p : n)
      found = found || (std::abs(p.time * kRate - e.sample) < 1e-6 && p.value == e.pitch);
    EXPECT_TRUE(found) << "note " << i << " at sample " << e.sample << "\n" << text;
  }
}

// The syllables of the derived score's lyrics line, each after its time.
std::vector<std::string> lyrics_words(const std::string& text) {
  const std::size_t at = text.find("\nlyrics ");
  std::vector<std::string> words;
  if (at == std::string::npos) return words;
  std::string word;
  for (std::size_t i = at + 8; i < text.size() && text[i] != '\n'; ++i) {
    if (text[i] != ' ') word += text[i];
    else if (!word.empty()) words.push_back(std::move(word)), word.clear();
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

TEST(MusicXml, TiesTupletsTemposDynamicsAndLyrics) {
  const Melody m = read_musicxml(read_file(data("song.musicxml")), "", "song.musicxml", kBad);
  // 120 quarter notes a minute (22050 samples a beat) to beat 4, then 90
  // (29400): the tied A4 is one note, the triplet falls on thirds of a
  // beat, the chord sings its top note E5, the grace note is gone.
  expect_melody(m, {
                       {0, 1, 60, 0, "Hel-"},
                       {1, 2, 62, 22050, "lo"},
                       {2, 2 + 1.0 / 3, 64, 44100, "sing"},
                       {2 + 1.0 / 3, 2 + 2.0 / 3, 65, 51450, "_"},
                       {2 + 2.0 / 3, 3, 67, 58800, "a"},
                       {4, 7, 69, 88200, "song"},
                       {7, 8, 76, 176400, "now"},
                       {8, 12, 70, 205800, "end"},
                   });
  EXPECT_EQ(m.part, "part 2 'Voice'");
  EXPECT_DOUBLE_EQ(double(m.end) / double(m.ticks_per_beat), 12);
  ASSERT_EQ(m.tempos.size(), 2u);
  EXPECT_EQ(m.tempos[0].tick, 0);
  EXPECT_EQ(m.tempos[0].beats_per_second, 2);
  EXPECT_EQ(m.tempos[1].tick, 4 * m.ticks_per_beat);
  EXPECT_EQ(m.tempos[1].beats_per_second, 1.5);
  // p, then f, then <sound dynamics="50"> over the mark mf beside it.
  const std::vector<double> velocities = {49, 49, 49, 49, 49, 96, 96, 45};
  for (std::size_t i = 0; i < velocities.size(); ++i) EXPECT_EQ(m.notes[i].velocity, velocities[i]) << i;
  EXPECT_EQ(m.warnings, (std::vector<std::string>{
                            "1 grace notes are left out",
                            "1 chord notes under a higher one: of each chord the top note is sung",
                            "1 syllables of further lines of lyrics (verses) are left out: the first line is sung",
                            "1 other part is left out; --part chooses the part to sing"}));
  EXPECT_EQ(lyrics_words(score_text(m, "song.musicxml", kBad)),
            (std::vector<std::string>{"0", "Hel-", "1", "lo", "2", "sing", "2.3333333333333335", "_",
                                      "2.6666666666666665", "a", "4", "song", "7", "now", "8", "end"}));
}

TEST(MusicXml, APartIsChosenByNameIdOrNumber) {
  const std::string xml = read_file(data("song.musicxml"));
  for (const char* choice : {"Piano", "P1", "1"}) {
    const Melody m = read_musicxml(xml, choice, "song.musicxml", kBad);
    ASSERT_EQ(m.notes.size(), 2u) << choice;
    EXPECT_EQ(m.notes[0].pitch, 48);
    EXPECT_EQ(m.notes[1].pitch, 43);
    EXPECT_EQ(m.part, "part 1 'Piano'");
  }
  EXPECT_EQ(read_musicxml(xml, "2", "song.musicxml", kBad).part, "part 2 'Voice'");
}

TEST(MusicXml, WhatTheVoiceDoesNotRenderIsNamedOnce) {
  const std::string xml =
      "<score-partwise><part-list><score-part id='P1'/></part-list><part id='P1'><measure number='1'>"
      "<attributes><divisions>1</divisions></attributes>"
      "<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration>"
      "<notations><slur type='start'/><articulations><staccato/><accent/></articulations></notations></note>"
      "<note><pitch><step>D</step><octave>4</octave></pitch><duration>1</duration>"
      "<notations><slur type='stop'/><fermata/><articulations><staccato/></articulations></notations>"
      "<lyric><text>py</text><elision/><text>a</text></lyric><lyric number='2'><text>la</text></lyric></note>"
      "</measure></part></score-partwise>";
  const Melody m = read_musicxml(xml, "", "m.musicxml", kBad);
  EXPECT_EQ(m.notes.size(), 2u);
  EXPECT_EQ(m.notes[1].syllable, "pya");
  EXPECT_EQ(m.warnings,
            (std::vector<std::string>{
                "1 syllables of further lines of lyrics (verses) are left out: the first line is sung",
                "1 elisions (two words' syllables on one note) are sung as one syllable, their texts joined",
                "marks the voice does not render are left out: slur (1), staccato (2), accent (1), fermata (1)"}));
}

TEST(MusicXml, TheCompressedFileHoldsTheSameScore) {
  const std::string xml = read_file(data("song.musicxml"));
  EXPECT_EQ(unpack_mxl(read_file(data("song.mxl")), "song.mxl", kBad), xml);
}

TEST(Midi, LilyPondsFileWithLyrics) {
  const Melody m = read_midi(read_file(data("song.midi")), "", "song.midi", kBad);
  // LilyPond's tempo 90 is 666666 microseconds a quarter note, so beat 10
  // lies 2 * 0.666666 s after beat 8 (4 s).
  const double slow = 0.666666 * kRate;
  expect_melody(m, {
                       {0, 1, 60, 0, "Hel"},
                       {1, 2, 62, 22050, "lo"},
                       {2, 2.5, 64, 44100, "dear"},
                       {2.5, 3, 65, 55125, "_"},
                       {3, 6, 67, 66150, "world,"},
                       {6, 6 + 2.0 / 3, 69, 132300, "sing"},
                       {6 + 2.0 / 3, 7 + 1.0 / 3, 67, 147000, "a"},
                       {7 + 1.0 / 3, 8, 65, 161700, "song"},
                       {8, 9, 64, 176400, "to"},
                       {10, 12, 62, 176400 + 2 * slow, "me"},
                   });
  EXPECT_EQ(m.part, "track 2 '\\new:melody'");
  ASSERT_EQ(m.tempos.size(), 2u);
  EXPECT_EQ(m.tempos[1].tick, 8 * m.ticks_per_beat);
  EXPECT_EQ(m.tempos[1].beats_per_second, 1e6 / 666666);
  EXPECT_TRUE(m.warnings.empty());
}

// A Standard MIDI File made here: events of each track after their deltas.
std::string be(std::uint32_t v, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
  return s;
}
std::string vlq(std::uint32_t v) {
  std::string s(1, char(v & 0x7F));
  while (v >>= 7) s.insert(s.begin(), char(0x80 | (v & 0x7F)));
  return s;
}
std::string meta(std::uint32_t delta, int type, const std::string& bytes) {
  return vlq(delta) + char(0xFF) + char(type) + vlq(std::uint32_t(bytes.size())) + bytes;
}
std::string on(std::uint32_t delta, int key, int velocity = 100) {
  return vlq(delta) + char(0x90) + char(key) + char(velocity);
}
std::string off(std::uint32_t delta, int key) { return vlq(delta) + char(0x80) + char(key) + char(0); }
std::string track(const std::string& events) {
  const std::string body = events + meta(0, 0x2F, "");
  return "MTrk" + be(std::uint32_t(body.size()), 4) + body;
}
std::string midi(int format, const std::vector<std::string>& tracks, int division = 4) {
  std::string file = "MThd" + be(6, 4) + be(std::uint32_t(format), 2) + be(std::uint32_t(tracks.size()), 2) +
                     be(std::uint32_t(division), 2);
  for (const std::string& t : tracks) file += track(t);
  return file;
}

TEST(Midi, LyricsOfEveryKindFindTheirNotes) {
  const std::string notes = on(0, 60) + off(4, 60) + on(0, 62) + off(4, 62) + on(0, 64) + off(4, 64);
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> syllables;
  };
  const std::vector<Case> cases = {
      {"lyric events, a hyphen going on", midi(0, {meta(0, 5, "Hel-") + on(0, 60) + off(4, 60) +
                                                   meta(0, 5, "lo") + on(0, 62) + off(4, 62) + on(0, 64) +
                                                   off(4, 64)}),
       {"Hel-", "lo", "_"}},
      {"karaoke text events: a leading space starts a word",
       midi(1, {meta(0, 1, "@KMIDI KARAOKE FILE") + meta(0, 1, "@TSong"),
                notes, meta(0, 1, "\\Hel") + meta(4, 1, "lo") + meta(4, 1, " world")}),
       {"Hel-", "lo", "world"}},
      {"lyric events that space their words",
       midi(1, {notes, meta(0, 5, "Hel") + meta(4, 5, "lo ") + meta(4, 5, "world")}), {"Hel-", "lo", "world"}},
      {"a text event that is no karaoke file's is no lyric",
       midi(0, {meta(0, 1, "creator: someone") + notes}), {"", "", ""}},
      {"a syllable a little before its note", midi(1, {notes, meta(3, 5, "la") + meta(4, 5, "di")}),
       {"la", "di", "_"}},
  };
  for (const Case& c : cases) {
    const Melody m = read_midi(c.file, "", "t.mid", kBad);
    std::vector<std::string> got;
    for (const Note& n : m.notes) got.push_back(n.syllable);
    EXPECT_EQ(got, c.syllables) << c.what;
  }
}

TEST(Midi, AChordSingsItsTopNoteAndTheTrackIsChosen) {
  const std::string piano = meta(0, 3, "Piano") + on(0, 48) + on(0, 55) + on(0, 52) + off(8, 48) + off(0, 55) +
                            off(0, 52);
  const std::string voice = meta(0, 3, "Voice") + meta(0, 5, "la") + on(0, 67, 64) + off(8, 67);
  const std::string file = midi(1, {meta(0, 0x51, be(250000, 3)), piano, voice});
  const Melody lyrics_first = read_midi(file, "", "t.mid", kBad);
  EXPECT_EQ(lyrics_first.part, "track 3 'Voice'");
  ASSERT_EQ(lyrics_first.notes.size(), 1u);
  EXPECT_EQ(lyrics_first.notes[0].velocity, 64);
  EXPECT_EQ(lyrics_first.tempos[0].beats_per_second, 4);
  for (const char* choice : {"Piano", "2"}) {
    const Melody m = read_midi(file, choice, "t.mid", kBad);
    ASSERT_EQ(m.notes.size(), 1u);
    EXPECT_EQ(m.notes[0].pitch, 55);
    EXPECT_EQ(m.warnings, (std::vector<std::string>{"2 notes start with a higher one: of each chord the top note is sung",
                                                    "1 other track of notes is left out; --part chooses the track to sing"}));
  }
}

// The programs on the files: the derived score, written out and rendered
// again, gives the same bytes; a compressed file the same as its document.
TEST(Import, TheDerivedScoreRendersTheSameBytes) {
  for (const char* file : {"song.musicxml", "song.mxl", "song.midi"}) {
    TempDir dir;
    const auto sung = run(testsupport::program("sing"), {"--write-score", "derived.score", data(file), "a.wav"},
                          dir.path());
    ASSERT_EQ(sung.status, 0) << sung.out;
    const auto again = run(testsupport::program("sing"), {"derived.score", "b.wav"}, dir.path());
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_TRUE(read_bytes(dir.file("a.wav")) == read_bytes(dir.file("b.wav"))) << file;
    const auto made = run(testsupport::program("trackmake"), {data(file), "song"}, dir.path());
    EXPECT_EQ(made.status, 0) << made.out;
  }
  TempDir dir;
  run(testsupport::program("sing"), {data("song.musicxml"), "xml.wav"}, dir.path());
  run(testsupport::program("sing"), {data("song.mxl"), "mxl.wav"}, dir.path());
  EXPECT_TRUE(read_bytes(dir.file("xml.wav")) == read_bytes(dir.file("mxl.wav")));
}

double rms(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(to - from));
}

// The rest in each file, at the samples its tempo map puts it: in the level
// track of its notes as written (a literal score, without the lyrics, whose
// consonants come before their notes) the last sample of the note before it still sounds and the
// rest holds the silence from its first sample to the sample before the
// next note; in the sound, lyrics and all, the rest is more than 25 dB below
// the notes around it (the rest's level is -60 dB, not silence).
TEST(Import, TheRestLiesAtItsSamplesInTheTracksAndTheSound) {
  struct Case {
    const char* file;
    Melody (*read)(std::string_view, const std::string&, const std::string&, int);
    std::size_t samples;
    std::size_t rest_from;  // the first sample at or after the rest's start
    std::size_t rest_to;    // the last sample before the next note's start
  };
  // MusicXML: the rest of beat 3 at 120 a minute, 66150 to 88200. LilyPond:
  // the rest of beat 9, after beat 8 (4 s) at 666666 microseconds a beat:
  // samples 205799.97 to 235199.94.
  for (const Case c : {Case{"song.musicxml", read_musicxml, 323400, 66150, 88200},
                       Case{"song.midi", read_midi, 294000, 205800, 235199}}) {
    TempDir dir;
    Melody notes = c.read(read_file(data(c.file)), "", c.file, kBad);
    for (Note& n : notes.notes) n.syllable.clear();
    // A literal score takes the level as its A track, as written.
    std::string text = score_text(notes, c.file, kBad);
    text.replace(text.find("\nlevel "), 7, "\nA ");
    write_file(dir.file("notes.score"), text + "literal\n");
    const auto made = run(testsupport::program("trackmake"), {"notes.score", "song"}, dir.path());
    ASSERT_EQ(made.status, 0) << made.out;
    const std::vector<float> a = testsupport::read_floats(dir.file("song.A"));
    ASSERT_EQ(a.size(), c.samples) << c.file;
    EXPECT_GT(a[c.rest_from - 1], -60) << c.file;
    for (std::size_t k = c.rest_from; k <= c.rest_to; ++k) ASSERT_EQ(a[k], -60) << c.file << " sample " << k;
    EXPECT_GT(a[c.rest_to + 1], -60) << c.file;

    const auto sung = run(testsupport::program("sing"), {data(c.file), "song.wav"}, dir.path());
    ASSERT_EQ(sung.status, 0) << sung.out;
    const std::vector<std::int16_t> s = testsupport::read_samples(dir.file("song.wav"));
    ASSERT_EQ(s.size(), c.samples);
    // The first part of the rest: the next syllable's consonants may begin
    // before its note.
    const double before = rms(s, c.rest_from - 7000, c.rest_from - 1000);
    const double rest = rms(s, c.rest_from + 2000, c.rest_from + 10000);
    const double after = rms(s, c.rest_to + 2000, c.rest_to + 17000);
    EXPECT_GT(20 * std::log10(before / rest), 25) << c.file;
    EXPECT_GT(20 * std::log10(after / rest), 25) << c.file;
  }
}

// Dynamics heard: one note four times at p, mf, f and <sound dynamics="120">
// (velocities 49, 80, 96, 108), each two seconds behind a rest at a
// metronome mark of 30 half notes a minute; the sound's level steps by
// 30 log10 of the velocities' ratio.
TEST(Import, DynamicsAreHeardAsLevels) {
  std::string measures;
  const char* marks[] = {"<dynamics><p/></dynamics>", "<dynamics><mf/></dynamics>", "<dynamics><f/></dynamics>",
                         "<words>louder</words>"};
  for (int i = 0; i < 4; ++i) {
    measures += "<measure number=\"" + std::to_string(i + 1) + "\">" +
                (i == 0 ? "<attributes><divisions>1</divisions></attributes><direction><direction-type><metronome>"
                          "<beat-unit>half</beat-unit><per-minute>30</per-minute></metronome></direction-type>"
                          "</direction>"
                        : "") +
                "<direction><direction-type>" + marks[i] + "</direction-type>" +
                (i == 3 ? "<sound dynamics=\"120\"/>" : "") + "</direction>" +
                "<note><pitch><step>C</step><octave>4</octave></pitch><duration>2</duration></note>"
                "<note><rest/><duration>1</duration></note></measure>";
  }
  TempDir dir;
  write_file(dir.file("loud.musicxml"), "<score-partwise><part-list><score-part id=\"P1\"><part-name>V</part-name>"
                                        "</score-part></part-list><part id=\"P1\">" + measures + "</part></score-partwise>");
  const auto sung = run(testsupport::program("sing"), {"loud.musicxml", "loud.wav"}, dir.path());
  ASSERT_EQ(sung.status, 0) << sung.out;
  const std::vector<std::int16_t> s = testsupport::read_samples(dir.file("loud.wav"));
  ASSERT_EQ(s.size(), 12 * 44100u);
  std::vector<double> db;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t start = i * 3 * 44100;
    db.push_back(20 * std::log10(rms(s, start + 13230, start + 2 * 44100 - 13230)));
  }
  const double velocities[] = {49, 80, 96, 108};
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_NEAR(db[i] - db[i - 1], 30 * std::log10(velocities[i] / velocities[i - 1]), 0.5) << "note " << i;
  }
}

TEST(Import, BadFilesAreRefusedInOneLineWithNothingWritten) {
  const std::string lily = read_file(data("song.midi"));
  std::string wrong_size = lily;
  wrong_size[14 + 4 + 3] = char(0x7F);  // the first MTrk's size, low byte
  const std::string xml = read_file(data("song.musicxml"));
  std::string deep = "<score-partwise>";
  for (int i = 0; i < 100; ++i) deep += "<a>";
  for (int i = 0; i < 100; ++i) deep += "</a>";
  deep += "</score-partwise>";
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]>"
      "<score-partwise><part-list/>&lol2;</score-partwise>";
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = xml;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // The archive with every copy of one of its score's 4-byte fields (its
  // uncompressed size, 4786, or its CRC) set to another value.
  const std::string mxl = read_file(data("song.mxl"));
  const auto zip_field = [&](const std::string& from, const std::string& to) {
    std::string s = mxl;
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 4)) s.replace(at, 4, to);
    return s;
  };
  const std::string crc = mxl.substr(mxl.find("PK\3\4", 4) + 14, 4);
  std::string crc_off = crc;
  crc_off[0] = char(crc_off[0] ^ 1);
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"lying.mxl", zip_field(std::string("\xb2\x12\0\0", 4), std::string("\xa0\x0f\0\0", 4)),
       "holds more than its announced size"},
      {"crc.mxl", zip_field(crc, crc_off), "CRC error"},
      {"cut.mid", lily.substr(0, 120), "cut short"},
      {"size.mid", wrong_size, "wrong chunk size"},
      {"type2.mid", midi(2, {on(0, 60) + off(4, 60)}), "type 2"},
      {"still.mid", midi(0, {meta(0, 0x51, be(0, 3)) + on(0, 60) + off(4, 60)}), "0 microseconds"},
      {"silent.mid", midi(0, {meta(0, 3, "nothing")}), "no track has a note"},
      {"endless.mid", midi(0, {on(0, 60) + off(0x0FFFFFFF, 60) + on(0, 60) + off(0x0FFFFFFF, 60)}, 1),
       "beyond the 1000000 beats"},
      {"text.mid", "This is no MIDI file at all", "no MThd header"},
      {"deep.musicxml", deep, "nested deeper than 64"},
      {"laughs.musicxml", laughs, "declares entities"},
      {"cut.musicxml", xml.substr(0, 900), "not well-formed XML"},
      {"long.musicxml", replace("<duration>24</duration>", "<duration>1000000000000000</duration>"),
       "beyond the 1000000 beats"},
      {"fast.musicxml", replace("sound tempo=\"90\"", "sound tempo=\"900000\""), "a tempo of 900000"},
      {"still.musicxml", replace("sound tempo=\"90\"", "sound tempo=\"0\""), "a tempo of 0"},
      {"time.xml", "<score-timewise/>", "score-timewise"},
      {"other.xml", "<html/>", "not a MusicXML score"},
      {"zip.mxl", "PK but no archive", "not a compressed MusicXML file"},
      {"unsung.musicxml", replace("<text>song</text>", "<text>r2d2</text>"), " (derived score):"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file(c.name), c.bytes);
    const auto sung = run(testsupport::program("sing"), {"--write-score", "d.score", c.name, "out.wav"}, dir.path());
    EXPECT_EQ(sung.status, kBad) << c.name << ": " << sung.out;
    EXPECT_EQ(sung.out.find(c.name), 0u) << sung.out;
    EXPECT_NE(sung.out.find(c.says), std::string::npos) << c.name << ": " << sung.out;
    EXPECT_EQ(std::count(sung.out.begin(), sung.out.end(), '\n'), 1) << sung.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav"))) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir.file("d.score"))) << c.name;
  }
}

// A file of thousands of tracks is refused in one short line: the first 32
// parts are listed, the others counted.
TEST(Import, APartNamedByNoneListsTheFirstOnes) {
  std::vector<scoreimport::PartSummary> parts(40, scoreimport::PartSummary{"", true, false});
  parts[1].name = "Voice";
  try {
    scoreimport::choose_part(parts, "Alto", "track", "many.mid", kBad);
    ADD_FAILURE() << "no refusal";
  } catch (const program::Refusal& r) {
    std::string listed = "1, 2 'Voice'";
    for (int i = 3; i <= 32; ++i) listed += ", " + std::to_string(i);
    EXPECT_EQ(r.line, "many.mid: no track is named or numbered 'Alto' (" + listed + " and 8 more)");
  }
}

TEST(Import, ThePartOptionsAreCheckedBeforeAnyFileIsRead) {
  TempDir dir;
  write_file(dir.file("s.score"), "length 1\n");
  const auto plain = run(testsupport::program("sing"), {"--part", "1", "s.score", "out.wav"}, dir.path());
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.out, "Options --part and --write-score take a MusicXML or MIDI file\n");
  const auto unknown = run(testsupport::program("trackmake"), {"--part", "Alto", data("song.musicxml"), "x"},
                           dir.path());
  EXPECT_EQ(unknown.status, kBad);
  EXPECT_NE(unknown.out.find("no part is named or numbered 'Alto' (1 'Piano', 2 'Voice')"), std::string::npos)
      << unknown.out;
}

}  // namespace
}  // namespace scoreimport
