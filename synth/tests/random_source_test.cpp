/*
 * Pins the random stream: the first values a new instance gives, the independence of instances,
 * and the range 0 to 2147483647.
 */
#include "synth/random_source.h"

#include <gtest/gtest.h>

namespace {

TEST(RandomSource, FirstDrawsOfARun) {
  synth::RandomSource rs;
  const long expected[] = {2078917053, 143302914, 1027100827, 1953210302, 755253631, 2002600785};
  for (long e : expected) EXPECT_EQ(rs.random(), e);
}

TEST(RandomSource, InstancesShareNoState) {
  synth::RandomSource a, b;
  // Were state shared, these draws would move c's starting point away from b's.
  for (int i = 0; i < 100; ++i) a.random();
  synth::RandomSource c;
  for (int i = 0; i < 100; ++i) EXPECT_EQ(b.random(), c.random());
}

TEST(RandomSource, DrawsStayWithinThirtyOneBits) {
  synth::RandomSource rs;
  for (int i = 0; i < 100000; ++i) {
    const long v = rs.random();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 2147483647L);
  }
}

}  // namespace
