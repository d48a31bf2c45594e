/*
 * Checks integer rectangles whose edges belong to them, so a single point is a rectangle and two
 * that touch still overlap. An empty rectangle is held as a marker value in the fields, and
 * operations must recognise it before doing arithmetic on the edges. Null inputs are treated as
 * empty, and a null target is left alone. Initialisers list xmin, xmax, ymin, ymax, with both x
 * edges first.
 */
#include "player/runtime/int_rect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const IntRect kEmpty = {kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};

// Compares field by field, so two empty rectangles with different leftover fields count as
// different. The union test relies on that.
bool Same(const IntRect& a, const IntRect& b) {
  return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

std::string Show(const IntRect& r) {
  return testing::PrintToString(std::vector<int32_t>{r.xmin, r.xmax, r.ymin, r.ymax});
}

// The expected value is variadic because the preprocessor splits a braced list at its commas. The
// first argument may be evaluated twice, so it should have no side effects.
#define EXPECT_RECT(got, ...)                          \
  do {                                                 \
    IntRect want_ = __VA_ARGS__;                       \
    EXPECT_TRUE(Same(got, want_)) << Show(got) << " != " << Show(want_); \
  } while (0)

TEST(IntRect, IntersectTouchingAndDisjoint) {
  struct Case {
    const char* name;
    IntRect a, b, want;
  };
  const Case cases[] = {
      {"touching gives a line", {0, 10, 0, 10}, {10, 20, 0, 10}, {10, 10, 0, 10}},
      {"disjoint gives empty", {0, 10, 0, 10}, {11, 20, 0, 10}, kEmpty},
      {"disjoint in y", {0, 10, 0, 10}, {0, 10, 11, 12}, kEmpty},
      {"overlap", {0, 10, 0, 10}, {5, 20, -5, 5}, {5, 10, 0, 5}},
      {"empty operand", kEmpty, {0, 1, 0, 1}, kEmpty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Start from values no case expects, so a result that was never written fails.
    IntRect out = {1, 2, 3, 4};
    RectIntersect(&c.a, &c.b, &out);
    EXPECT_RECT(out, c.want);
  }
  IntRect out = {1, 2, 3, 4}, a = {0, 1, 0, 1};
  // A missing operand gives the empty rectangle and does not leave the old output standing.
  RectIntersect(&a, nullptr, &out);
  EXPECT_RECT(out, kEmpty);
}

TEST(IntRect, Union) {
  IntRect a = {0, 10, 0, 10}, b = {-5, 3, 4, 20}, out;
  RectUnion(&a, &b, &out);
  EXPECT_RECT(out, {-5, 10, 0, 20});
  // An empty first rectangle copies the second even when that is empty too.
  IntRect odd_empty = {kRectEmpty, 7, 8, 9};
  RectUnion(&kEmpty, &odd_empty, &out);
  EXPECT_RECT(out, {kRectEmpty, 7, 8, 9});
  // An empty operand adds nothing: its marker must not be taken for a coordinate and stretch the
  // result.
  RectUnion(&a, &kEmpty, &out);
  EXPECT_RECT(out, {0, 10, 0, 10});
  RectUnion(nullptr, &b, &out);
  EXPECT_RECT(out, {-5, 3, 4, 20});
  RectUnion(nullptr, nullptr, &out);
  EXPECT_TRUE(out.IsEmpty());
}

TEST(IntRect, ConstructionAndValidation) {
  IntRect r;
  RectFromCorners(10, -3, 2, 7, &r);
  // Each axis is sorted on its own: x from 10 and 2, y from -3 and 7.
  EXPECT_RECT(r, {2, 10, -3, 7});
  RectFromPoint(IntPoint{4, 5}, &r);
  EXPECT_RECT(r, {4, 4, 5, 5});
  EXPECT_FALSE(r.IsEmpty());  // a point is not empty
  r.SetHuge();
  // These limits are the signed 23-bit range, -2^22 to 2^22 - 1.
  EXPECT_RECT(r, {-0x400000, 0x3fffff, -0x400000, 0x3fffff});
  r = {5, 4, 0, 1};
  r.Validate();
  // One reversed axis is enough to set all four fields to the marker.
  EXPECT_RECT(r, kEmpty);
  r = {0, 1, 5, 4};
  r.Validate();
  EXPECT_RECT(r, kEmpty);
}

TEST(IntRect, OffsetOutsetInset) {
  IntRect r = {0, 10, 0, 10};
  RectOffset(5, -5, &r);
  EXPECT_RECT(r, {5, 15, -5, 5});
  RectOutset(2, &r);
  EXPECT_RECT(r, {3, 17, -7, 7});
  // Both axes shrink to a point, 3 + 7 = 17 - 7 = 10 and -7 + 7 = 7 - 7 = 0, which still is not
  // empty.
  RectInset(7, &r);
  EXPECT_RECT(r, {10, 10, 0, 0});
  RectInset(1, &r);  // crosses over: empty
  EXPECT_RECT(r, kEmpty);
  RectOffset(5, 5, &r);  // an empty rectangle does not move
  EXPECT_RECT(r, kEmpty);
  RectOffset(1, 1, nullptr);
  RectOutset(1, nullptr);
}

TEST(IntRect, AddPoint) {
  IntRect r = kEmpty;
  RectAddPoint(IntPoint{3, 4}, &r);
  // The first point replaces the marker on all four edges; later points only widen the box.
  EXPECT_RECT(r, {3, 3, 4, 4});
  RectAddPoint(IntPoint{-1, 10}, &r);
  EXPECT_RECT(r, {-1, 3, 4, 10});
  RectAddPoint(IntPoint{0, 5}, &r);
  EXPECT_RECT(r, {-1, 3, 4, 10});
  RectAddPoint(IntPoint{0, 5}, nullptr);
}

TEST(IntRect, OverlapAndContainment) {
  IntRect a = {0, 10, 0, 10}, touching = {10, 20, 10, 20}, apart = {11, 20, 0, 10};
  EXPECT_TRUE(RectsOverlap(&a, &touching));  // edges count
  EXPECT_FALSE(RectsOverlap(&a, &apart));
  EXPECT_FALSE(RectsOverlap(&kEmpty, &a));
  EXPECT_FALSE(RectsOverlap(&a, &kEmpty));
  EXPECT_FALSE(RectsOverlap(&a, nullptr));
  EXPECT_TRUE(RectContainsPoint(&a, IntPoint{10, 0}));
  EXPECT_FALSE(RectContainsPoint(&a, IntPoint{11, 0}));
  // The point equals the stored marker on both axes, so a bare range test would accept it;
  // emptiness has to be checked first.
  EXPECT_FALSE(RectContainsPoint(&kEmpty, IntPoint{kRectEmpty, kRectEmpty}));
  EXPECT_FALSE(RectContainsPoint(nullptr, IntPoint{0, 0}));
}

TEST(IntRect, NearlyEqual) {
  IntRect a = {0, 10, 0, 10}, b = {1, 9, -1, 11};
  EXPECT_TRUE(RectNearlyEqual(&a, &b, 1));
  EXPECT_FALSE(RectNearlyEqual(&a, &b, 0));
  EXPECT_TRUE(RectNearlyEqual(nullptr, &kEmpty, 0));
  // Emptiness is matched apart from the tolerance: empty and non-empty differ however large it is.
  EXPECT_FALSE(RectNearlyEqual(&a, &kEmpty, 100));
  // The edges differ by 4294967294, which in 32 bits would wrap to 2 or -2 and pass a tolerance of
  // 5.
  IntRect far_apart = {INT32_MIN + 1, INT32_MAX, 0, 0}, other = {INT32_MAX, INT32_MIN + 1, 0, 0};
  EXPECT_FALSE(RectNearlyEqual(&far_apart, &other, 5));  // no overflow in the difference
}

TEST(IntRect, AnchorPoints) {
  const IntRect r = {0, 10, 20, 41};
  struct Case {
    int anchor;
    IntPoint want;
  };
  // 0 to 3 are corners, 4 to 7 the middles of sides, and the other values tried give the centre.
  // Halves round down here: (20 + 41) / 2 = 30.
  const Case cases[] = {{0, {0, 41}}, {1, {10, 41}}, {2, {10, 20}}, {3, {0, 20}}, {4, {5, 41}},
                        {5, {10, 30}}, {6, {5, 20}}, {7, {0, 30}}, {9, {5, 30}}, {-1, {5, 30}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.anchor);
    IntPoint p;
    RectAnchorPoint(r, c.anchor, &p);
    EXPECT_EQ(p.x, c.want.x);
    EXPECT_EQ(p.y, c.want.y);
  }
  IntPoint p;
  const IntRect wide = {INT32_MAX - 1, INT32_MAX, 0, 0};
  RectAnchorPoint(wide, 9, &p);
  EXPECT_EQ(p.x, INT32_MAX - 1);  // the centre is taken without overflow
}

TEST(IntRect, DiagonalAndLerp) {
  EXPECT_EQ(RectDiagonalLength(IntRect{0, 3, 0, 4}), 5);
  IntRect out;
  const IntRect r1 = {0, 100, -100, 0}, r2 = {100, 300, 100, 50};
  RectLerp(r1, r2, 0, &out);
  EXPECT_RECT(out, {0, 100, -100, 0});
  RectLerp(r1, r2, 0x10000, &out);
  EXPECT_RECT(out, {100, 300, 100, 50});
  // The factor is 16.16 fixed point, so 0x8000 is one half: xmax goes from 100 to 300 and lands on
  // 200.
  RectLerp(r1, r2, 0x8000, &out);
  EXPECT_RECT(out, {50, 200, 0, 25});
}

}  // namespace
