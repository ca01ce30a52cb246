#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "beat/beat_track.h"
#include "beat/tempo_table.h"

namespace {

beat::TempoTable table_of(const std::vector<std::pair<double, double>>& entries) {
  beat::TempoTable t;
  long line = 0;
  for (const auto& [b, v] : entries) {
    t.tbeat.push_back(b);
    t.tempo.push_back(v);
    t.line.push_back(++line);
  }
  return t;
}

std::vector<float> track_of(const beat::TempoTable& t, double srate) {
  std::vector<float> values;
  EXPECT_FALSE(beat::integrate(t, srate, [&](float x) { values.push_back(x); }));
  return values;
}

TEST(BeatTrack, ValuesAtRateFour) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> entries;
    std::vector<float> values;
  } cases[] = {
      {"steady", {{0, 1}, {2, 1}}, {0, 0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f, 1.75f, 2}},
      {"rising tempo", {{0, 1}, {2, 3}}, {0, 0.25f, 0.5625f, 0.953125f, 1.44140625f, 2}},
      {"tempo step at an equal position",
       {{0, 1}, {2, 1}, {2, 3}, {3, 3}},
       {0, 0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f, 1.75f, 2, 2.75f, 3}},
      {"falling position jumps back",
       {{0, 1}, {2, 1}, {1, 1}, {2, 1}},
       {0, 0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f, 1.75f, 1, 1.25f, 1.5f, 1.75f, 2}},
      {"single entry", {{5, 1}}, {5}},
      // 0.7 rounds down to a float below 0.7, so the segment between the
      // equal entries writes that float once; its next step is not a number.
      {"equal positions above their float", {{0.7, 1}, {0.7, 1}}, {0.7f, 0.7f}},
  };
  for (const auto& c : cases) EXPECT_EQ(track_of(table_of(c.entries), 4.0), c.values) << c.name;
}

TEST(BeatTrack, ThirtyTwoBitAccumulationShowsInTheCount) {
  struct Case {
    std::vector<std::pair<double, double>> entries;
    std::uint64_t values;
  } cases[] = {{{{0, 2}, {4, 2}}, 88275}, {{{256, 2}, {260, 2}}, 131073}};
  for (const auto& c : cases) {
    const beat::DryRun r = beat::dry_run(table_of(c.entries), 44100.0);
    EXPECT_FALSE(r.stall);
    EXPECT_EQ(r.values, c.values);
  }
}

TEST(BeatTrack, SegmentsThatNeverEndAreFound) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> entries;
    std::size_t segment;
    float position;
    const char* says;
  } cases[] = {
      {"zero tempo", {{0, 0}, {1, 1}}, 0, 0, "zero or below at beat 0,"},
      {"negative tempo after an equal position", {{0, 1}, {1, 1}, {1, -1}, {2, 1}}, 2, 1,
       "line 3: the tempo falls to zero or below at beat 1,"},
      {"tempo falling to zero at the end", {{0, 1}, {2, 0}}, 0, -1, "no longer moves"},
      {"step below the float spacing", {{1000, 2}, {1030, 2}}, 0, 1024,
       "at beat 1024 a step of 4.53514739e-05 beats no longer moves"},
  };
  for (const auto& c : cases) {
    const beat::TempoTable t = table_of(c.entries);
    const beat::DryRun r = beat::dry_run(t, 44100.0);
    ASSERT_TRUE(r.stall) << c.name;
    EXPECT_EQ(r.stall->segment, c.segment) << c.name;
    if (c.position >= 0) {
      EXPECT_EQ(r.stall->position, c.position) << c.name;
    }
    EXPECT_NE(beat::stall_message(*r.stall, t, "t.txt").find(c.says), std::string::npos)
        << beat::stall_message(*r.stall, t, "t.txt");
  }
}

TEST(TempoLine, KindsOfLines) {
  using beat::LineKind;
  struct Case {
    std::string text;
    LineKind kind;
    double tbeat, tempo;
  } cases[] = {
      {"0 1\n", LineKind::Entry, 0, 1},
      {"  2.5\t-3e1 trailing text\n", LineKind::Entry, 2.5, -30},
      {std::string(500, ' ') + "7 8" + std::string(500, 'x') + "\n", LineKind::Entry, 7, 8},
      {"\n", LineKind::Skip, 0, 0},
      {" \t\r\n", LineKind::Skip, 0, 0},
      {"  # 1 2\n", LineKind::Skip, 0, 0},
      {"1\n", LineKind::NoNumbers, 0, 0},
      {"1,2\n", LineKind::NoNumbers, 0, 0},
      {"x 1 2\n", LineKind::NoNumbers, 0, 0},
      {"nan 1\n", LineKind::NotFinite, 0, 0},
      {"1 inf\n", LineKind::NotFinite, 0, 0},
  };
  for (const auto& c : cases) {
    const beat::ParsedLine p = beat::parse_tempo_line(c.text);
    EXPECT_EQ(p.kind, c.kind) << c.text;
    if (c.kind == LineKind::Entry) {
      EXPECT_EQ(p.tbeat, c.tbeat) << c.text;
      EXPECT_EQ(p.tempo, c.tempo) << c.text;
    }
  }
}

}  // namespace
