// The filter stage against the six filters run one sample at a time:
// chunks short enough that the skew's start and end overlap, and long ones,
// with the states carried from chunk to chunk, pairs and scales held or
// varying, and inputs and coefficients now and then infinite, not a number
// or huge.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "common/samples.h"
#include "synth/stages.h"

namespace {

using namespace synth;

constexpr double kRate = 44100.0;

std::int16_t one_sample(FilterStates& z, const std::array<Pair, 5>& pairs, Pair radiation,
                        double scale, double x) {
  double y = zero(z[0], radiation, x);
  for (int k = 1; k <= 5; ++k) y = pole(z[k], pairs[k - 1], y);
  return samples::wrap(y * scale);
}

// The same bits, or both not a number: a NaN's payload may depend on the
// order of an instruction's operands, and every NaN ends as the sample 0.
bool same_state(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}

class Inputs {
 public:
  explicit Inputs(unsigned seed) : rng_(seed) {}

  double excitation() { return odd(std::uniform_real_distribution<double>(-1, 1)(rng_), 5000); }

  Pair resonator(int k) {
    std::uniform_real_distribution<double> unit(0, 1);
    const Pair c = pair(0.5 + 0.45 * unit(rng_), 300.0 * k + 4000 * unit(rng_), kRate);
    return {odd(c.p, 50000), odd(c.q, 50000)};
  }

  double scale() {
    return odd(32767.0 * std::uniform_real_distribution<double>(0.5, 2)(rng_), 5000);
  }

 private:
  // Once in about `every` values, one that no sane project gives.
  double odd(double sane, int every) {
    const double inf = std::numeric_limits<double>::infinity();
    const double wild[] = {inf, -inf, std::numeric_limits<double>::quiet_NaN(), 1e300, -1e-300};
    if (std::uniform_int_distribution<int>(1, every)(rng_) != 1) return sane;
    return wild[std::uniform_int_distribution<int>(0, 4)(rng_)];
  }

  std::mt19937 rng_;
};

TEST(FilterStage, MatchesTheFiltersRunOneSampleAtATime) {
  const Pair radiation = radiation_pair(kRate);
  const int counts[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 40, 1000};
  for (const bool pairs_vary : {false, true})
    for (const bool scale_vary : {false, true}) {
      Inputs inputs(pairs_vary * 2 + scale_vary + 1);
      FilterStates states{}, expected{};
      int samples = 0, sounding = 0;
      for (int round = 0; round < 20; ++round)
        for (const int n : counts) {
          Chunk chunk(n);
          chunk.count = n;
          chunk.varies.pairs = pairs_vary;
          chunk.varies.scale = scale_vary;
          for (int k = 1; k <= 5; ++k) chunk.once.pairs[k - 1] = inputs.resonator(k);
          chunk.once.scale = inputs.scale();
          for (int i = 0; i < n; ++i) {
            chunk.x[i] = inputs.excitation();
            if (pairs_vary)
              for (int k = 1; k <= 5; ++k) chunk.pairs[i][k - 1] = inputs.resonator(k);
            if (scale_vary) chunk.scale[i] = inputs.scale();
          }

          samples += n;
          std::vector<std::int16_t> out(std::size_t(n), 0x5a5a);
          filters(chunk, states, radiation, out.data());
          for (int i = 0; i < n; ++i) {
            const std::array<Pair, 5> pairs = {chunk.pair_at(i, 1), chunk.pair_at(i, 2),
                                               chunk.pair_at(i, 3), chunk.pair_at(i, 4),
                                               chunk.pair_at(i, 5)};
            const std::int16_t want =
                one_sample(expected, pairs, radiation, chunk.scale_at(i), chunk.x[i]);
            sounding += want != 0;
            ASSERT_EQ(out[std::size_t(i)], want)
                << "pairs vary " << pairs_vary << ", scale varies " << scale_vary << ", round "
                << round << ", chunk of " << n << ", sample " << i;
          }
          for (int f = 0; f < 6; ++f) {
            ASSERT_TRUE(same_state(states[f].s1, expected[f].s1)) << "filter " << f;
            ASSERT_TRUE(same_state(states[f].s2, expected[f].s2)) << "filter " << f;
          }
          // A state that is not a number stays so, and would leave nothing
          // but zeros to compare.
          bool finite = true;
          for (const FilterState& f : expected) finite = finite && std::isfinite(f.s1 + f.s2);
          if (!finite) states = expected = FilterStates{};
        }
      EXPECT_GT(sounding, samples / 2);
    }
}

}  // namespace
