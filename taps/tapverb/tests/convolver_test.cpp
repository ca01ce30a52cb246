#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <new>
#include <random>
#include <vector>

#include "taps/tapverb/convolver.h"

namespace {

struct Rendered {
  std::vector<std::int64_t> left, right;
};

// Feeds the convolver one block of `input` from `read` on (fewer samples at
// its end) and adds that block's frames to `out`, up to `frames` in all.
void step(tapverb::Convolver& conv, const std::vector<std::int16_t>& input, std::size_t& read,
          std::size_t frames, Rendered& out) {
  const std::size_t want = std::min(conv.block(), input.size() - read);
  conv.steps(input.data() + read, want, 1);
  read += want;
  const std::size_t count = std::min(conv.block(), frames - out.left.size());
  out.left.insert(out.left.end(), conv.left(), conv.left() + count);
  out.right.insert(out.right.end(), conv.right(), conv.right() + count);
}

Rendered convolve(const taps::TapSum& taps, const std::vector<std::int16_t>& input,
                  tapverb::Layout layout) {
  parallel::Workers one(1);
  tapverb::Convolver conv(taps, layout, one);
  const std::size_t frames = input.size() + std::size_t(taps.longest);
  Rendered out;
  std::size_t read = 0;
  while (out.left.size() < frames) step(conv, input, read, frames, out);
  return out;
}

// Reference answer in integers: every sample, times h[d], is added d frames later. `frames` must
// be at least the input length plus the last delay whose gain is not 0, because the index i + d is
// not checked.
std::vector<std::int64_t> direct(const std::vector<std::int64_t>& h,
                                 const std::vector<std::int16_t>& x, std::size_t frames) {
  std::vector<std::int64_t> y(frames, 0);
  for (std::size_t d = 0; d < h.size(); ++d) {
    if (h[d] == 0) continue;
    for (std::size_t i = 0; i < x.size(); ++i) y[i + d] += h[d] * x[i];
  }
  return y;
}

// The expected sums are computed from the same samples, so the exactness checks do not depend on
// which values the seed draws.
std::vector<std::int16_t> noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  std::vector<std::int16_t> x(n);
  for (auto& s : x) s = std::int16_t(sample(rng));
  return x;
}

// Full scale in runs of `run` samples: the input that drives the largest
// sums through taps of one sign.
std::vector<std::int16_t> square(std::size_t n, std::size_t run) {
  std::vector<std::int16_t> x(n);
  // With a run of 3, samples 0 to 2 are 32767, samples 3 to 5 are -32768, and so on. `run` must
  // not be 0.
  for (std::size_t i = 0; i < n; ++i) x[i] = (i / run) % 2 == 0 ? std::int16_t(32767) : std::int16_t(-32768);
  return x;
}

taps::TapSum room_taps() {
  taps::TapSum taps;
  taps::add_tap(taps, {'L', 0, 32767});
  taps::add_tap(taps, {'R', 17, -20000});
  taps::add_tap(taps, {'L', 300, 5000});
  // Falls on the same delay as the tap before it, so the two must add up to 5123.
  taps::add_tap(taps, {'L', 300, 123});
  taps::add_tap(taps, {'R', 700, 32767});
  return taps;
}

// Gains of the largest size on every delay, of both signs, with coincident
// taps: the sums pass 2^53, so one convolution in doubles cannot be exact.
taps::TapSum loudest_taps() {
  taps::TapSum taps;
  for (std::int64_t d = 0; d < 600; ++d) {
    // The two ends of the 32-bit range. At most 686 gains (600 delays and 86 repeats) meet samples
    // of size 2^15, so a sum stays below 686 * 2^46, under 2^56, and the 64-bit reference cannot
    // overflow.
    const std::int64_t g = d % 3 == 0 ? -2147483648 : 2147483647;
    taps::add_tap(taps, {'L', d, g});
    // Mirrored in delay, so the two channels have different responses and a swap of them would
    // show.
    taps::add_tap(taps, {'R', 599 - d, g});
    if (d % 7 == 0) taps::add_tap(taps, {'L', d, g});
  }
  return taps;
}

