#include "player/runtime/fixed_point.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

namespace {

constexpr int32_t Deg(int d) { return d * 65536; }

TEST(FixedPoint, MulRoundsUpAndWraps) {
  struct Case {
    int32_t a, b, want;
  };
  const Case cases[] = {
      {0x18000, 0x18000, 0x24000},     // 1.5 * 1.5
      {-1, 0x8000, 0},                 // -0.5 unit rounds up
      {1, 0x8000, 1},                  // +0.5 unit rounds up
      {-3, 0x8000, -1},                // -1.5 units round up to -1
      {20, 0x10000, 20},               // twips times 1.0
      {0x7fffffff, 0x20000, -2},       // not saturated: the low 32 bits
      {INT32_MIN, INT32_MIN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " * " << c.b);
    EXPECT_EQ(FixedMul(c.a, c.b), c.want);
  }
  EXPECT_EQ(FixedMulShift(3, 5, 1), 8);    // 15 / 2 = 7.5 up to 8
  EXPECT_EQ(FixedMulShift(-3, 5, 1), -7);  // -7.5 up to -7
  EXPECT_EQ(FixedMulShift(INT32_MAX, INT32_MAX, 32), 0x3fffffff);  // (2^62 - 2^32 + 1 + 2^31) >> 32
  EXPECT_EQ(FixedMulShift(0x18000, 0x18000, 16), FixedMul(0x18000, 0x18000));
}

// Nearest with halves away from zero, by quotient and remainder.
int32_t ModelDiv(int32_t a, int32_t b) {
  uint64_t ma = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(a))) << 16;
  uint64_t mb = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(b)));
  uint64_t q = ma / mb, r = ma % mb;
  if (2 * r >= mb) ++q;
  uint32_t v = static_cast<uint32_t>(q);
  if ((a < 0) != (b < 0)) v = 0u - v;
  return static_cast<int32_t>(v);
}

TEST(FixedPoint, Div) {
  struct Case {
    int32_t a, b, want;
  };
  const Case cases[] = {
      {5, 0, 0x7fffffff},
      {-5, 0, INT32_MIN},
      {0, 0, 0},
      {0x10000, 0x7fffffff, 0},
      {0x10000, INT32_MIN, 0},
      {0x30000, -0x20000, -0x18000},
      {1, 3, 21845},
      {2, 3, 43691},
      {1, 0x20000, 1},    // one unit / 2.0
      {-1, 0x20000, -1},  // minus one unit / 2.0
      {0x10000, 0x30000, 21845},
      {INT32_MIN, 0x10000, INT32_MIN},
      {0x40000000, 1, 0},  // 2^46 wraps to its low 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    EXPECT_EQ(FixedDiv(c.a, c.b), c.want);
  }
  std::mt19937 rng(5);
  for (int i = 0; i < 100000; ++i) {
    int32_t a = static_cast<int32_t>(rng()) >> (rng() % 31);
    int32_t b = static_cast<int32_t>(rng()) >> (rng() % 31);
    if (a == 0 || b == 0 || b == INT32_MAX || b == INT32_MIN) continue;
    ASSERT_EQ(FixedDiv(a, b), ModelDiv(a, b)) << a << " / " << b;
  }
}

TEST(FixedPoint, CheckedOperationsSaturate) {
  int32_t out = 0;
  EXPECT_EQ(FixedAddChecked(0x7fffffff, 1, &out), 1);
  EXPECT_EQ(out, 0x7fffffff);
  EXPECT_EQ(FixedAddChecked(INT32_MIN, -1, &out), 1);
  EXPECT_EQ(out, INT32_MIN);
  EXPECT_EQ(FixedAddChecked(0x7ffffffe, 1, &out), 0);
  EXPECT_EQ(out, 0x7fffffff);
  EXPECT_EQ(FixedMulChecked(0x7fff0000, 0x20000, &out), 1);
  EXPECT_EQ(out, 0x7fffffff);
  EXPECT_EQ(FixedMulChecked(0x7fff0000, -0x20000, &out), 1);
  EXPECT_EQ(out, INT32_MIN);
  EXPECT_EQ(FixedMulChecked(0x18000, 0x18000, &out), 0);
  EXPECT_EQ(out, 0x24000);
}

