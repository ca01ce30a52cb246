#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "taps/tapverb/convolver.h"

namespace {

struct Rendered {
  std::vector<double> left, right;
};

Rendered convolve(const tapverb::TapSum& taps, const std::vector<std::int16_t>& input,
                  std::size_t fft_size) {
  tapverb::Convolver conv(taps, input.size(), fft_size);
  const std::size_t frames = input.size() + std::size_t(taps.longest);
  Rendered out;
  std::size_t read = 0;
  while (out.left.size() < frames) {
    const std::size_t want = std::min(conv.block(), input.size() - read);
    conv.step(input.data() + read, want);
    read += want;
    const std::size_t count = std::min(conv.block(), frames - out.left.size());
    out.left.insert(out.left.end(), conv.left(), conv.left() + count);
    out.right.insert(out.right.end(), conv.right(), conv.right() + count);
  }
  return out;
}

double direct(const std::vector<double>& h, const std::vector<std::int16_t>& x, std::size_t n) {
  double sum = 0;
  for (std::size_t d = 0; d < h.size() && d <= n; ++d) {
    if (n - d < x.size()) sum += double(x[n - d]) * h[d];
  }
  return sum;
}

TEST(Convolver, MatchesTheDirectSumForEveryBlockLayout) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  std::vector<std::int16_t> input(1500);
  for (auto& s : input) s = std::int16_t(sample(rng));

  tapverb::TapSum taps;
  tapverb::add_tap(taps, {'L', 0, 32767});
  tapverb::add_tap(taps, {'R', 17, -20000});
  tapverb::add_tap(taps, {'L', 300, 5000});
  tapverb::add_tap(taps, {'L', 300, 123});
  tapverb::add_tap(taps, {'R', 700, 32767});

  // 1024: blocks shorter than the response; 2048: several blocks; 4096: one
  // block holds the whole input; 0: the size the program would choose.
  for (std::size_t fft : {1024u, 2048u, 4096u, 0u}) {
    const Rendered out = convolve(taps, input, fft);
    ASSERT_EQ(out.left.size(), input.size() + 700);
    for (std::size_t n = 0; n < out.left.size(); ++n) {
      ASSERT_NEAR(out.left[n], direct(taps.left, input, n), 1e-7) << "fft " << fft << " frame " << n;
      ASSERT_NEAR(out.right[n], direct(taps.right, input, n), 1e-7) << "fft " << fft << " frame " << n;
    }
  }
}

TEST(Convolver, RestartGivesTheSameValuesAgain) {
  tapverb::TapSum taps;
  tapverb::add_tap(taps, {'L', 5, 1000});
  tapverb::add_tap(taps, {'R', 9, 2000});
  const std::vector<std::int16_t> input = {100, -200, 300, 32767, -32768, 7};
  tapverb::Convolver conv(taps, input.size(), 16);
  std::vector<double> first, second;
  for (std::vector<double>* run : {&first, &second}) {
    conv.restart();
    std::size_t read = 0;
    for (int step = 0; step < 4; ++step) {
      const std::size_t want = std::min(conv.block(), input.size() - read);
      conv.step(input.data() + read, want);
      read += want;
      run->insert(run->end(), conv.left(), conv.left() + conv.block());
      run->insert(run->end(), conv.right(), conv.right() + conv.block());
    }
  }
  EXPECT_EQ(first, second);
  EXPECT_NEAR(first[5], 100.0 * 1000.0 / 32767.0, 1e-9);
}

TEST(FftSize, IsAPowerOfTwoThatHoldsTheResponse) {
  struct Case {
    std::size_t response;
    std::uint64_t input;
  };
  for (const Case c : {Case{1, 0}, Case{1, 10}, Case{700, 1500}, Case{208959, 2646000},
                       Case{2097152, 1000}}) {
    const std::size_t n = tapverb::choose_fft_size(c.response, c.input);
    EXPECT_GE(n, c.response);
    EXPECT_EQ(n & (n - 1), 0u);
  }
}

}  // namespace

#include "taps/tapverb/render.h"
#include "tests/support/run.h"

namespace {

TEST(RenderMix, RecomputedMixWritesTheSameBitsAsTheHeldOne) {
  testsupport::TempDir dir;
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  std::string raw;
  for (int i = 0; i < 3000; ++i) {
    const auto s = std::uint16_t(sample(rng));
    raw.push_back(char(s & 0xff));
    raw.push_back(char(s >> 8));
  }
  testsupport::write_file(dir.path() / "in.raw", raw);
  tapverb::TapSum taps;
  tapverb::add_tap(taps, {'L', 0, 20000});
  tapverb::add_tap(taps, {'R', 400, -32767});
  tapverb::add_tap(taps, {'L', 999, 7000});

  std::vector<double> gains;
  for (const std::uint64_t limit : {tapverb::kHeldFrames, std::uint64_t(0)}) {
    files::InFile in = files::open_input(dir.file("in.raw"));
    files::OutFile out;
    ASSERT_TRUE(out.open(dir.file("out" + std::to_string(limit)), "wb"));
    tapverb::Convolver conv(taps, 3000, 1024);
    const tapverb::Rendered r =
        tapverb::render_mix(in.get(), 3000, 3999, conv, std::nullopt, out, limit);
    ASSERT_EQ(r.result, tapverb::PassResult::kDone);
    ASSERT_TRUE(out.close());
    gains.push_back(r.gain);
  }
  EXPECT_EQ(gains[0], gains[1]);
  const auto held = testsupport::read_bytes(dir.path() / ("out" + std::to_string(tapverb::kHeldFrames)));
  EXPECT_EQ(held.size(), 3999u * 4);
  EXPECT_EQ(held, testsupport::read_bytes(dir.path() / "out0"));
}

}  // namespace