TEST(Convolver, GivesTheExactSumsForEveryLayout) {
  struct Case {
    const char* name;
    taps::TapSum taps;
    std::vector<std::int16_t> input;
  };
  const Case cases[] = {
      {"room, noise", room_taps(), noise(1500, 7)},
      {"room, square", room_taps(), square(1500, 700)},
      {"loudest, noise", loudest_taps(), noise(1300, 9)},
      {"loudest, square", loudest_taps(), square(1300, 3)},
      {"loudest, full-scale runs", loudest_taps(), square(1300, 600)},
  };
  for (const Case& c : cases) {
    // The single-partition layouts below need a block and the whole response to fit in one FFT. A
    // block of 2048 - length + 1 makes block + length - 1 exactly 2048, the most that does not
    // wrap around: 1348 for a response of 701.
    const std::size_t length = c.taps.left.size();
    const std::size_t frames = c.input.size() + std::size_t(c.taps.longest);
    const std::vector<std::int64_t> left = direct(c.taps.left, c.input, frames);
    const std::vector<std::int64_t> right = direct(c.taps.right, c.input, frames);
    // Many short partitions, a few, one partition with long or short
    // blocks, and the layout the program would choose.
    const tapverb::Layout layouts[] = {
        tapverb::partitioned_layout(length, 64), tapverb::partitioned_layout(length, 256),
        {2048, 2048 - length + 1, 1}, {1024, 1024 - length + 1, 1},
        tapverb::choose_layout(length, c.input.size())};
    for (const tapverb::Layout& l : layouts) {
      const Rendered out = convolve(c.taps, c.input, l);
      EXPECT_EQ(out.left, left) << c.name << ", fft " << l.fft_size << " block " << l.block;
      EXPECT_EQ(out.right, right) << c.name << ", fft " << l.fft_size << " block " << l.block;
    }
  }
}

TEST(Convolver, CutsLoudGainsIntoDigitsUntilTheErrorBoundIsSmall) {
  parallel::Workers one(1);
  const tapverb::Convolver quiet(room_taps(), tapverb::partitioned_layout(701, 256), one);
  EXPECT_EQ(quiet.digits().count, 1);
  const tapverb::Convolver loud(loudest_taps(), tapverb::partitioned_layout(600, 256), one);
  EXPECT_GT(loud.digits().count, 1);
  for (const tapverb::Convolver* c : {&quiet, &loud}) {
    EXPECT_GT(c->error_bound(), 0.0);
    EXPECT_LE(c->error_bound(), tapverb::kErrorTarget);
  }
}

// Gains whose whole convolution is certain to be exact for quiet input but
// not for full-scale input.
taps::TapSum strong_taps() {
  taps::TapSum taps;
  for (std::int64_t d = 0; d < 600; d += 150) {
    // The left gains rise with the delay: 1000000, 2851750, 4703500 and 6555250 at 0, 150, 300 and
    // 450. The right channel ends at 599, so the response is 600 long.
    taps::add_tap(taps, {'L', d, 1000000 + 12345 * d});
    taps::add_tap(taps, {'R', 599 - d, -900001});
  }
  return taps;
}

std::vector<std::int16_t> concatenated(std::initializer_list<std::vector<std::int16_t>> parts) {
  std::vector<std::int16_t> x;
  for (const auto& p : parts) x.insert(x.end(), p.begin(), p.end());
  return x;
}

std::vector<std::int16_t> scaled_down(std::vector<std::int16_t> x, int divisor) {
  // Division truncates toward zero, so a divisor of 300 leaves no sample larger than 109 in size.
  for (auto& s : x) s = std::int16_t(s / divisor);
  return x;
}

TEST(Convolver, CutsTheGainsOnlyForLoudBlocksAndStaysExact) {
  const taps::TapSum taps = strong_taps();
  // Quiet, full-scale, silent for longer than any window, quiet again.
  const std::vector<std::int16_t> input =
      concatenated({scaled_down(noise(1500, 5), 300), noise(1500, 6),
                    std::vector<std::int16_t>(3000, 0), scaled_down(noise(1000, 8), 300)});
  const std::size_t length = taps.left.size();
  const std::size_t frames = input.size() + std::size_t(taps.longest);
  const std::vector<std::int64_t> left = direct(taps.left, input, frames);
  const std::vector<std::int64_t> right = direct(taps.right, input, frames);
  for (const tapverb::Layout& l :
       {tapverb::Layout{2048, 2048 - length + 1, 1}, tapverb::partitioned_layout(length, 128)}) {
    parallel::Workers one(1);
    tapverb::Convolver conv(taps, l, one);
    ASSERT_GT(conv.digits().count, 1);
    Rendered out;
    std::vector<int> counts;
    std::size_t read = 0;
    while (out.left.size() < frames) {
      step(conv, input, read, frames, out);
      counts.push_back(conv.used(0).count);
    }
    EXPECT_EQ(out.left, left) << "block " << l.block;
    EXPECT_EQ(out.right, right) << "block " << l.block;
    EXPECT_EQ(counts.front(), 1) << "block " << l.block;
    EXPECT_EQ(counts.back(), 1) << "block " << l.block;
    EXPECT_NE(std::find(counts.begin(), counts.end(), conv.digits().count), counts.end())
        << "block " << l.block;
  }
}

