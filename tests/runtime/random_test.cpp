#include "player/runtime/random.h"

#include <gtest/gtest.h>

#include "tests/support/temp_device_root.h"
#include "tests/support/test_clock.h"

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
  TempDeviceRoot root;
  ASSERT_TRUE(root.ok());
  TestClock clock(root, 0x80000006);
  EXPECT_EQ(ClockMillis31(), 6u);
  RandomGenerator a = {0, 0, 0}, b = {0, 0, 0};
  int32_t first = a.Next();
  EXPECT_EQ(a.state, 3u);  // seeded with 6 (top bit masked), one step
  EXPECT_EQ(a.mask, 0x48000000u);
  EXPECT_EQ(a.maximum, 0x7fffffffu);
  clock.Advance(1000);
  a.Next();  // seeded generators never look at the clock again
  EXPECT_EQ(a.state, 0x48000001u);
  clock.Set(6);
  EXPECT_EQ(b.Next(), first);  // same clock, same sequence
  // A clock whose low 31 bits are 0 leaves the state 0; the next draw seeds
  // again.
  RandomGenerator c = {0, 0, 0};
  clock.Set(0x80000000);
  c.Next();
  EXPECT_EQ(c.state, 0u);
  clock.Set(2);
  c.Next();
  EXPECT_EQ(c.state, 1u);
}

}  // namespace
