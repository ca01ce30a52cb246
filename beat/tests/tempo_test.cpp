#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "beat/beat_track.h"
#include "beat/tempo_table.h"
#include "common/files.h"
#include "tests/support/run.h"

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

// The values an integration hands on.
struct Collect : beat::TrackSink {
  std::vector<float> values;
  void put(const float* v, std::size_t count) override { values.insert(values.end(), v, v + count); }
};

std::vector<float> track_of(const beat::TempoTable& t, double srate) {
  Collect c;
  EXPECT_FALSE(beat::integrate_fast(t, srate, c));
  return c.values;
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
  for (const auto& c : cases) EXPECT_EQ(track_of(table_of(c.entries), 44100.0).size(), c.values);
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
    Collect ignored;
    const auto stall = beat::integrate_fast(t, 44100.0, ignored);
    ASSERT_TRUE(stall) << c.name;
    EXPECT_EQ(stall->segment, c.segment) << c.name;
    if (c.position >= 0) {
      EXPECT_EQ(stall->position, c.position) << c.name;
    }
    EXPECT_NE(beat::stall_message(*stall, t, "t.txt").find(c.says), std::string::npos)
        << beat::stall_message(*stall, t, "t.txt");
  }
}

// The plain integration's track and first stall.
struct Plain {
  std::vector<float> values;
  std::optional<beat::Stall> stall;
};
Plain plain_integration(const beat::TempoTable& t, double srate) {
  Plain p;
  Collect c;
  p.stall = beat::integrate_plain(t, srate, c);
  p.values = std::move(c.values);
  return p;
}

void expect_same_stall(const beat::Stall& s, const beat::Stall& plain, int round) {
  EXPECT_EQ(s.segment, plain.segment) << round;
  EXPECT_EQ(s.position, plain.position) << round;
  EXPECT_EQ(s.tempo, plain.tempo) << round;
  EXPECT_EQ(s.step, plain.step) << round;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

std::vector<float> written_track(const beat::TempoTable& t, double srate, const testsupport::TempDir& dir) {
  files::OutFile out;
  EXPECT_TRUE(out.open(dir.file("b.trk"), "wb"));
  EXPECT_FALSE(beat::write_beat_track(t, srate, out));
  EXPECT_TRUE(out.close());
  return testsupport::read_floats(dir.file("b.trk"));
}

// The integration of `t` held to the plain one: its values, its stall and,
// given a folder, the file written there. Answers the plain run.
Plain expect_as_plain(const beat::TempoTable& t, double srate, int round,
                      const testsupport::TempDir* dir = nullptr) {
  Plain plain = plain_integration(t, srate);
  Collect c;
  const auto stall = beat::integrate_fast(t, srate, c);
  const std::vector<float>& got = c.values;
  EXPECT_EQ(bool(stall), bool(plain.stall)) << round;
  if (stall && plain.stall) expect_same_stall(*stall, *plain.stall, round);
  EXPECT_TRUE(same_bits(got, plain.values)) << round;
  if (dir != nullptr && !plain.stall) {
    EXPECT_TRUE(same_bits(written_track(t, srate, *dir), plain.values)) << round;
  }
  return plain;
}

TEST(BeatTrack, SameBitsAsThePlainIntegrationOnRandomTempoFiles) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(0, 1);
  const double tempos[] = {0.5, 1, 1.5, 2, 2.25, 3.1, 120, -1, 0, 1e-9};
  // At 2^20 half the float spacing is 1/16 beat: rates of 16 times the
  // tempo, and a little either side, step right at it.
  int stalls = 0;
  for (int round = 0; round < 300; ++round) {
    const double srate = round % 3 == 0   ? 44100.0
                         : round % 3 == 1 ? 16 * tempos[rng() % 4] * (1 + (unit(rng) - 0.5) * 1e-6)
                                          : 50 + 500 * unit(rng);
    // Positions near 0, near 2^20 (where the float spacing is coarse),
    // and now and then equal or falling; tempos often held over segments.
    const double base = round % 4 == 0 ? 1048576.0 : round % 4 == 1 ? -20.0 : 0.0;
    beat::TempoTable t;
    double b = base + 10 * unit(rng);
    double tempo = tempos[rng() % 4];
    const int entries = 1 + int(rng() % 8);
    for (int e = 0; e < entries; ++e) {
      t.tbeat.push_back(b);
      t.tempo.push_back(tempo);
      t.line.push_back(e + 1);
      const unsigned move = rng() % 10;
      b += move == 0 ? 0.0 : move == 1 ? -3 * unit(rng) : 0.1 + 8 * unit(rng);
      if (rng() % 3 == 0) tempo = tempos[rng() % 10];
      if (rng() % 5 == 0) tempo = 0.2 + 5 * unit(rng);
    }
    if (expect_as_plain(t, srate, round).stall) ++stalls;
  }
  // Both outcomes must have been met for the comparison to mean anything.
  EXPECT_GT(stalls, 10);
  EXPECT_LT(stalls, 250);
}