TEST(Digits, RebuildEveryGain) {
  // Both signs around the 8-bit and 16-bit edges, and the ends of the signed 48-bit range, the
  // most that 6 digits of 8 bits or 48 digits of 1 bit can rebuild.
  const std::vector<std::int64_t> h = {0, 1, -1, 255, -256, 32767, -32768, 70000,
                                       (std::int64_t(1) << 47) - 1, -(std::int64_t(1) << 47)};
  for (const tapverb::Digits d : {tapverb::Digits{}, tapverb::Digits{8, 6}, tapverb::Digits{13, 4},
                                  tapverb::Digits{1, 48}}) {
    for (const std::int64_t gain : h) {
      std::int64_t sum = 0;
      for (int j = 0; j < d.count; ++j) {
        const std::int64_t part = tapverb::digit(gain, d, j);
        // The limit on size holds for cut gains; a single digit carries the whole gain.
        if (d.count > 1) {
          EXPECT_LT(part < 0 ? -part : part, std::int64_t(1) << d.bits);
        }
        // A gain is the sum of digit j times 2^(bits * j): in 8-bit digits 70000 can be 112 + 17 *
        // 256 + 1 * 65536. Multiplying, not shifting the digit, keeps negative digits well
        // defined.
        sum += part * (std::int64_t(1) << (d.count > 1 ? d.bits * j : 0));
      }
      EXPECT_EQ(sum, gain) << d.bits << " bits";
    }
  }
}

TEST(Digits, AreAsFewAsTheNormAllows) {
  const std::vector<std::int64_t> h = {30000, -20000, 1000, 77};
  const std::vector<std::int64_t> none = {0};
  // The root of the summed squares of h is about 36069, under 40000, so the gains may stay whole;
  // a limit of 1000 forces a cut.
  EXPECT_EQ(tapverb::choose_digits(h, none, 40000).count, 1);
  const tapverb::Digits two = tapverb::choose_digits(h, none, 1000);
  EXPECT_EQ(two.count, 2);
  for (int j = 0; j < two.count; ++j) {
    double squares = 0;
    for (const std::int64_t gain : h) {
      const double v = double(tapverb::digit(gain, two, j));
      squares += v * v;
    }
    // The limit holds for each digit's values on their own, and is compared as squares to save the
    // root.
    EXPECT_LE(squares, 1000.0 * 1000.0);
  }
}

TEST(Layout, HoldsTheResponseWithoutWrapAround) {
  struct Case {
    std::size_t response;
    std::uint64_t input;
  };
  for (const Case c : {Case{1, 0}, Case{1, 10}, Case{701, 1500}, Case{208959, 2646000},
                       Case{2097152, 1000}}) {
    for (const int threads : {1, 2, 15}) {
      const tapverb::Layout l = tapverb::choose_layout(c.response, c.input, threads);
      // The expression is 0 only for a power of two or for 0, and the checks on the block below
      // rule out 0.
      EXPECT_EQ(l.fft_size & (l.fft_size - 1), 0u) << c.response;
      EXPECT_GE(l.block, 1u);
      if (l.parts == 1) {
        // A block through the whole response gives block + response - 1 values; any beyond the FFT
        // size would wrap onto the start.
        EXPECT_LE(l.block + c.response - 1, l.fft_size) << c.response;
      } else {
        EXPECT_EQ(2 * l.block, l.fft_size) << c.response;
        // The partitions together must reach the last gain: a response of 701 in blocks of 256
        // needs 3 of them, 768 in all.
        EXPECT_GE(l.parts * l.block, c.response) << c.response;
      }
    }
  }
}

