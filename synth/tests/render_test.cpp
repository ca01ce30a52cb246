// The renderer against the plain per-sample reference: the same bits for
// every build, on any number of threads, whatever the chunk sizes and
// however wild the tracks.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/parallel.h"
#include "synth/plain_model.h"
#include "synth/renderer.h"
#include "tests/support/run.h"

namespace {

using namespace synth;
using plain::Tracks;

struct Range {
  float lo, hi;
};

// Tracks that change the way real ones do and the way no real one should:
// runs of constant values (the renderer skips repeated library calls
// there), random walks, jumps, and now and then a value outside any
// sensible range.
class ProjectMaker {
 public:
  explicit ProjectMaker(unsigned seed, bool wild) : rng_(seed), wild_(wild) {}

  Tracks make(std::size_t n) {
    Tracks t;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    t[kN] = track(n, {40, 90}, {-200, 400});
    t[kA] = track(n, {-50, 0}, {-120, 60});
    t[kFM] = track(n, {0, 300}, {-5000, 20000});
    t[kAM] = track(n, {0, 20}, {-100, 200});
    t[kZM] = track(n, {0, 2}, {-5, 5});
    t[kE] = track(n, {0, 1.5f}, {-2, 5}, wild_ ? nan : 0);
    t[kLF] = track(n, {0, 30}, {-3000, 30000});
    for (int k = 1; k <= 5; ++k) {
      // Radii of 1 or more let the resonators grow without bound; the
      // output would soon be all zeros and prove nothing.
      t[zr_index(k)] = track(n, {0.3f, 0.99999f}, {0.0f, 1.0f});
      t[zf_index(k)] = track(n, {0, 22050}, {-50000, 200000});
    }
    return t;
  }

  // Stretches longer than a chunk where tracks hold still, many of them on
  // the values that take the modulator out of a value (ZM 1, AM, FM and LF
  // zeros of either sign), between stretches that vary. With `odd`, AM and
  // E are infinite or NaN now and then, and the LF phase turns infinite
  // late in the project.
  Tracks make_still(std::size_t n, bool odd) {
    Tracks t;
    t[kN] = still(n, {40, 90}, 60);
    t[kA] = still(n, {-50, 0}, -20);
    t[kFM] = still(n, {0, 300}, 0);
    // Odd values in the other tracks would leave the filters or the pitch
    // phase not a number for good.
    t[kAM] = still(n, {0, 20}, 0, odd);
    t[kZM] = still(n, {0, 2}, 1);
    t[kE] = still(n, {0, 1.5f}, 0.5f, odd);
    t[kLF] = still(n, {0, 30}, 0);
    for (int k = 1; k <= 5; ++k) {
      t[zr_index(k)] = still(n, {0.3f, 0.99f}, 0.95f);
      t[zf_index(k)] = still(n, {0, 22050}, 500.0f * float(k));
    }
    if (odd) {
      // From an infinite LF on, v is not a number, and the values that
      // would not depend on a finite v must turn to NaN all the same.
      for (int track : {kFM, kAM, kZM}) std::fill(t[track].end() - n / 5, t[track].end(), track == kZM);
      t[kLF][n - n / 10] = std::numeric_limits<float>::infinity();
    }
    return t;
  }

 private:
  // A value of `odd` (if not 0) turns up now and then in a wild project.
  std::vector<float> track(std::size_t n, Range sane, Range wild, float odd = 0) {
    std::vector<float> v(n);
    std::uniform_real_distribution<float> unit(0, 1);
    std::size_t at = 0;
    float x = sane.lo + (sane.hi - sane.lo) * unit(rng_);
    while (at < n) {
      const std::size_t len = std::min<std::size_t>(n - at, 1 + rng_() % 4000);
      const unsigned kind = rng_() % 4;
      const Range r = wild_ && rng_() % 3 == 0 ? wild : sane;
      if (kind == 1) x = r.lo + (r.hi - r.lo) * unit(rng_);
      const float stride = (r.hi - r.lo) * 1e-4f * unit(rng_);
      for (std::size_t i = 0; i < len; ++i, ++at) {
        if (kind >= 2) x = std::clamp(x + stride * (2 * unit(rng_) - 1), r.lo, r.hi);
        v[at] = x;
      }
      if (odd != 0 && rng_() % 8 == 0) v[at - 1] = odd;
    }
    return v;
  }