// The spacing of floats at a positive float v of normal size.
double float_spacing(double v) {
  int e = 0;
  std::frexp(v, &e);
  return std::ldexp(1.0, e - 24);
}

// A tempo whose step at `srate` is exactly `step`, looked for among the
// doubles next to step * srate.
std::optional<double> tempo_for_step(double step, double srate) {
  double t = step * srate;
  for (int k = 0; k < 4; ++k) t = std::nextafter(t, 0.0);
  for (int k = 0; k < 9; ++k, t = std::nextafter(t, INFINITY)) {
    if (t / srate == step) return t;
  }
  return std::nullopt;
}

beat::TempoTable held_tempo(const std::vector<double>& positions, double tempo) {
  beat::TempoTable t;
  for (double b : positions) {
    t.tbeat.push_back(b);
    t.tempo.push_back(tempo);
    t.line.push_back(long(t.line.size()) + 1);
  }
  return t;
}

// Held tempos, where whole binades are emitted at once: starts at 0, below
// and among the smallest floats, at huge positions and below 0; steps of
// any size against the float spacing, right beside half of it and on exact
// ties (a step of (k + 1/2) spacings, whose rounding depends on the parity
// of the position); segment ends on a value of the track and just beside
// it. Both the values handed on and the file written are compared.
TEST(BeatTrack, HeldTemposMatchThePlainIntegration) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(0, 1);
  const double rates[] = {4, 44100, 48000, 96000, 1e-3, 1e9};
  const testsupport::TempDir dir;
  int ties = 0, stalls = 0, files_compared = 0;
  for (int round = 0; round < 600; ++round) {
    double srate = rates[round % 6];
    const unsigned start = rng() % 5;
    double b0 = start == 0   ? 0.0
                : start == 1 ? std::ldexp(1 + unit(rng), -150 + int(rng() % 50))
                : start == 2 ? 1000 * unit(rng)
                : start == 3 ? std::ldexp(1 + unit(rng), 40 + int(rng() % 86))
                             : -1.0;
    // The spacing of a binade at or a little above the start, so that ties
    // are met after a few binades have been crossed.
    const double ref = start == 0 || start == 4 ? std::ldexp(1.0, -int(rng() % 60)) : b0;
    const double u = float_spacing(ref) * std::ldexp(1.0, int(rng() % 3));
    const unsigned kind = rng() % 4;
    const double k = double(std::array<int, 6>{0, 1, 2, 7, 100, int(rng() % 5000)}[rng() % 6]);
    double step = kind == 0   ? (k + 0.5) * u
                  : kind == 1 ? std::nextafter((k + 0.5) * u, rng() % 2 ? INFINITY : 0.0)
                  : kind == 2 ? u * (0.5 + (unit(rng) - 0.5) * 1e-6)
                              : u * std::exp(std::log(0.6) + unit(rng) * std::log(5000 / 0.6));
    std::optional<double> tempo = tempo_for_step(step, srate);
    if (!tempo) {
      srate = 4;
      tempo = step * 4;
    }
    if (kind == 0) ++ties;
    step = *tempo / srate;

    const double values = 1 + double(rng() % 60000);
    if (start == 4) b0 = -0.5 * values * step;
    // The first segment ends on a value of a longer run, or on a double or
    // float beside it.
    const double far = b0 + values * step;
    const Plain run = plain_integration(held_tempo({b0, far}, *tempo), srate);
    double b1 = far;
    if (!run.stall && run.values.size() > 2) {
      const float v = run.values[1 + rng() % (run.values.size() - 2)];
      const unsigned beside = rng() % 5;
      b1 = beside == 0   ? double(v)
           : beside == 1 ? std::nextafter(double(v), -INFINITY)
           : beside == 2 ? std::nextafter(double(v), INFINITY)
           : beside == 3 ? double(std::nextafter(v, -INFINITY))
                         : double(std::nextafter(v, INFINITY));
    }
    const beat::TempoTable t = held_tempo({b0, b1, b1 + values * step}, *tempo);

    const Plain plain = expect_as_plain(t, srate, round, &dir);
    ++(plain.stall ? stalls : files_compared);
  }
  EXPECT_GT(ties, 100);
  EXPECT_GT(stalls, 20);
  EXPECT_GT(files_compared, 300);
}

