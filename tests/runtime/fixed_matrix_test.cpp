/*
 * Checks the 2D matrix functions, whose linear entries are 16.16 fixed point while translations
 * and points are whole units. A point maps to x' = a*x + c*y + tx and y' = b*x + d*y + ty. Results
 * that come out exactly are compared without tolerance. Random matrices are instead checked
 * through properties, such as an inverse undoing its matrix or a product matching two mappings in
 * turn, with margins for rounding. The random seeds are constants, so a failure repeats.
 */
#include "player/runtime/fixed_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "player/runtime/fixed_point.h"

namespace {

constexpr int32_t kOne = 0x10000;

std::string Show(const FixedMatrix& m) {
  return testing::PrintToString(std::vector<int32_t>{m.a, m.b, m.c, m.d, m.tx, m.ty});
}

// Compares translations as well as linear entries, all with one tolerance; the default of 0
// demands equality.
void ExpectMatrix(const FixedMatrix& got, const FixedMatrix& want, int32_t tolerance = 0) {
  EXPECT_TRUE(MatrixNearlyEqual(got, want, tolerance)) << Show(got) << " != " << Show(want);
}

FixedMatrix Identity() {
  FixedMatrix m;
  m.SetIdentity();
  return m;
}

TEST(FixedMatrix, Invert) {
  struct Case {
    const char* name;
    FixedMatrix m, want;
  };
  // For the scale, the translation becomes -100 / 2 = -50. For the rotation, the determinant is
  // 1*1 - 1*(-1) = 2, so the entries are halved and b and c change sign. A determinant of 0 gives
  // the full identity, and the translation of 7 is dropped too.
  const Case cases[] = {
      {"scale 2 with translation", {2 * kOne, 0, 0, 2 * kOne, 100, 0}, {kOne / 2, 0, 0, kOne / 2, -50, 0}},
      {"a = 0 without rotation", {0, 0, 0, kOne, 5, 5}, {0, 0, 0, 0, 0, 0}},
      {"rotation and scale", {kOne, kOne, -kOne, kOne, 0, 0}, {kOne / 2, -kOne / 2, kOne / 2, kOne / 2, 0, 0}},
      {"singular gives the identity", {kOne, kOne, kOne, kOne, 7, 7}, Identity()},
      {"extreme scale divides to 0", {INT32_MAX, 0, 0, kOne, 0, 0}, {0, 0, 0, kOne, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedMatrix out;
    MatrixInvert(c.m, &out);
    ExpectMatrix(out, c.want);
  }
}

TEST(FixedMatrix, InvertKeepsPrecisionForLargeAndSmallScales) {
  // 64 times a small rotation: the inverse is about 1/64 on the diagonal.
  FixedMatrix rot, big;
  // Angles are degrees in 16.16, so 0x8000 is 0.5.
  MatrixFromRotation(0x8000, &rot);  // half a degree
  MatrixScale(rot, 64 * kOne, &big);
  FixedMatrix inv;
  MatrixInvert(big, &inv);
  EXPECT_NEAR(inv.a, kOne / 64, 2);
  EXPECT_NEAR(inv.d, kOne / 64, 2);
  // The true entry is about 9 / 65536 in size, small enough to vanish if the division dropped low
  // bits early.
  EXPECT_NE(inv.b, 0);
  // Round trips of random well-conditioned matrices come back to the
  // identity, for small and large scales alike.
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    int32_t angle = static_cast<int32_t>(rng() % (360 * kOne));
    // Scales run from 1/32 up to about 64.
    int32_t scale = static_cast<int32_t>(kOne / 32 + rng() % (64 * kOne));
    FixedMatrix m, s;
    MatrixFromRotation(angle, &m);
    MatrixScale(m, scale, &s);
    s.tx = static_cast<int32_t>(rng() % 20001) - 10000;
    s.ty = static_cast<int32_t>(rng() % 20001) - 10000;
    MatrixInvert(s, &inv);
    FixedMatrix product;
    MatrixConcat(s, inv, &product);
    SCOPED_TRACE(testing::Message() << "angle " << angle << " scale " << scale);
    // Only the linear part is compared here; the translation is covered by the point that makes
    // the round trip below.
    ASSERT_TRUE(MatrixLinearNearlyEqual(product, Identity(), 96)) << Show(s) << " -> " << Show(product);
    IntPoint p = {1234, -567}, q, back;
    MatrixTransformPoint(s, p, &q);
    MatrixTransformPoint(inv, q, &back);
    // q is rounded to whole units, and the inverse magnifies that error by 1 / scale. The margin
    // is therefore 136 at scale 1/32 but only 8 at scale 64.
    ASSERT_NEAR(back.x, p.x, 8 + 4 * kOne / scale);
    ASSERT_NEAR(back.y, p.y, 8 + 4 * kOne / scale);
  }
}

TEST(FixedMatrix, MapRect) {
  FixedMatrix out;
  // Rectangles list xmin, xmax, ymin, ymax. Here the scales are 200 / 100 and 100 / 50.
  MatrixMapRect(IntRect{0, 100, 0, 50}, IntRect{0, 200, 0, 100}, &out);
  ExpectMatrix(out, {2 * kOne, 0, 0, 2 * kOne, 0, 0});
  // A zero-size source counts as one unit wide; the y translation comes
  // from the max edges.
  MatrixMapRect(IntRect{0, 0, 0, 0}, IntRect{0, 100, 0, 100}, &out);
  // The x translation uses the min edges, 0 - 100 * 0 = 0, while y uses the max edges, 100 - 100 *
  // 0 = 100.
  ExpectMatrix(out, {100 * kOne, 0, 0, 100 * kOne, 0, 100});
  // A target of width 0 scales x by 0.
  MatrixMapRect(IntRect{10, 20, 10, 20}, IntRect{0, 0, 0, 10}, &out);
  // In y the scale is 10 / 10 and the translation is 10 - 20 = -10.
  ExpectMatrix(out, {0, 0, 0, kOne, 0, -10});
}

TEST(FixedMatrix, LineWidth) {
  uint16_t extra = 99;
  EXPECT_EQ(MatrixTransformLineWidth(Identity(), 20, &extra), 20);
  EXPECT_EQ(extra, 0);
  FixedMatrix wide = {2 * kOne, 0, 0, kOne, 0, 0};
  EXPECT_EQ(MatrixTransformLineWidth(wide, 20, &extra), 32);
  EXPECT_EQ(extra, 6);
  FixedMatrix tiny = {kOne / 256, 0, 0, kOne / 256, 0, 0};
  // 20 / 256 would round to nothing, but a visible line keeps a width of at least 1; only a width
  // of 0 stays 0. The extra output may be null.
  EXPECT_EQ(MatrixTransformLineWidth(tiny, 20, nullptr), 1);
  EXPECT_EQ(MatrixTransformLineWidth(tiny, 0, nullptr), 0);
}

TEST(FixedMatrix, AxisAligned) {
  FixedMatrix m = Identity();
  EXPECT_TRUE(m.IsAxisAligned());
  // The allowance for b is 16 / 65536 inclusive, so 17 is the first value to fail.
  m.b = 16;
  EXPECT_TRUE(m.IsAxisAligned());
  m.b = 17;
  EXPECT_FALSE(m.IsAxisAligned());
  m = Identity();
  m.a = -kOne;  // mirrored
  EXPECT_FALSE(m.IsAxisAligned());
}

TEST(FixedMatrix, ConcatMatchesMappingTwice) {
  // Both the axis-aligned path and the general path.
  std::mt19937 rng(8);
  for (int i = 0; i < 2000; ++i) {
    FixedMatrix m[2];
    for (FixedMatrix& x : m) {
      x.a = static_cast<int32_t>(rng() % (8 * kOne)) - 4 * kOne;
      x.d = static_cast<int32_t>(rng() % (8 * kOne)) - 4 * kOne;
      // Decided per matrix, so the products mix aligned with aligned, aligned with general, and
      // general with general.
      bool aligned = rng() & 1;
      x.b = aligned ? 0 : static_cast<int32_t>(rng() % (8 * kOne)) - 4 * kOne;
      x.c = aligned ? 0 : static_cast<int32_t>(rng() % (8 * kOne)) - 4 * kOne;
      x.tx = static_cast<int32_t>(rng() % 20001) - 10000;
      x.ty = static_cast<int32_t>(rng() % 20001) - 10000;
    }
    FixedMatrix both;
    MatrixConcat(m[0], m[1], &both);
    IntPoint p = {static_cast<int32_t>(rng() % 2001) - 1000, static_cast<int32_t>(rng() % 2001) - 1000};
    IntPoint once, twice, direct;
    MatrixTransformPoint(m[0], p, &once);
    MatrixTransformPoint(m[1], once, &twice);
    MatrixTransformPoint(both, p, &direct);
    // The intermediate point is rounded to whole units and then multiplied by entries of up to 4,
    // so the two routes can differ by several units.
    ASSERT_NEAR(direct.x, twice.x, 40) << Show(m[0]) << Show(m[1]);
    ASSERT_NEAR(direct.y, twice.y, 40) << Show(m[0]) << Show(m[1]);
  }
  // out may be one of the operands.
  FixedMatrix a = {2 * kOne, 0, 0, 3 * kOne, 10, 20}, b = {kOne, 0, 0, kOne, 1, 2};
  // Both operands must be read before the result is stored. The first operand applies first: tx is
  // 10 + 1 = 11, whereas the other order would give 2 * 1 + 10 = 12.
  MatrixConcat(a, b, &a);
  ExpectMatrix(a, {2 * kOne, 0, 0, 3 * kOne, 11, 22});
}

TEST(FixedMatrix, RotationTransformAndBounds) {
  FixedMatrix r;
  MatrixFromRotation(90 * kOne, &r);
  ExpectMatrix(r, {0, kOne, -kOne, 0, 0, 0});
  IntPoint p;
  MatrixTransformPoint(r, IntPoint{10, 0}, &p);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 10);
  // A vector has no position, so the translation of 50 must not show in the result.
  MatrixTransformVector(FixedMatrix{kOne, 0, 0, kOne, 50, 50}, IntPoint{3, 4}, &p);
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, 4);
  IntRect box;
  const IntRect rect = {0, 10, 0, 20};
  MatrixTransformRect(r, &rect, &box);
  // This rotation sends x' to -y and y' to x, so y from 0 to 20 becomes x from -20 to 0.
  EXPECT_EQ(box.xmin, -20);
  EXPECT_EQ(box.xmax, 0);
  EXPECT_EQ(box.ymin, 0);
  EXPECT_EQ(box.ymax, 10);
  // The marker value must not be transformed like a coordinate; an empty or null rectangle gives
  // an empty box.
  const IntRect empty = {kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
  MatrixTransformRect(r, &empty, &box);
  EXPECT_TRUE(box.IsEmpty());
  MatrixTransformRect(r, nullptr, &box);
  EXPECT_TRUE(box.IsEmpty());
  // A rotation about a centre keeps the centre.
  MatrixFromRotationAbout(37 * kOne, 400, -300, &r);
  MatrixTransformPoint(r, IntPoint{400, -300}, &p);
  EXPECT_NEAR(p.x, 400, 1);
  EXPECT_NEAR(p.y, -300, 1);
  int32_t sx, sy, angle;
  FixedMatrix rs;
  MatrixFromRotation(30 * kOne, &r);
  MatrixScale(r, 2 * kOne, &rs);
  MatrixDecompose(rs, &sx, &sy, &angle);
  EXPECT_NEAR(sx, 2 * kOne, 40);
  EXPECT_NEAR(sy, 2 * kOne, 40);
  EXPECT_NEAR(angle, 30 * kOne, kOne / 10);
  FixedMatrix t;
  MatrixFromTranslation(7, -8, &t);
  ExpectMatrix(t, {kOne, 0, 0, kOne, 7, -8});
  // Arguments are raw 16.16 values, so 3 means 3 / 65536 and is stored unchanged.
  MatrixFromScale(3, 4, &t);
  ExpectMatrix(t, {3, 0, 0, 4, 0, 0});
}

TEST(FixedMatrix, CheckedTransformStopsAtSaturation) {
  IntPoint out = {0, 0};
  FixedMatrix m = {kOne, 0, 0, kOne, 100, 200};
  // False means that neither coordinate saturated.
  EXPECT_FALSE(MatrixTransformPointChecked(m, IntPoint{5, 6}, &out));
  EXPECT_EQ(out.x, 105);
  EXPECT_EQ(out.y, 206);
  m = {4 * kOne, 0, 0, kOne, 0, 0};
  out = {-1, -1};
  // 4 * 0x40000000 is 2^32, beyond int32_t, so x is clamped and the function returns before y is
  // written.
  EXPECT_TRUE(MatrixTransformPointChecked(m, IntPoint{0x40000000, 6}, &out));
  EXPECT_EQ(out.x, INT32_MAX);
  EXPECT_EQ(out.y, -1);  // not reached
  m = {kOne, 0, 0, kOne, 0, INT32_MAX};
  // Here x fits and is stored; only then does 1 + INT32_MAX clamp y.
  EXPECT_TRUE(MatrixTransformPointChecked(m, IntPoint{1, 1}, &out));
  EXPECT_EQ(out.x, 1);
  EXPECT_EQ(out.y, INT32_MAX);
}

TEST(FixedMatrix, NearlyEqualAndLerp) {
  FixedMatrix a = {kOne, 1, 2, kOne, 10, 10}, b = {kOne + 2, 0, 0, kOne - 2, 10, 50};
  // The linear entries differ by at most 2, and the limit is inclusive. The ty values differ by
  // 40, which only the full comparison sees.
  EXPECT_TRUE(MatrixLinearNearlyEqual(a, b, 2));
  EXPECT_FALSE(MatrixNearlyEqual(a, b, 2));
  EXPECT_TRUE(MatrixNearlyEqual(a, b, 40));
  FixedMatrix out;
  MatrixLerp(a, b, 0, &out);
  ExpectMatrix(out, a);
  MatrixLerp(a, b, kOne, &out);
  ExpectMatrix(out, b);
  MatrixLerp(a, b, kOne / 2, &out);
  // Halfway, b falls from 1 to 0 and the middle value 0.5 comes out as 1; ty is midway between 10
  // and 50.
  ExpectMatrix(out, {kOne + 1, 1, 1, kOne - 1, 10, 30});
  // Scaling applies to the translation as well as to the linear entries.
  MatrixScale(FixedMatrix{kOne, 0, 0, 2 * kOne, 10, -10}, kOne / 2, &out);
  ExpectMatrix(out, {kOne / 2, 0, 0, kOne, 5, -5});
}

}  // namespace