TEST(FixedPoint, Sqrt) {
  EXPECT_EQ(FixedSqrt(0x20000), 0x16a0a);
  EXPECT_EQ(FixedSqrt(0x8000), 0xb505);
  EXPECT_EQ(FixedSqrt(-5), 0);
  EXPECT_EQ(FixedSqrt(0), 0);
  EXPECT_EQ(FixedSqrt(4 << 16), 2 << 16);
  EXPECT_EQ(FixedSqrt(9 << 16), 3 << 16);
  // Eight steps fall short of convergence for large inputs.
  int32_t big = FixedSqrt(25600 << 16);
  EXPECT_GT(big, 160 * 65536 + 65536 / 2);
  EXPECT_LT(big, 160 * 65536 + 65536 * 6 / 10);
  // At the top of the range the averages are taken in 64 bits: the result
  // is a positive estimate from above, not a wrapped value.
  for (int32_t a : {0x7fff0000, 0x7fffffff, 0x7ffffffe}) {
    int32_t r = FixedSqrt(a);
    EXPECT_GE(r, 181 << 16) << a;
    EXPECT_EQ(r, FixedSqrt(a)) << a;
  }
}

TEST(FixedPoint, Atan2) {
  struct Case {
    int32_t y, x, want;
  };
  const Case cases[] = {
      {0, 0, Deg(45)},
      {1, 0, Deg(90)},
      {0, -1, Deg(180)},
      {-1, -1, Deg(-135)},
      {1, 2, 0x1a9130},
      {-5, 0, Deg(-90)},
      {0, 7, 0},
      {INT32_MIN, INT32_MIN, Deg(-135)},
      {1, INT32_MAX, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "atan2(" << c.y << ", " << c.x << ")");
    EXPECT_EQ(FixedAtan2(c.y, c.x), c.want);
  }
  // The angle follows the arc tangent series cut after t^9 / 9: within a
  // tenth of a degree while the smaller magnitude is at most 0.65 of the
  // larger, drifting up to about 3 degrees as the ratio nears 1.
  for (int y = -40; y <= 40; y += 3) {
    for (int x = -40; x <= 40; x += 7) {
      if (x == 0 && y == 0) continue;
      SCOPED_TRACE(testing::Message() << "atan2(" << y << ", " << x << ")");
      double ax = std::abs(x), ay = std::abs(y);
      double t = std::min(ax, ay) / std::max(ax, ay), f = t * t;
      double series = t * (1 - f / 3 + f * f / 5 - f * f * f / 7 + f * f * f * f / 9) * 180 / M_PI;
      double base = ax == ay ? 45 : (ax < ay ? 90 - series : series);
      double model = x < 0 ? 180 - base : base;
      if (y < 0) model = -model;
      double got = FixedAtan2(y * 1000, x * 1000) / 65536.0;
      EXPECT_NEAR(got, model, 0.01);
      double exact = std::atan2(y, x) * 180 / M_PI;
      if (std::fabs(std::fabs(exact) - 180) < 1e-9) continue;  // both ends of the range mean 180
      EXPECT_NEAR(got, exact, t <= 0.65 ? 0.1 : 3.0);
    }
  }
}

TEST(FixedPoint, SineAndCosine) {
  struct Case {
    const char* name;
    int32_t angle;
    int32_t sine, cosine;
  };
  const Case cases[] = {
      {"0", 0, 0, 0x10000},
      {"30", Deg(30), 0x8000, 56756},
      {"90", Deg(90), 0x10000, 0},
      {"180", Deg(180), 0, -0x10000},
      {"210", Deg(210), -0x8000, -56756},
      {"270", Deg(270), -0x10000, 0},
      {"-390", Deg(-390), -0x8000, 56756},
      {"360", Deg(360), 0, 0x10000},
      {"-360", Deg(-360), 0, 0x10000},
      {"0.125 lies between two entries", 0x2000, 0x8f, 0x10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FixedSin(c.angle, 16, 16), c.sine);
    EXPECT_EQ(FixedCos(c.angle, 16, 16), c.cosine);
  }
  // Against the library sine, over several turns in both directions.
  for (int32_t a = -Deg(800); a <= Deg(800); a += 0x3a7b1) {
    double radians = a / 65536.0 * M_PI / 180;
    EXPECT_NEAR(FixedSin(a, 16, 16), std::sin(radians) * 65536, 1.5) << a;
    EXPECT_NEAR(FixedCos(a, 16, 16), std::cos(radians) * 65536, 1.5) << a;
  }
  // Other numbers of fraction bits.
  EXPECT_EQ(FixedSin(30, 0, 16), 0x8000);
  EXPECT_EQ(FixedSin(1, 0, 16), FixedSin(Deg(1), 16, 16));
  EXPECT_EQ(FixedSin(90 << 20, 20, 30), 1 << 30);
  EXPECT_EQ(FixedCos(60 << 2, 2, 8), 128);
  // Extreme angles reduce without overflow.
  EXPECT_NEAR(FixedSin(INT32_MIN, 16, 16), std::sin(INT32_MIN / 65536.0 * M_PI / 180) * 65536, 1.5);
  EXPECT_NEAR(FixedCos(INT32_MAX, 16, 16), std::cos(INT32_MAX / 65536.0 * M_PI / 180) * 65536, 1.5);
}

}  // namespace