TEST(BeatTrack, StridesCoverWhatTheyMay) {
  struct Case {
    const char* name;
    float x;
    double step, b1;
    std::size_t count;
    double delta;
  } cases[] = {
      // Every step of 2/44100 from 256 rounds to one spacing, 2^-15.
      {"up to the segment's end", 256, 2 / 44100.0, 260, 131072, 0x1p-15},
      // 1.75 + 0.25 would leave the binade [1, 2): 1.75 takes the plain step.
      {"up to the binade's top", 1, 0.25, 10, 3, 0.25},
      {"a tie between two spacings", 1, 1.5 * 0x1p-23, 2, 0, 0},
      {"a tie at half a spacing", 1, 0x1p-24, 2, 0, 0},
      // The step is rounded to the double spacing at 1 before the tie shows.
      {"a tie once added to 1", 1, std::nextafter(1.5 * 0x1p-23, 1.0), 2, 0, 0},
      {"a double spacing above a tie", 1, 1.5 * 0x1p-23 + 0x1p-52, 1.5, 2097152, 0x1p-22},
      {"a step below half a spacing", 1024, 2 / 44100.0, 1030, 0, 0},
      {"near the binade's top", 2 - 0x1p-23f, 0.7 * 0x1p-23, 3, 0, 0},
      {"zero", 0, 0.25, 1, 0, 0},
      {"below zero", -1, 0.25, 1, 0, 0},
      {"a subnormal float", 0x1p-140f, 0x1p-160, 1, 0, 0},
      {"a step below zero", 1, -0.25, 2, 0, 0},
  };
  for (const auto& c : cases) {
    const beat::Stride s = beat::stride(c.x, c.step, c.b1);
    EXPECT_EQ(s.count, c.count) << c.name;
    if (c.count > 0) {
      EXPECT_EQ(s.delta, c.delta) << c.name;
    }
  }
}

// Ramps, where the positions are guessed ahead and confirmed: random ramps
// at positions where the step spans many float spacings, a few, about one
// and about half of one (where guesses fail as the rounding flips), tempos
// falling to zero on the way (stalls), equal and falling positions, and
// segment ends on a value of the track or beside it. The stall found and
// the file written must be those of the plain integration.
TEST(BeatTrack, RampsMatchThePlainIntegration) {
  std::mt19937_64 rng(23);
  std::uniform_real_distribution<double> unit(0, 1);
  const double rates[] = {44100, 48000, 4, 1000, 96000};
  const double bases[] = {0, 1, 300, 700, 1000, 4000, 1048576, -50};
  const testsupport::TempDir dir;
  int stalls = 0, values = 0;
  for (int round = 0; round < 200; ++round) {
    const double srate = rates[round % 5];
    beat::TempoTable t;
    double b = bases[rng() % 8] + 20 * unit(rng);
    const int entries = 2 + int(rng() % 5);
    for (int e = 0; e < entries; ++e) {
      const unsigned kind = rng() % 12;
      const double tempo = kind == 0 ? 0.0 : kind == 1 ? -0.5 : 0.3 + 4 * unit(rng);
      t.tbeat.push_back(b);
      t.tempo.push_back(tempo);
      t.line.push_back(e + 1);
      const unsigned move = rng() % 10;
      b += move == 0 ? 0.0 : move == 1 ? -2 * unit(rng) : (srate < 2000 ? 20 : 1) * (0.05 + 2 * unit(rng));
    }
    // Now and then the end of a segment on a value of the track, or beside.
    const Plain first = plain_integration(t, srate);
    if (!first.stall && first.values.size() > 3 && rng() % 2) {
      const float v = first.values[1 + rng() % (first.values.size() - 3)];
      const unsigned beside = rng() % 3;
      const double end = beside == 0 ? double(v) : beside == 1 ? std::nextafter(double(v), -INFINITY)
                                                              : double(std::nextafter(v, INFINITY));
      for (std::size_t i = 1; i < t.tbeat.size(); ++i)
        if (t.tbeat[i - 1] <= v && v < t.tbeat[i]) t.tbeat[i] = end;
    }
    const Plain plain = expect_as_plain(t, srate, round, round % 8 == 0 ? &dir : nullptr);
    if (plain.stall) ++stalls;
    values += int(plain.values.size());
  }
  EXPECT_GT(stalls, 20);
  EXPECT_LT(stalls, 150);
  EXPECT_GT(values, 2000000);
}

// The guesses themselves: on a gentle ramp all of them hold; where the
// guessed step is wrong only the true position from which it starts does;
// none is kept at or beyond the segment's end.
TEST(BeatTrack, GuessesConfirmTheirTruePrefix) {
  float p[beat::kGuesses];
  float next = 0;
  const double b0 = 0, b1 = 300, t0 = 2, t1 = 2.5, srate = 44100;
  const float x = 100;
  const float second = beat::step(x, b0, b1, t0, t1, srate);
  const double delta = double(second) - double(x);
  EXPECT_EQ(beat::confirm_guesses(x, delta, b0, b1, t0, t1, srate, p, next), beat::kGuesses);
  float y = x;
  for (int j = 0; j < beat::kGuesses; ++j) {
    EXPECT_EQ(p[j], y) << j;
    y = beat::step(y, b0, b1, t0, t1, srate);
  }
  EXPECT_EQ(next, y);
  EXPECT_EQ(beat::confirm_guesses(x, 2 * delta, b0, b1, t0, t1, srate, p, next), 1);
  EXPECT_EQ(next, second);

  // With the tempo held, a segment that ends on the sixth position: five
  // are below its end, and the sixth follows them.
  float z[6] = {x};
  for (int j = 1; j < 6; ++j) z[j] = beat::step(z[j - 1], b0, 101, 2, 2, srate);
  const double held = double(z[1]) - double(x);
  EXPECT_EQ(beat::confirm_guesses(x, held, b0, double(z[5]), 2, 2, srate, p, next), 5);
  EXPECT_EQ(next, z[5]);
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
