#include "taps/tapverb/room.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/wav_header.h"
#include "tests/support/run.h"

namespace {

using testsupport::TempDir;
constexpr double kRate = 44100.0;
constexpr double kPi = 3.141592653589793;

// ---- Listening: the room's impulse response, measured --------------------

struct Response {
  std::vector<double> left, right;
};

// The room of the shipped example for a source at `distance`, `direction`,
// `level` (echomap) with tailmap's tail, rendered from a full-scale click
// at 0 dB: each output sample is the room's gain at that delay.
Response room_response(const TempDir& dir, const std::vector<std::string>& options, const std::string& distance,
                       const std::string& direction, const std::string& level) {
  const std::string echomap = testsupport::program("echomap"), tailmap = testsupport::program("tailmap");
  EXPECT_EQ(testsupport::run(echomap, {"early.txt", distance, direction, level}, dir.path()).status, 0);
  EXPECT_EQ(testsupport::run(tailmap, {"tail.txt"}, dir.path()).status, 0);
  const wav::Header h = wav::mono_header(2, kRate);
  testsupport::write_file(dir.path() / "click.wav", std::string(h.begin(), h.end()) + "\xff\x7f");
  std::vector<std::string> args = options;
  args.insert(args.end(), {"-g", "0", "click.wav", "out.wav", "early.txt", "tail.txt"});
  const auto r = testsupport::run(testsupport::program("tapverb"), args, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  const std::vector<std::int16_t> out = testsupport::read_samples(dir.path() / "out.wav");
  Response ir;
  for (std::size_t n = 0; 2 * n + 1 < out.size(); ++n) {
    ir.left.push_back(out[2 * n]);
    ir.right.push_back(out[2 * n + 1]);
  }
  return ir;
}

std::size_t first_sound(const Response& ir) {
  std::size_t n = 0;
  while (n < ir.left.size() && ir.left[n] == 0 && ir.right[n] == 0) ++n;
  return n;
}

// Clarity: the energy of both ears in the first 80 ms from the direct sound
// over the energy after, in dB.
double c80_db(const Response& ir) {
  const std::size_t start = first_sound(ir), edge = start + std::size_t(0.080 * kRate);
  double early = 0, late = 0;
  for (std::size_t n = start; n < ir.left.size(); ++n) {
    (n < edge ? early : late) += ir.left[n] * ir.left[n] + ir.right[n] * ir.right[n];
  }
  return 10.0 * std::log10(early / late);
}

// One octave around `centre`: a two-pole band-pass (Q of an octave, 0 dB at
// the centre) run twice.
std::vector<double> octave(std::vector<double> x, double centre) {
  const double w = 2.0 * kPi * centre / kRate, alpha = std::sin(w) / (2.0 * std::sqrt(2.0));
  const double a0 = 1.0 + alpha, b0 = alpha / a0, a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
  for (int pass = 0; pass < 2; ++pass) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : x) {
      const double y = b0 * (v - x2) - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = v;
      y2 = y1;
      y1 = y;
      v = y;
    }
  }
  return x;
}

// The reverberation time in the octave around `centre`: the energy decay
// curve (the energy still to come, both ears, from the direct sound on)
// from -5 to -25 dB, its slope taken to 60 dB.
double reverberation_seconds(const Response& ir, double centre) {
  const std::vector<double> l = octave(ir.left, centre), r = octave(ir.right, centre);
  const std::size_t start = first_sound(ir);
  std::vector<double> remaining(l.size() + 1, 0.0);
  for (std::size_t n = l.size(); n-- > start;) remaining[n] = remaining[n + 1] + l[n] * l[n] + r[n] * r[n];
  const auto reach = [&](double db) {
    std::size_t n = start;
    while (n < l.size() && 10.0 * std::log10(remaining[n] / remaining[start]) > db) ++n;
    return double(n);
  };
  return 3.0 * (reach(-25.0) - reach(-5.0)) / kRate;
}

