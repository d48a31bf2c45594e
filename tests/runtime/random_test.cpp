#include "player/runtime/random.h"

#include <gtest/gtest.h>

namespace {

RandomGenerator Seeded(uint32_t clock) {
  RandomGenerator g = {0, 0, 0};
  g.SeedWith(clock);
  return g;
}

TEST(Random, RegisterSteps) {
  RandomGenerator g = Seeded(2);
  EXPECT_EQ(g.mask, 0x48000000u);
  EXPECT_EQ(g.maximum, 0x7fffffffu);
  g.Next();
  EXPECT_EQ(g.state, 1u);
  g.Next();
  EXPECT_EQ(g.state, 0x48000000u);
  g.Next();
  EXPECT_EQ(g.state, 0x24000000u);
}

TEST(Random, ValuesAreNoiseOfTheState) {
  RandomGenerator g = Seeded(12345);
  for (int i = 0; i < 100; ++i) {
    int32_t v = g.Next();
    EXPECT_EQ(v, IntegerNoise(static_cast<int32_t>(g.state * 71u)) & 0x7fffffff);
    EXPECT_GE(v, 0);
  }
}

TEST(Random, SameClockSameSequence) {
  RandomGenerator a = Seeded(0x87654321), b = Seeded(0x07654321);  // the top bit is masked off
  EXPECT_EQ(a.state, 0x07654321u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(a.Next(), b.Next());
}

TEST(Random, IntegerNoise) {
  // From z = 1376312589 when x = 0.
  const uint32_t z = 1376312589u;
  const int32_t want = static_cast<int32_t>((z ^ (z << 13)) - static_cast<uint32_t>(static_cast<int32_t>(z) >> 21));
  EXPECT_EQ(IntegerNoise(0), want);
  EXPECT_EQ(IntegerNoise(0), IntegerNoise(0));
  EXPECT_NE(IntegerNoise(1), IntegerNoise(2));
  // Wrapping arithmetic at the extremes.
  EXPECT_EQ(IntegerNoise(INT32_MIN), IntegerNoise(INT32_MIN));
  EXPECT_EQ(IntegerNoise(-1), IntegerNoise(-1));
}

TEST(Random, BelowDoesNotDrawForEmptyRanges) {
  RandomGenerator g = Seeded(777);
  EXPECT_EQ(RandomBelow(0, &g), 0);
  EXPECT_EQ(RandomBelow(-5, &g), 0);
  EXPECT_EQ(g.state, 777u);
  RandomGenerator h = Seeded(777);
  for (int i = 0; i < 1000; ++i) {
    int32_t v = RandomBelow(10, &g);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 10);
    ASSERT_EQ(v, h.Next() % 10);
  }
  EXPECT_EQ(RandomBelow(1, &g), 0);
}

TEST(Random, UnseededGeneratorSeedsFromTheClock) {
  RandomGenerator g = {0, 0, 0};
  uint32_t before = ClockMillis31();
  g.Next();
  uint32_t after = ClockMillis31();
  ASSERT_LE(before, 0x7fffffffu);
  // The state is one register step from a clock value read in between
  // (a clock whose low 31 bits are 0 would leave it 0).
  bool found = g.state == 0;
  for (uint32_t t = before; !found && t <= after; ++t) {
    RandomGenerator r = Seeded(t);
    if (r.state == 0) continue;
    r.Next();
    found = r.state == g.state;
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(g.mask, 0x48000000u);
}

}  // namespace
