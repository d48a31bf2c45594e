/*
 * Checks integer vector helpers for length, scaling, polar conversion and interpolation. Factors
 * and angles are 16.16 fixed point, so 0x10000 is 1.0 and 90 << 16 is 90 degrees. Most expected
 * values are exact and pin down rounding and saturation; only the random length test allows a
 * tolerance.
 */
#include "player/runtime/point_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

TEST(PointMath, VectorLength) {
  struct Case {
    int32_t dx, dy, want;
  };
  const Case cases[] = {
      {0, 0, 0}, {-5, 0, 5}, {0, -5, 5}, {1000, 1, 1000}, {3, 4, 5}, {-4, 3, 5}, {20000, 20000, 28284},
      // Beyond 32 bits the length saturates instead of turning negative.
      {INT32_MIN, 0, INT32_MAX}, {0x7ffffffe, 0x7ffffffe, INT32_MAX},
      // A larger magnitude of 0x7fffffff takes a ratio of 0.
      {INT32_MAX, INT32_MAX, INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
    EXPECT_EQ(VectorLength(c.dx, c.dy), c.want);
  }
  // The table and its interpolation stay within a few parts in 100000.
  std::mt19937 rng(6);
  // The fixed seed makes a failure repeatable. Each component falls in -1000000 to 1000000, and
  // the allowed error is 3e-5 of the length plus 1 for integer rounding, so about 31 at a length
  // of 1000000.
  for (int i = 0; i < 20000; ++i) {
    int32_t dx = static_cast<int32_t>(rng() % 2000001) - 1000000;
    int32_t dy = static_cast<int32_t>(rng() % 2000001) - 1000000;
    double want = std::hypot(dx, dy);
    ASSERT_NEAR(VectorLength(dx, dy), want, want * 3e-5 + 1) << dx << ", " << dy;
  }
  EXPECT_EQ(PointDistance(IntPoint{1, 1}, IntPoint{4, 5}), 5);
}

// The estimate is the sum of the magnitudes less half the smaller one. For 3 and -4 that is 3 + 4
// - 1, as 3 / 2 is cut to 1; for 10 and 10 it is 15, where the true length is about 14.
TEST(PointMath, ApproxLength) {
  EXPECT_EQ(ApproxVectorLength(IntPoint{3, -4}), 3 + 4 - 1);
  EXPECT_EQ(ApproxVectorLength(IntPoint{-10, 0}), 10);
  EXPECT_EQ(ApproxPointDistance(IntPoint{0, 0}, IntPoint{10, 10}), 15);
  EXPECT_EQ(ApproxVectorLength(IntPoint{INT32_MIN, INT32_MIN}), INT32_MAX);
}

TEST(PointMath, SetLength) {
  IntPoint v = {3, 4};
  // The length is 5, so both components are scaled by 10 / 5.
  VectorSetLength(&v, 10);
  EXPECT_EQ(v.x, 6);
  EXPECT_EQ(v.y, 8);
  IntPoint zero = {0, 0};
  VectorSetLength(&zero, 10);  // below 1: unchanged
  EXPECT_EQ(zero.x, 0);
  EXPECT_EQ(zero.y, 0);
  IntPoint w = {300, -400};
  VectorSetLength(&w, 0);
  EXPECT_EQ(w.x, 0);
  EXPECT_EQ(w.y, 0);
}

TEST(PointMath, ScalePolarAngle) {
  IntPoint out;
  // 0x18000 is 1.5, and negative components scale the same way.
  PointScale(IntPoint{10, -20}, 0x18000, &out);
  EXPECT_EQ(out.x, 15);
  EXPECT_EQ(out.y, -30);
  // A null origin stands for (0, 0). With an origin, the result is shifted by it: 100 units at 180
  // degrees from (5, 5) end at (-95, 5).
  PolarToPoint(100, 90 << 16, nullptr, &out);
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.y, 100);
  IntPoint origin = {5, 5};
  PolarToPoint(100, 180 << 16, &origin, &out);
  EXPECT_EQ(out.x, -95);
  EXPECT_EQ(out.y, 5);
  EXPECT_EQ(PointAngle(IntPoint{0, 10}, nullptr), 90 << 16);
  EXPECT_EQ(PointAngle(IntPoint{5, 5}, &origin), 45 << 16);
  // The offset from the origin is (-5, 0), which points along negative x.
  EXPECT_EQ(PointAngle(IntPoint{0, 5}, &origin), 180 << 16);
}

TEST(PointMath, Interpolations) {
  IntPoint out;
  const IntPoint p = {100, -100}, q = {0, 100};
  PointLerp(p, q, 0, &out);  // t = 0 gives q
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.y, 100);
  PointLerp(p, q, 0x10000, &out);
  EXPECT_EQ(out.x, 100);
  EXPECT_EQ(out.y, -100);
  // The weight applies to the first point: a quarter of p plus three quarters of q gives x = 25
  // and y = -25 + 75 = 50.
  PointLerp(p, q, 0x4000, &out);
  EXPECT_EQ(out.x, 25);
  EXPECT_EQ(out.y, 50);

  Shorts4 s;
  // The components are unsigned 16-bit values, and halves round up: 65535 / 2 is 32767.5 and
  // becomes 32768 in either direction.
  LerpShorts4(Shorts4{{0, 100, 65535, 10}}, Shorts4{{65535, 0, 0, 20}}, 0x8000, &s);
  EXPECT_EQ(s.v[0], 32768);
  EXPECT_EQ(s.v[1], 50);
  EXPECT_EQ(s.v[2], 32768);
  EXPECT_EQ(s.v[3], 15);

  const RgbaColor c1 = {10, 20, 30, 255}, c2 = {255, 0, 31, 0};
  RgbaColor c;
  // The direction is opposite to PointLerp: here a full t gives the second colour. Swapping
  // arguments between the two calls needs care.
  ColorLerp(c1, c2, 0x10000, &c);
  EXPECT_EQ(c.red, 255);
  EXPECT_EQ(c.green, 0);
  EXPECT_EQ(c.blue, 31);
  EXPECT_EQ(c.alpha, 0);
  // A t below 0 gives the first colour.
  ColorLerp(c1, c2, -1, &c);
  EXPECT_EQ(c.red, 10);
  EXPECT_EQ(c.alpha, 255);
  ColorLerp(c1, c2, 0x8000, &c);
  EXPECT_EQ(c.red, 133);   // 10 + 122.5 rounded
  EXPECT_EQ(c.green, 10);
  EXPECT_EQ(c.blue, 31);   // 30 + 0.5 rounds up
  EXPECT_EQ(c.alpha, 128); // 255 - 127.5 rounds up
}

}  // namespace
