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

// The reference values in this file come from a short Python transcription
// of the generator's definition (shift register with mask 0x48000000, noise
// of state x 71, 32-bit wrapping arithmetic), not from this code.
TEST(Random, ValuesAreNoiseOfTheState) {
  struct Step {
    uint32_t state;
    int32_t value;
  } steps[] = {
      {1207965724u, 81666754},   {603982862u, 1538388318}, {301991431u, 922769477},
      {1090519811u, 1491069488}, {1753219457u, 474929855}, {2084569280u, 2121471306},
  };
  RandomGenerator g = Seeded(12345);
  for (const Step& step : steps) {
    const int32_t v = g.Next();
    EXPECT_EQ(step.state, g.state);
    EXPECT_EQ(step.value, v);
  }
  for (int i = 0; i < 100; ++i) EXPECT_GE(g.Next(), 0);
}

TEST(Random, SameClockSameSequence) {
  RandomGenerator a = Seeded(0x87654321), b = Seeded(0x07654321);  // the top bit is masked off
  EXPECT_EQ(a.state, 0x07654321u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(a.Next(), b.Next());
}

TEST(Random, IntegerNoise) {
  // Reference values as above; 0 goes through z = 1376312589, and the
  // extremes exercise the wrapping shifts and products.
  struct Case {
    int32_t x, want;
  } cases[] = {
      {0, 1235843709},         {1, -288242957},          {2, -2030338808}, {-1, -524010894},
      {INT32_MIN, 1284888316}, {INT32_MAX, -1550080524}, {71, 1161103241}, {12345, -104729739},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, IntegerNoise(c.x)) << c.x;
}

TEST(Random, BelowDoesNotDrawForEmptyRanges) {
  RandomGenerator g = Seeded(777);
  EXPECT_EQ(RandomBelow(0, &g), 0);
  EXPECT_EQ(RandomBelow(-5, &g), 0);
  EXPECT_EQ(g.state, 777u);
  // The first draws of the seed 777 mod 10 (reference values as above).
  const int32_t first[] = {9, 8, 0, 6, 7, 9, 5, 5, 1, 1, 6, 3};
  for (int32_t want : first) EXPECT_EQ(want, RandomBelow(10, &g));
  for (int i = 0; i < 1000; ++i) {
    int32_t v = RandomBelow(10, &g);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 10);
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