// The rooms of a near and a far source (the example's lead 3 m away half
// left, and a source 8 m away to the right, its direct sound 3 dB down, the
// wall beside it reflecting ahead of it): clear as a small hall by default,
// their highs dying sooner than their lows; the lists as written give a cave.
// The figures are exact sums of the lists, measured with margins for the
// analysis (octave filters of a few poles, a decay read from -5 to -25 dB).
TEST(Room, ClarityAndDampingOfTheExamplesRooms) {
  struct Case {
    std::vector<std::string> options;
    std::string distance, direction, level;  // the source, as echomap takes it
    double c80_least, c80_most;              // dB, the whole band
    double c80_500_least, c80_500_most;      // dB, the octave at 500 Hz
    double ratio_least, ratio_most;          // reverberation time at 4 kHz over 500 Hz
  };
  const Case cases[] = {
      {{}, "3", "0.5", "0", -2, 10, -2, 5, 0.5, 0.67},
      {{}, "8", "-0.7", "-3", -2, 10, -2, 5, 0.5, 0.67},
      {{"--tail", "0"}, "3", "0.5", "0", -8, -3, -12.5, -9.5, 0.5, 0.8},
      {{"--tail", "-30"}, "3", "0.5", "0", 15, 30, 12, 20, 0.2, 0.5},
      {{"--plain-room"}, "3", "0.5", "0", -12, -10, -12.5, -10, 0.95, 1.05},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const Response ir = room_response(dir, c.options, c.distance, c.direction, c.level);
    SCOPED_TRACE((c.options.empty() ? std::string("defaults") : c.options.front()) + ", source " + c.distance +
                 " m, " + c.direction + " rad");
    const double c80 = c80_db(ir), c80_500 = c80_db({octave(ir.left, 500.0), octave(ir.right, 500.0)});
    EXPECT_GE(c80, c.c80_least);
    EXPECT_LE(c80, c.c80_most);
    EXPECT_GE(c80_500, c.c80_500_least);
    EXPECT_LE(c80_500, c.c80_500_most);
    const double ratio = reverberation_seconds(ir, 4000.0) / reverberation_seconds(ir, 500.0);
    EXPECT_GE(ratio, c.ratio_least);
    EXPECT_LE(ratio, c.ratio_most);
  }
}

// A list whose first tap on a channel is not clearly its loudest is named
// on standard error, and the output is the same.
TEST(Room, WarnsWhereTheDirectSoundDoesNotStandOut) {
  struct Case {
    std::string early;
    std::string warning;
  };
  const Case cases[] = {
      {"L 649 32767\nR 668 10249\nL 1139 10631\nEND\n", ""},
      {"R 1012 32767\nR 1038 22083\nL 1049 3628\nEND\n",
       "Warning: tap list 'early.txt': on the right, the tap at sample 1038 (gain 22083) is within 6 dB and 5 ms of "
       "the first (sample 1012, gain 32767): the direct sound does not stand out of the room\n"},
      // A far source's reflection 5 dB down, 14 ms late: the room's own.
      {"L 1038 32767\nR 1038 32767\nL 1661 18062\nR 1661 18062\nEND\n", ""},
      {"R 1038 31640\nL 1057 10113\nR 1212 32767\nEND\n",
       "Warning: tap list 'early.txt': on the right, the tap at sample 1212 (gain 32767) is as loud as or louder "
       "than the first (sample 1038, gain 31640): the direct sound does not stand out of the room\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const wav::Header h = wav::mono_header(2, kRate);
    testsupport::write_file(dir.path() / "click.wav", std::string(h.begin(), h.end()) + "\xff\x7f");
    testsupport::write_file(dir.path() / "early.txt", c.early);
    testsupport::write_file(dir.path() / "tail.txt", "L 2000 1000\nR 2100 1000\nEND\n");
    const std::string command = testsupport::program("tapverb") + " -g 0 click.wav out.wav early.txt tail.txt 2>&1 >/dev/null";
    const auto r = testsupport::run("/bin/sh", {"-c", command}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.warning);
  }
}

// ---- The shaping, unit by unit ----------------------------------------------

TEST(Room, ExpMinusIsTheExponential) {
  for (const double x : {0.0, 1e-6, 3.5e-5, 0.01, 0.5, 3.0, 20.0}) {
    EXPECT_NEAR(tapverb::exp_minus(x), std::exp(-x), 1e-14 * std::exp(-x)) << x;
  }
  EXPECT_NEAR(std::pow(tapverb::decay_per_sample(2.0, 44100), 2.0 * 44100), 1e-3, 1e-12);
}

// Up to the direct sound nothing is damped: the response passes whole, at
// its level. After it a tap's sound keeps its lows and loses its highs.
TEST(Room, ShapingDampsOnlyAfterTheDirectSound) {
  const tapverb::Damping d = tapverb::damping(44100);
  std::vector<std::int64_t> h(40000, 0);
  h[10] = 20000;
  h[300] = -7000;
  std::vector<std::int64_t> out(h.size(), 5);
  tapverb::add_shaped_tail(h, 1.0, 1000, d, out);
  for (std::size_t n = 0; n < h.size(); ++n) ASSERT_EQ(out[n], h[n] + 5) << n;

  std::vector<std::int64_t> late(44100 + 4096, 0);
  late[44100] = 30000;
  std::vector<std::int64_t> shaped(late.size(), 0);
  tapverb::add_shaped_tail(late, 0.5, 0, d, shaped);
  double dc = 0, nyquist = 0;
  for (std::size_t n = 44100; n < shaped.size(); ++n) {
    dc += double(shaped[n]);
    nyquist += (n % 2 == 0 ? 1.0 : -1.0) * double(shaped[n]);
  }
  EXPECT_NEAR(dc, 15000, 15);  // the lows keep the tap's gain
  // A second on, the top band has lost 60 dB over kTopDecaySeconds.
  EXPECT_NEAR(std::abs(nyquist), 15000 * std::pow(10.0, -60.0 / tapverb::kTopDecaySeconds / 20.0), 15);
}

}  // namespace