  std::vector<float> still(std::size_t n, Range sane, float rest, bool odd = false) {
    std::vector<float> v(n);
    std::uniform_real_distribution<float> unit(0, 1);
    for (std::size_t at = 0; at < n;) {
      const std::size_t len = std::min<std::size_t>(n - at, 1 + rng_() % 70000);
      const unsigned kind = rng_() % 5;
      // A zero of the other sign takes v out just as well; a value just
      // beside `rest` must not.
      const float beside = rest != 0 ? std::nextafter(rest, 2 * rest) : 1e-3f;
      const float held = kind == 0   ? rest
                         : kind == 1 ? (rest == 0 ? -0.0f : rest)
                         : kind == 2 ? beside
                                     : sane.lo + (sane.hi - sane.lo) * unit(rng_);
      const float stride = (sane.hi - sane.lo) * 1e-4f;
      float x = held;
      for (std::size_t i = 0; i < len; ++i, ++at) {
        if (kind == 4) x = std::clamp(x + stride * (2 * unit(rng_) - 1), sane.lo, sane.hi);
        v[at] = x;
      }
      if (odd && rng_() % 4 == 0) {
        const float odd_values[] = {std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(), -held};
        std::fill_n(v.begin() + std::ptrdiff_t(at - len), std::min<std::size_t>(len, 1 + rng_() % 3),
                    odd_values[rng_() % 3]);
      }
    }
    return v;
  }

  std::mt19937 rng_;
  bool wild_;
};

// The renderer fed in chunks of random sizes, flushed now and then as the
// program does at the end of a pass.
std::vector<std::int16_t> render_fast(const Variant& variant, const Tracks& tracks, double srate,
                                      double gain, int threads, unsigned seed) {
  std::mt19937 rng(seed);
  const std::size_t n = tracks[kN].size();
  parallel::Workers workers(threads);
  Renderer renderer(variant, srate, gain, workers);
  std::vector<std::int16_t> out;
  std::vector<std::int16_t> buffer(Renderer::kHeldBack);
  const auto take = [&](int got) { out.insert(out.end(), buffer.begin(), buffer.begin() + got); };
  for (std::size_t at = 0; at < n;) {
    const int most = int(std::min<std::size_t>(kChunk, n - at));
    const int count = rng() % 2 ? most : 1 + int(rng() % unsigned(most));
    TrackChunk chunk;
    for (int t = 0; t < kTrackCount; ++t) chunk[t] = tracks[t].data() + at;
    // Half the chunks come with their stillness found beforehand, as the
    // program's readers find it.
    Stillness still;
    for (int t = 0; t < kTrackCount; ++t) still[t] = still_track(chunk[t], count);
    take(renderer.push(chunk, count, buffer.data(), rng() % 2 ? &still : nullptr));
    if (rng() % 5 == 0) take(renderer.flush(buffer.data()));
    at += std::size_t(count);
  }
  take(renderer.flush(buffer.data()));
  return out;
}

const Variant* const kVariants[] = {&kLarynth, &kLarynthFine, &kLarynthAir};

std::size_t differences(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
  std::size_t d = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) d += a[i] != b[i];
  return d;
}

TEST(Renderer, MatchesThePlainLoopOnRandomProjects) {
  struct Case {
    unsigned seed;
    bool wild;
    double srate, gain;
  };
  const Case cases[] = {{1, false, 44100, 1}, {2, true, 44100, 1}, {3, false, 22050.7, 3.5},
                        {4, true, 8000, 0.25}};
  for (const Case& c : cases) {
    const Tracks tracks = ProjectMaker(c.seed, c.wild).make(90000);
    for (const Variant* variant : kVariants) {
      const auto expected = plain::render(*variant, tracks, c.srate, c.gain);
      ASSERT_EQ(expected.size(), 90000u);
      // Silence would match whatever the renderer did.
      EXPECT_GT(std::count_if(expected.begin(), expected.end(), [](std::int16_t s) { return s != 0; }),
                30000) << "seed " << c.seed << ", " << variant->banner;
      for (int threads : {1, 2, 7}) {
        const auto got = render_fast(*variant, tracks, c.srate, c.gain, threads, c.seed + threads);
        EXPECT_EQ(differences(got, expected), 0u)
            << "seed " << c.seed << ", " << variant->banner << threads << " threads";
      }
    }
  }
}

TEST(Renderer, MatchesThePlainLoopWhereTracksHoldStill) {
  // Long runs of constant tracks, exact ones and zeros among them: the
  // renderer computes such values once per chunk and drops the modulator
  // where it cannot change them.
  for (unsigned seed : {21u, 22u, 23u, 24u}) {
    const bool odd = seed % 2 == 0;
    const Tracks tracks = ProjectMaker(seed, false).make_still(200000, odd);
    for (const Variant* variant : kVariants) {
      const auto expected = plain::render(*variant, tracks, 44100, 1);
      EXPECT_GT(std::count_if(expected.begin(), expected.end(), [](std::int16_t s) { return s != 0; }),
                50000) << "seed " << seed << ", " << variant->banner;
      for (int threads : {1, 2, 5}) {
        const auto got = render_fast(*variant, tracks, 44100, 1, threads, seed * 7 + threads);
        EXPECT_EQ(differences(got, expected), 0u)
            << "seed " << seed << ", " << variant->banner << threads << " threads";
      }
    }
  }
}

