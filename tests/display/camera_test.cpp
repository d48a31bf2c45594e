#include "player/display/camera.h"

#include <gtest/gtest.h>

namespace {

IntRect Rect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
  IntRect r;
  r.xmin = xmin;
  r.xmax = xmax;
  r.ymin = ymin;
  r.ymax = ymax;
  return r;
}

FixedMatrix Matrix(int32_t a, int32_t b, int32_t c, int32_t d, int32_t tx, int32_t ty) {
  FixedMatrix m;
  m.a = a;
  m.b = b;
  m.c = c;
  m.d = d;
  m.tx = tx;
  m.ty = ty;
  return m;
}

FixedMatrix Identity() { return Matrix(0x10000, 0, 0, 0x10000, 0, 0); }

void ExpectMatrix(const FixedMatrix& want, const FixedMatrix& got) {
  EXPECT_EQ(want.a, got.a);
  EXPECT_EQ(want.b, got.b);
  EXPECT_EQ(want.c, got.c);
  EXPECT_EQ(want.d, got.d);
  EXPECT_EQ(want.tx, got.tx);
  EXPECT_EQ(want.ty, got.ty);
}

TEST(CameraTest, NoScaleAtFactorTwoIsOneTwentiethOfTwoPixels) {
  FixedMatrix m;
  ComputeCamera(Rect(0, 11000, 0, 8000), Rect(0, 320, 0, 240), 1, kScaleNoScale, Identity(), &m);
  EXPECT_EQ(6553, m.a);
  EXPECT_EQ(0x1999, m.d);
  EXPECT_EQ(0, m.b);
  EXPECT_EQ(0, m.c);
}

