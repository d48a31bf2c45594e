/*
 * Checks ComputeDragStep, which turns a pointer position in device pixels into a new clip position
 * in twips plus a corrected anchor. Each test builds a DragInput from the shared matrix, runs one
 * or two steps and compares positions within 2 twips where the inverse mapping may round.
 */
#include "player/display/drag_geometry.h"

#include <gtest/gtest.h>

namespace {

// Twips to pixels with the stage at (10, 5) on the device.
FixedMatrix TwipsToPixels() {
  FixedMatrix m;
  m.SetIdentity();
  // One twentieth in 16.16 fixed point, rounded to nearest: 65546 / 20 = 3277.
  m.a = m.d = (65536 + 10) / 20;
  m.tx = 10;
  m.ty = 5;
  return m;
}

IntRect NoConstraint() {
  // An empty rectangle means the drag is not limited.
  IntRect r;
  r.SetEmpty();
  return r;
}

TEST(DragGeometryTest, LockCentreFollowsThePointer) {
  // Undoing the matrix gives (50 - 10) * 20 = 800 and (40 - 5) * 20 = 700.
  const DragInput in = {TwipsToPixels(), {0, 0}, {50, 40}, {0, 0}, true, NoConstraint()};
  DragResult out;
  ASSERT_TRUE(ComputeDragStep(in, &out));
  EXPECT_NEAR(out.position.x, 800, 2);
  EXPECT_NEAR(out.position.y, 700, 2);
  EXPECT_EQ(out.anchor.x, 50);
  EXPECT_EQ(out.anchor.y, 40);
}

TEST(DragGeometryTest, ConstraintHoldsAndCorrectsThePointer) {
  struct Case {
    const char* name;
    IntPoint point;
    int32_t want_x, want_y;
  } cases[] = {
      {"beyond the bottom right", {50, 40}, 400, 400},
      {"before the top left", {-30, -30}, 0, 0},
      {"inside", {20, 15}, 200, 200},
  };
  const IntRect box = {0, 400, 0, 400};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DragInput in = {TwipsToPixels(), {0, 0}, c.point, {0, 0}, true, box};
    DragResult out;
    ASSERT_TRUE(ComputeDragStep(in, &out));
    EXPECT_NEAR(out.position.x, c.want_x, 2);
    EXPECT_NEAR(out.position.y, c.want_y, 2);
    EXPECT_GE(out.position.x, 0);
    EXPECT_LE(out.position.x, 400);
    // The pointer matches the clip again.
    EXPECT_NEAR(out.anchor.x, 10 + c.want_x / 20, 1);
    EXPECT_NEAR(out.anchor.y, 5 + c.want_y / 20, 1);
  }
}

TEST(DragGeometryTest, WithoutLockCentreTheOffsetStays) {
  // The pointer moved from (60, 55) to (70, 50), so +10 and -5 pixels become +200 and -100 twips
  // on the old position.
  const DragInput in = {TwipsToPixels(), {1000, 1000}, {70, 50}, {60, 55}, false, NoConstraint()};
  DragResult out;
  ASSERT_TRUE(ComputeDragStep(in, &out));
  EXPECT_NEAR(out.position.x, 1200, 2);
  EXPECT_NEAR(out.position.y, 900, 2);
  EXPECT_EQ(out.anchor.x, 70);
  EXPECT_EQ(out.anchor.y, 50);
  // Clamped on x: the anchor moves only by what was applied.
  const DragInput held = {TwipsToPixels(), {1000, 1000}, {70, 50}, {60, 55}, false,
                          IntRect{0, 1100, 0, 2000}};
  // Only 100 of the 200 twips fit below 1100, which is 5 pixels, so the x anchor goes from 60 to
  // 65.
  ASSERT_TRUE(ComputeDragStep(held, &out));
  EXPECT_EQ(out.position.x, 1100);
  EXPECT_NEAR(out.position.y, 900, 2);
  EXPECT_NEAR(out.anchor.x, 65, 1);
  EXPECT_NEAR(out.anchor.y, 50, 1);
}

TEST(DragGeometryTest, UnknownPointerOrAnchor) {
  const IntPoint unknown = {kPointUnknown, kPointUnknown};
  // The sevens show that a refused step leaves the result untouched.
  DragResult out = {{7, 7}, {7, 7}};
  const DragInput no_pointer = {TwipsToPixels(), {100, 100}, unknown, {1, 1}, true,
                                NoConstraint()};
  EXPECT_FALSE(ComputeDragStep(no_pointer, &out));
  EXPECT_EQ(out.position.x, 7);
  // With no anchor there is no distance to apply: the step succeeds, keeps the position and adopts
  // the pointer as anchor.
  const DragInput no_anchor = {TwipsToPixels(), {100, 100}, {30, 30}, unknown, false,
                               NoConstraint()};
  ASSERT_TRUE(ComputeDragStep(no_anchor, &out));
  EXPECT_EQ(out.position.x, 100);
  EXPECT_EQ(out.position.y, 100);
  EXPECT_EQ(out.anchor.x, 30);
}

}  // namespace