TEST(Renderer, ProgramMatchesThePlainLoopAcrossPasses) {
  // A bit more than one pass of a wild project through the program itself,
  // on all cores.
  constexpr std::size_t n = kBlock + 40000;
  const Tracks tracks = ProjectMaker(11, true).make(n);
  testsupport::TempDir dir;
  for (int t = 0; t < kTrackCount; ++t)
    testsupport::write_floats(dir.file("p." + track_extensions()[t]), tracks[t]);
  for (const char* program : {"larynth", "larynth_air"}) {
    const Variant& variant = std::string(program) == "larynth" ? kLarynth : kLarynthAir;
    const auto r = testsupport::run(testsupport::program(program), {"p", "-6"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const auto written = testsupport::read_samples(dir.file("p.WAV"));
    const auto expected = plain::render(variant, tracks, 44100.0, std::pow(10.0, -6.0 / 20));
    EXPECT_EQ(differences(written, expected), 0u) << program;
  }
}

TEST(Cut, EverySampleOnceWhateverTheThreads) {
  for (int threads : {1, 3, 16}) {
    parallel::Workers workers(threads);
    for (int count : {0, 1, 255, 256, 5000, 65537}) {
      for (int grain : {1, 256, 1000}) {
        std::vector<int> hits(std::size_t(count), 0);
        const Cut cut{count, grain};
        workers.parallel_for(cut.pieces(), [&](int piece) {
          for (int i = cut.begin(piece); i < cut.end(piece); ++i) ++hits[std::size_t(i)];
        });
        EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), count) << threads << " " << count;
      }
    }
  }
}

TEST(Cut, NoPieceRunsTwiceWhenLoopsFollowClosely) {
  // Loops of few pieces and of many in turn, with no gap between them, as
  // the renderer runs them: a thread still busy with the end of one loop
  // must not take a piece of the next under the old count.
  parallel::Workers workers(8);
  std::vector<std::atomic<int>> hits(300);
  for (int task = 0; task < 3000; ++task) {
    const int pieces = task % 2 ? 1 + task % 300 : 1 + task % 3;
    for (int p = 0; p < pieces; ++p) hits[std::size_t(p)] = 0;
    workers.parallel_for(pieces, [&](int piece) { ++hits[std::size_t(piece)]; });
    for (int p = 0; p < pieces; ++p) ASSERT_EQ(hits[std::size_t(p)], 1) << task << " " << p;
  }
}

}  // namespace

TEST(ChunkPlan, EveryPieceOnceInTheOrderOfItsKinds) {
  using Kind = ChunkPlan::Kind;
  for (const bool early : {false, true})
    for (const int extras : {0, 17})
      for (const int coefficients : {0, 1, 256, 257, kChunk})
        for (const int before : {0, 1, 2048, 2049, kChunk}) {
          const ChunkPlan plan = plan_chunk(early, extras, coefficients, before);
          const int expected[4] = {early ? 1 : 0, extras, (coefficients + 255) / 256,
                                   (before + 2047) / 2048};
          ASSERT_EQ(plan.pieces(), expected[0] + expected[1] + expected[2] + expected[3]);
          int seen[4] = {0, 0, 0, 0};
          int last_kind = 0;
          std::vector<int> samples(std::size_t(coefficients), 0), pulses(std::size_t(before), 0);
          for (int p = 0; p < plan.pieces(); ++p) {
            const ChunkPlan::Piece piece = plan.piece(p);
            const int kind = int(piece.kind);
            ASSERT_GE(kind, last_kind) << p;
            ASSERT_EQ(piece.index, seen[kind]) << p;
            last_kind = kind;
            ++seen[kind];
            if (piece.kind == Kind::kCoefficients)
              for (int i = plan.coefficients.begin(piece.index); i < plan.coefficients.end(piece.index); ++i)
                ++samples[std::size_t(i)];
            if (piece.kind == Kind::kExcitation)
              for (int i = plan.excitation.begin(piece.index); i < plan.excitation.end(piece.index); ++i)
                ++pulses[std::size_t(i)];
          }
          for (int k = 0; k < 4; ++k) EXPECT_EQ(seen[k], expected[k]) << k;
          EXPECT_EQ(std::count(samples.begin(), samples.end(), 1), coefficients);
          EXPECT_EQ(std::count(pulses.begin(), pulses.end(), 1), before);
        }
}