TEST(Convolver, RestartGivesTheSameSumsAgain) {
  taps::TapSum taps;
  taps::add_tap(taps, {'L', 5, 1000});
  taps::add_tap(taps, {'R', 9, 2000});
  const std::vector<std::int16_t> input = {100, -200, 300, 32767, -32768, 7};
  parallel::Workers one(1);
  tapverb::Convolver conv(taps, tapverb::partitioned_layout(10, 8), one);
  std::vector<std::int64_t> first, second;
  for (std::vector<std::int64_t>* run : {&first, &second}) {
    conv.restart();
    std::size_t read = 0;
    for (int block = 0; block < 4; ++block) {
      const std::size_t want = std::min(conv.block(), input.size() - read);
      conv.steps(input.data() + read, want, 1);
      read += want;
      run->insert(run->end(), conv.left(), conv.left() + conv.block());
      run->insert(run->end(), conv.right(), conv.right() + conv.block());
    }
  }
  EXPECT_EQ(first, second);
  EXPECT_EQ(first[5], 100 * 1000);
}

}  // namespace

#include <chrono>
#include <future>
#include <memory>

#include "taps/tapverb/pass.h"
#include "tests/support/run.h"

namespace {

TEST(KeptSums, KeepEverySumTheLimitAllowsInTheFewestBytes) {
  struct Case {
    std::int64_t largest;
    int width;
  };
  for (const Case c : {Case{0, 1}, Case{127, 1}, Case{128, 2}, Case{std::int64_t(1) << 37, 5},
                       Case{std::int64_t(1) << 62, 8}}) {
    EXPECT_EQ(tapverb::sum_width(c.largest), c.width) << c.largest;
    const std::vector<std::int64_t> sums = {0,          c.largest, -c.largest, c.largest / 3,
                                            -c.largest / 7, -std::min<std::int64_t>(1, c.largest)};
    // All in memory, half of them in the file, all in the file.
    for (const std::uint64_t held : {std::uint64_t(6), std::uint64_t(3), std::uint64_t(0)}) {
      testsupport::TempDir dir;
      tapverb::KeptSums kept(6, held, c.largest, dir.path().string(), 4);
      ASSERT_TRUE(kept.push(sums.data(), 2));
      ASSERT_TRUE(kept.push(sums.data() + 2, 4));
      ASSERT_TRUE(kept.finish());
      std::vector<std::int64_t> back(6);
      std::vector<std::uint8_t> spilled;
      ASSERT_TRUE(kept.get(2, 4, back.data() + 2, spilled));
      ASSERT_TRUE(kept.get(0, 2, back.data(), spilled));
      EXPECT_EQ(back, sums) << c.largest << " held " << held;
      // The file has no name: nothing is left beside the output.
      EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
  }
}

// A second-order 20 Hz Butterworth high-pass at 44100 Hz: these are the
// coefficients' bits; another maths library or compiler must give the same.
TEST(HighPass, CoefficientsAndStepAreFixedToTheBit) {
  // The hexadecimal literals below are exact doubles, so equality means equal bits.
  const tapverb::HighPass h = tapverb::high_pass(44100);
  EXPECT_EQ(h.b0, 0x1.fef82acf4ed9cp-1);
  EXPECT_EQ(h.a1, -0x1.fef7e6d55b71p+0);
  EXPECT_EQ(h.a2, 0x1.fdf0dd928485p-1);
  // A copy that can change, because step() carries the filter's state from sample to sample.
  tapverb::HighPass step = h;
  double last = 0;
  for (int i = 0; i < 44100; ++i) last = step.step(1000.0);
  // One second of a constant: the DC is gone.
  EXPECT_EQ(last, -0x1.07afb36026433p-121);
}

TEST(HighPass, CornerFollowsTheRate) {
  // The gain at 1 kHz is 1 within 0.1 %, at 20 Hz 1/sqrt(2) within 1 %, at
  // every rate.
  for (const std::uint32_t rate : {8000u, 22050u, 44100u, 48000u, 96000u}) {
    for (const auto& [freq, gain] : {std::pair{1000.0, 1.0}, std::pair{20.0, 0.7071}}) {
      // A fresh filter for each tone, or the state left by one would add to the next.
      tapverb::HighPass h = tapverb::high_pass(rate);
      double peak = 0;
      const int n = int(rate) * 2;
      for (int i = 0; i < n; ++i) {
        const double y = h.step(std::sin(2 * 3.141592653589793 * freq * i / rate));
        // Only the second of the two seconds is measured, when the start-up transient has died
        // away.
        if (i > n / 2) peak = std::max(peak, std::fabs(y));
      }
      EXPECT_NEAR(peak, gain, gain * (freq < 100 ? 0.01 : 0.001)) << rate << " Hz, " << freq << " Hz";
    }
  }
}

// 30000 samples of noise as a headerless input.
void write_raw_noise(const testsupport::TempDir& dir) {
  std::string raw;
  for (const std::int16_t s : noise(30000, 3)) {
    raw.push_back(char(std::uint16_t(s) & 0xff));
    raw.push_back(char(std::uint16_t(s) >> 8));
  }
  testsupport::write_file(dir.path() / "in.raw", raw);
}

taps::TapSum three_taps() {
  taps::TapSum taps;
  taps::add_tap(taps, {'L', 0, 20000});
  taps::add_tap(taps, {'R', 400, -32767});
  taps::add_tap(taps, {'L', 999, 7000});
  return taps;
}

TEST(RenderMix, SameBitsHeldOrSpilledAndOnAnyNumberOfThreads) {
  testsupport::TempDir dir;
  write_raw_noise(dir);
  const taps::TapSum taps = three_taps();

  struct Case {
    std::uint64_t held;
    int threads;
    bool clean;
  };
  std::vector<std::uint8_t> first[2];
  double gains[2] = {0, 0};
  for (const Case c : {Case{tapverb::kHeldFrames, 1, true}, Case{0, 1, true}, Case{5000, 3, true},
                       Case{tapverb::kHeldFrames, 7, true}, Case{tapverb::kHeldFrames, 1, false},
                       Case{777, 4, false}}) {
    files::InFile in = files::open_input(dir.file("in.raw"));
    files::OutFile out;
    const std::string path = dir.file("out");
    parallel::Workers workers(c.threads);
    tapverb::Convolver conv(taps, tapverb::partitioned_layout(1000, 512), workers);
    tapverb::Mix mix{in.get(), 30000, 30999, 44100, std::nullopt, c.clean};
    mix.held_limit = c.held;
    mix.spill_folder = dir.path().string();
    tapverb::Render render(mix, conv, workers);
    const mixout::Output output{path, 4, 7};
    const tapverb::Faults faults{{8, "read"}, mixout::cannot_open(output), mixout::cannot_write(output)};
    const mixout::Applied r = render.run([&] { return out.open(path, "wb"); }, out, faults);
    ASSERT_TRUE(out.close());
    const auto bytes = testsupport::read_bytes(path);
    EXPECT_EQ(bytes.size(), 30999u * 4);
    std::vector<std::uint8_t>& expected = first[c.clean];
    if (expected.empty()) {
      expected = bytes;
      gains[c.clean] = r.gain;
    }
    EXPECT_EQ(bytes, expected) << "held " << c.held << ", " << c.threads << " threads";
    EXPECT_EQ(r.gain, gains[c.clean]);
  }
  EXPECT_NE(first[0], first[1]);
}

// A piece that throws inside a pass ends it with its exception, and soon:
// no other piece waits for it. The render runs on a thread of the test's
// own, which owns all it uses, so that a render that never ends fails the
// test instead of holding it.
TEST(RenderMix, APieceThatThrowsEndsThePassWithItsException) {
  struct Fixture {
    testsupport::TempDir dir;
    files::InFile in;
    parallel::Workers workers{4};
    std::unique_ptr<tapverb::Convolver> conv;
    std::unique_ptr<tapverb::Render> render;
    std::atomic<int> right_batches{0};
  };
  auto f = std::make_shared<Fixture>();
  write_raw_noise(f->dir);
  f->in = files::open_input(f->dir.file("in.raw"));
  f->conv = std::make_unique<tapverb::Convolver>(three_taps(), tapverb::partitioned_layout(1000, 512), f->workers);
  f->render = std::make_unique<tapverb::Render>(tapverb::Mix{f->in.get(), 30000, 30999, 44100, -6.0, true},
                                                *f->conv, f->workers);
  auto pass = std::make_unique<std::future<void>>(std::async(std::launch::async, [f] {
    f->render->convolve_all(
        [&f](int channel, const std::int64_t*, std::size_t) {
          // The right channel of the third batch.
          if (channel == 1 && f->right_batches.fetch_add(1) == 2) throw std::bad_alloc();
        },
        [](std::size_t) {}, program::Refusal(8, "read"));
  }));
  if (pass->wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    static_cast<void>(pass.release());  // its thread is stuck: leave it be
    FAIL() << "the pass did not end";
  }
  EXPECT_THROW(pass->get(), std::bad_alloc);
  EXPECT_EQ(f->right_batches.load(), 3);
}

}  // namespace