// A 550 x 400 pixel stage on a 320 x 240 display.
TEST(CameraTest, ScaleModesAndAlignment) {
  struct Case {
    int level;
    uint32_t flags;
    FixedMatrix want;
  } cases[] = {
      // showAll fits the width and centres vertically.
      {0, kScaleShowAll, Matrix(1906, 0, 0, 1906, 0, 4)},
      {0, kScaleNoBorder, Matrix(1966, 0, 0, 1966, -5, 0)},
      {0, kScaleExactFit, Matrix(1906, 0, 0, 1966, 0, 0)},
      {0, kScaleNoScale, Matrix(3276, 0, 0, 3276, -115, -80)},
      {0, kAlignTop, Matrix(1906, 0, 0, 1906, 0, 0)},
      {0, kAlignBottom, Matrix(1906, 0, 0, 1906, 0, 7)},
      // Left wins over right, top over bottom.
      {0, kAlignLeft | kAlignTop, Matrix(1906, 0, 0, 1906, 0, 0)},
      {0, kScaleNoBorder | kAlignRight | kAlignBottom, Matrix(1966, 0, 0, 1966, -10, 0)},
      {0, kScaleExactFit | kAlignTop, Matrix(1906, 0, 0, 1966, 0, 0)},
      // Translations are rounded down to multiples of the factor.
      {1, kScaleShowAll, Matrix(3813, 0, 0, 3813, 0, 6)},
      {1, kAlignBottom, Matrix(3813, 0, 0, 3813, 0, 14)},
      {1, kScaleNoBorder, Matrix(3932, 0, 0, 3932, -10, 0)},
      {2, kAlignBottom, Matrix(7626, 0, 0, 7626, 0, 28)},
      {2, kScaleNoScale, Matrix(13107, 0, 0, 13107, -460, -320)},
      {2, kScaleNoBorder | kAlignRight | kAlignBottom, Matrix(7864, 0, 0, 7864, -40, 0)},
      // Unknown scale modes keep both axes like exactFit.
      {0, 9, Matrix(1906, 0, 0, 1966, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " flags 0x" << std::hex << c.flags);
    FixedMatrix m;
    ComputeCamera(Rect(0, 11000, 0, 8000), Rect(0, 320, 0, 240), c.level, c.flags, Identity(), &m);
    ExpectMatrix(c.want, m);
    EXPECT_EQ(0, m.tx % (1 << c.level));
    EXPECT_EQ(0, m.ty % (1 << c.level));
  }
}

TEST(CameraTest, EmptyDisplayUsesTheStageSize) {
  FixedMatrix m;
  ComputeCamera(Rect(0, 11000, 0, 8000), Rect(0, 0, 0, 0), 0, kScaleShowAll, Identity(), &m);
  ExpectMatrix(Matrix(3276, 0, 0, 3276, 0, 0), m);
  IntRect empty;
  empty.SetEmpty();
  ComputeCamera(Rect(0, 11000, 0, 8000), empty, 1, kScaleShowAll, Identity(), &m);
  ExpectMatrix(Matrix(6553, 0, 0, 6553, 0, 0), m);
  // A zero-high display counts as empty too.
  ComputeCamera(Rect(0, 11000, 0, 8000), Rect(0, 320, 5, 5), 0, kScaleShowAll, Identity(), &m);
  ExpectMatrix(Matrix(3276, 0, 0, 3276, 0, 0), m);
}

TEST(CameraTest, ViewMatrixFollowsWithItsTranslationInSubPixels) {
  FixedMatrix m;
  ComputeCamera(Rect(0, 11000, 0, 8000), Rect(0, 320, 0, 240), 2, kScaleShowAll,
                Matrix(0x10000, 0, 0, 0x10000, 5, -3), &m);
  // 12 + 4 * -3 = 0; 0 + 4 * 5 = 20.
  ExpectMatrix(Matrix(7626, 0, 0, 7626, 20, 0), m);
  // A quarter turn of the view.
  ComputeCamera(Rect(0, 11000, 0, 8000), Rect(0, 320, 0, 240), 1, kScaleExactFit,
                Matrix(0, 0x10000, -0x10000, 0, 7, 0), &m);
  ExpectMatrix(Matrix(0, 3813, -3932, 0, 14, 0), m);
}

TEST(CameraTest, SmallAndOffsetRectangles) {
  FixedMatrix m;
  ComputeCamera(Rect(-200, 400, 100, 500), Rect(10, 50, 20, 40), 1, kScaleExactFit, Identity(),
                &m);
  ExpectMatrix(Matrix(8738, 0, 0, 6553, 46, 30), m);
  // Sizes below 16 count as 16; nothing divides by zero.
  ComputeCamera(Rect(0, 0, 0, 0), Rect(0, 1, 0, 1), 0, kScaleExactFit, Identity(), &m);
  EXPECT_EQ(0x10000, m.a);
  EXPECT_EQ(0x10000, m.d);
}

// Far-away rectangles saturate instead of wrapping round. Each case drives
// one step past the int range; the wanted values are worked out by hand
// (M = 2^31 - 1, translations rounded down to a multiple of the factor).
TEST(CameraTest, FarAwayRectanglesSaturate) {
  constexpr int32_t kMax = INT32_MAX;
  constexpr int32_t kMin = INT32_MIN;
  FixedMatrix far_view = Identity();
  far_view.tx = 0x40000000;       // x2: 2^31, saturates to M
  far_view.ty = -0x40000000 - 1;  // x2: below -2^31
  struct Case {
    const char* name;
    IntRect stage, display;
    int level;
    uint32_t flags;
    FixedMatrix view, want;
  } cases[] = {
      // Display x edges x4 saturate to M: width 0 counts as 16, scale
      // (16 << 16) / 6400 = 163; centre M - 0, M & -4.
      {"display edges times the factor", Rect(-3200, 3200, -2400, 2400),
       Rect(0x40000000, kMax, 0, 240), 2, kScaleExactFit, Identity(),
       Matrix(163, 0, 0, 13107, 2147483644, 480)},
      // (M << 16) / 16 saturates to M; tx = (M >> 1) - FixedMul(8, M)
      // = 1073741823 - 262144.
      {"scale", Rect(0, 16, 0, 16), Rect(0, kMax, 0, kMax), 0, kScaleExactFit, Identity(),
       Matrix(kMax, 0, 0, kMax, 1073479679, 1073479679)},
      // Left aligned at scale 1: -2^31 + 1 - 1000000 saturates to -2^31.
      {"alignment offset", Rect(1000000, 1001000, 0, 1000), Rect(kMin + 1, kMin + 1001, 0, 1000), 0,
       kScaleExactFit | kAlignLeft | kAlignTop, Identity(),
       Matrix(0x10000, 0, 0, 0x10000, kMin, 0)},
      // The stage fits exactly (scale 6553, offset 0); the view's
      // translation x2 saturates to M (& -2) and -2^31.
      {"view translation times the factor", Rect(0, 6400, 0, 4800), Rect(0, 320, 0, 240), 1,
       kScaleExactFit, far_view, Matrix(6553, 0, 0, 6553, 2147483646, kMin)},
      // Stage and display span the int range: x scale 1, y scale 0 (show
      // all takes 0); centres -1 and 2 round down to -4 and 0.
      {"both rectangles span the range", Rect(kMin + 1, kMax, kMin + 1, kMax),
       Rect(kMin + 1, kMax, 0, 1), 2, kScaleShowAll, Identity(), Matrix(0, 0, 0, 0, -4, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedMatrix m;
    ComputeCamera(c.stage, c.display, c.level, c.flags, c.view, &m);
    ExpectMatrix(c.want, m);
  }
}

}  // namespace
