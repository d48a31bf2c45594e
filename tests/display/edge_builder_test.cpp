#include "player/display/edge_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "tests/display/fill_test_support.h"

using namespace filltest;
using rastertest::TestSurface;

namespace {

CurveSegment Curve(int x0, int y0, int cx, int cy, int x1, int y1) {
  CurveSegment c;
  CurveFromPoints(IntPoint{x0, y0}, IntPoint{cx, cy}, IntPoint{x1, y1}, &c);
  return c;
}
CurveSegment Line(int x0, int y0, int x1, int y1) {
  CurveSegment c;
  CurveFromLine(IntPoint{x0, y0}, IntPoint{x1, y1}, &c);
  return c;
}

// ---------------------------------------------------------------------------
// Curve operations

TEST(CurveSegments, LinesAndBounds) {
  const CurveSegment l = Line(1, 2, 10, -7);
  EXPECT_EQ(l.cx, 5);
  EXPECT_EQ(l.cy, -3);  // arithmetic shift: (2 - 7) >> 1
  EXPECT_EQ(l.straight, 1);
  IntRect b;
  l.Bounds(&b);
  EXPECT_EQ(b.xmin, 1);
  EXPECT_EQ(b.xmax, 10);
  EXPECT_EQ(b.ymin, -7);
  EXPECT_EQ(b.ymax, 2);
  const CurveSegment c = Curve(0, 0, 20, -30, 10, 0);
  c.Bounds(&b);
  EXPECT_EQ(b.xmax, 20);
  EXPECT_EQ(b.ymin, -30);
  CurveSegment r;
  c.Reverse(&r);
  EXPECT_EQ(r.x0, 10);
  EXPECT_EQ(r.x1, 0);
  EXPECT_EQ(r.cx, 20);
}

TEST(CurveSegments, FlatnessAndStrokeSplits) {
  struct Case {
    const char* name;
    CurveSegment c;
    int32_t flatness;
    bool split;
  };
  const Case cases[] = {
      {"line", Line(0, 0, 100, 100), 0, false},
      // a = |5 - 5| = 0, b = |0 - 1| = 1
      {"almost flat", Curve(0, 0, 5, 1, 10, 0), 1, false},
      // a = 0, b = 40: 40; the chord 10 is below twice 40
      {"tall bend", Curve(0, 0, 5, 40, 10, 0), 40, true},
      // a = 10, b = 10: 10 + 10 - 5; chord 100 is not below 2 * 15
      {"long gentle", Curve(0, 0, 60, 10, 100, 0), 15, false},
      // control 6 from the chord's midpoint: not more than 6
      {"at the threshold", Curve(0, 0, 5, 6, 10, 0), 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.c.FlatnessEstimate(), c.flatness);
    EXPECT_EQ(c.c.NeedsStrokeSplit(), c.split);
  }
}

TEST(CurveSegments, Splits) {
  const CurveSegment c = Curve(0, 0, 40, 80, 100, 0);
  CurveSegment a, b;
  c.SplitHalf(&a, &b);
  EXPECT_EQ(a.x0, 0);
  EXPECT_EQ(a.cx, 20);
  EXPECT_EQ(a.cy, 40);
  EXPECT_EQ(a.x1, 45);  // (20 + 70) >> 1
  EXPECT_EQ(a.y1, 40);
  EXPECT_EQ(b.x0, 45);
  EXPECT_EQ(b.cx, 70);
  EXPECT_EQ(b.x1, 100);
  EXPECT_EQ(a.straight, 0);
  CurveSegment h, k;
  c.SplitAt(0x8000, &h, &k);
  EXPECT_EQ(h.x1, 45);
  EXPECT_EQ(h.y1, 40);
  c.SplitAt(0x4000, &h, &k);
  // At t = 1/4: (1-t)^2 * 0 + 2t(1-t) * 40 + t^2 * 100 = 15 + 6.25
  EXPECT_NEAR(h.x1, 21, 1);
  EXPECT_NEAR(h.y1, 30, 1);
  EXPECT_EQ(k.x1, 100);
  // Halves of a line stay lines.
  Line(0, 0, 10, 10).SplitHalf(&a, &b);
  EXPECT_EQ(a.straight, 1);
  EXPECT_EQ(b.straight, 1);
}

TEST(CurveSegments, OffsetControlFollowsTheShorterLeg) {
  // Legs (10, 40) from the start and (-90, 40) from the end: the first is shorter.
  const CurveSegment c = Curve(0, 0, 10, 40, 100, 0);
  CurveSegment o;
  c.OffsetControl(IntPoint{0, 10}, IntPoint{100, 10}, &o);
  EXPECT_EQ(o.straight, 0);
  EXPECT_EQ(o.x0, 0);
  EXPECT_EQ(o.y0, 10);
  EXPECT_EQ(o.cx, 10);
  EXPECT_EQ(o.cy, 50);
  // Chords of half the length halve the leg.
  c.OffsetControl(IntPoint{0, 0}, IntPoint{50, 0}, &o);
  EXPECT_NEAR(o.cx, 5, 1);
  EXPECT_NEAR(o.cy, 20, 1);
  // A zero offset chord puts the control point on the start.
  c.OffsetControl(IntPoint{3, 3}, IntPoint{3, 3}, &o);
  EXPECT_EQ(o.cx, 3);
  EXPECT_EQ(o.cy, 3);
}

TEST(CurveSegments, CountCrossings) {
  // A diamond of four lines around (50, 50).
  const CurveSegment diamond[] = {Line(50, 0, 100, 50), Line(100, 50, 50, 100), Line(50, 100, 0, 50),
                                  Line(0, 50, 50, 0)};
  // A bulging curve from (0, 0) to (0, 100) through x = 50.
  const CurveSegment bulge = Curve(0, 0, 100, 50, 0, 100);
  struct Case {
    IntPoint p;
    int diamond_count;
    int bulge_count;
  };
  const Case cases[] = {
      {{40, 50}, 1, 1}, {{-10, 50}, 2, 1}, {{120, 50}, 0, 0}, {{52, 5}, 1, 0},
      {{5, 5}, 2, 1},   {{49, 90}, 1, 0},  {{50, -1}, 0, 0},  {{30, 99}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "point " << c.p.x << "," << c.p.y);
    int n = 0;
    for (const CurveSegment& s : diamond) n += s.CountCrossings(c.p, 0);
    EXPECT_EQ(n, c.diamond_count);
    EXPECT_EQ(bulge.CountCrossings(c.p, 0), c.bulge_count);
  }
  // Entirely left of the point.
  EXPECT_EQ(Curve(0, 0, 10, 50, 0, 100).CountCrossings(IntPoint{20, 50}, 0), 0);
  // A horizontal chord never counts.
  EXPECT_EQ(Line(0, 5, 10, 5).CountCrossings(IntPoint{-5, 5}, 0), 0);
}

// ---------------------------------------------------------------------------
// Edges

class Edges : public testing::Test {
 protected:
  Edges() : supply_(1) {
    builder_.Init(&supply_, &list_);
    fill_a_.table_index = 5;
    fill_b_.table_index = 9;
  }
  std::vector<const RasterEdge*> Made() const { return EdgeVector(list_); }

  TestEdgeSupply supply_;
  RasterEdge* list_ = nullptr;
  EdgeBuilder builder_;
  RasterFill fill_a_ = {};
  RasterFill fill_b_ = {};
};

TEST_F(Edges, InitSetsTheNonZeroRule) {
  EXPECT_EQ(builder_.rule, 2);
  EXPECT_EQ(builder_.factor, 1);
  EXPECT_EQ(builder_.depth, 0);
  TestEdgeSupply four(4);
  EdgeBuilder b;
  b.Init(&four, &list_);
  EXPECT_EQ(b.factor, 4);
  b.Init(nullptr, &list_);
  EXPECT_EQ(b.factor, 1);
  EXPECT_EQ(b.AddLine(IntPoint{0, 0}, IntPoint{5, 5}), nullptr);  // no pool
}

TEST_F(Edges, LinesAreOrderedTopDown) {
  builder_.fill_a = &fill_a_;
  builder_.fill_b = &fill_b_;
  builder_.rule = 1;
  EXPECT_EQ(builder_.AddLine(IntPoint{0, 5}, IntPoint{9, 5}), nullptr);  // horizontal
  RasterEdge* up = builder_.AddLine(IntPoint{10, 20}, IntPoint{4, 2});
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->x0, 4);
  EXPECT_EQ(up->y0, 2);
  EXPECT_EQ(up->x1, 10);
  EXPECT_EQ(up->y1, 20);
  EXPECT_EQ(up->flags, MakeEdgeFlags(5, 9, true, false, 1));
  RasterEdge* down = builder_.AddLine(IntPoint{0, 600}, IntPoint{10, 601});
  EXPECT_EQ(down->flags & kEdgeDown, kEdgeDown);
  EXPECT_EQ(list_, down);
  EXPECT_EQ(down->next, up);
  // A tall straight segment stays one edge.
  RasterEdge* tall = builder_.AddLine(IntPoint{0, 0}, IntPoint{10, 600});
  EXPECT_EQ(tall->y1, 600);
  EXPECT_EQ(Made().size(), 3u);
  supply_.set_limit(3);
  EXPECT_EQ(builder_.AddLine(IntPoint{0, 0}, IntPoint{1, 1}), nullptr);  // pool exhausted
}

TEST_F(Edges, ControlPointsBeyondTheEnds) {
  // 2 units above the upper end: kept, flattened onto the end.
  builder_.AddCurve(Curve(0, 10, 20, 8, 40, 100));
  ASSERT_EQ(Made().size(), 1u);
  EXPECT_EQ(Made()[0]->cy, 10);
  list_ = nullptr;
  // 3 units above: split at the extremum into two y-monotonic pieces, one
  // running up and one down.
  builder_.AddCurve(Curve(0, 10, 20, 7, 40, 10));
  ASSERT_EQ(Made().size(), 2u);
  for (const RasterEdge* e : Made()) {
    EXPECT_LT(e->y0, e->y1);
    EXPECT_GE(e->cy, e->y0);
    EXPECT_LE(e->cy, e->y1);
  }
  EXPECT_NE(Made()[0]->flags & kEdgeDown, Made()[1]->flags & kEdgeDown);
  list_ = nullptr;
  // Below the lower end: up to 2 units kept.
  builder_.AddCurve(Curve(0, 0, 20, 102, 40, 100));
  ASSERT_EQ(Made().size(), 1u);
  EXPECT_EQ(Made()[0]->cy, 100);
  list_ = nullptr;
  builder_.AddCurve(Curve(0, 0, 20, 130, 40, 100));
  EXPECT_EQ(Made().size(), 2u);
  EXPECT_EQ(builder_.depth, 0);
}

TEST_F(Edges, TallCurvesAreHalvedAndDirectionsKept) {
  builder_.AddCurve(Curve(10, 600, 30, 300, 0, 0));  // runs upwards
  const auto made = Made();
  ASSERT_GE(made.size(), 3u);
  for (const RasterEdge* e : made) {
    EXPECT_LE(e->y1 - e->y0, 256);
    EXPECT_EQ(e->flags & kEdgeDown, 0u);
    EXPECT_EQ(e->flags >> kEdgeRuleShift, 2u);
  }
  // Pieces join up from 0 to 600.
  int covered = 0;
  for (const RasterEdge* e : made) covered += e->y1 - e->y0;
  EXPECT_EQ(covered, 600);
  // A nearly straight piece is marked straight.
  list_ = nullptr;
  EXPECT_EQ(builder_.AddCurve(Curve(0, 0, 1, 50, 0, 100)), 1);
  EXPECT_NE(Made()[0]->flags & kEdgeStraight, 0u);
  list_ = nullptr;
  EXPECT_EQ(builder_.AddCurve(Curve(0, 0, 40, 50, 0, 100)), 0);
  EXPECT_EQ(Made()[0]->flags & kEdgeStraight, 0u);
  // Horizontal segments give nothing.
  list_ = nullptr;
  EXPECT_EQ(builder_.AddCurve(Line(0, 7, 50, 7)), 0);
  EXPECT_TRUE(Made().empty());
}

// Halving goes 16 levels deep. A piece still taller than 256 units there
// would need a 17th: the whole curve is dropped, and the depth is back
// where it started.
TEST_F(Edges, ACurveNeedingASeventeenthHalvingIsDropped) {
  // From the top: 2^16 pieces of 258 units each, all dropped.
  const int32_t too_tall = (256 + 2) << 16;
  EXPECT_EQ(builder_.AddCurve(Line(0, 0, 0, too_tall)), 0);
  EXPECT_TRUE(Made().empty());
  EXPECT_EQ(builder_.depth, 0);
  EXPECT_EQ(builder_.AddCurve(Curve(0, too_tall, 40, too_tall / 2, 0, 0)), 0);
  EXPECT_TRUE(Made().empty());
  EXPECT_EQ(builder_.depth, 0);
  // Two levels left: 1024 units halve twice into four edges, 1100 units
  // would need a third halving and give none.
  builder_.depth = 14;
  builder_.AddCurve(Line(0, 0, 0, 1024));
  ASSERT_EQ(Made().size(), 4u);
  for (const RasterEdge* e : Made()) EXPECT_EQ(e->y1 - e->y0, 256);
  EXPECT_EQ(builder_.depth, 14);
  list_ = nullptr;
  builder_.AddCurve(Line(0, 0, 0, 1100));
  EXPECT_TRUE(Made().empty());
  EXPECT_EQ(builder_.depth, 14);
}

TEST_F(Edges, FarCoordinates) {
  builder_.far_coordinates = 1;
  // Entirely left of -16000 and reaching past -32000: a vertical at -32000.
  builder_.AddCurve(Curve(-60000, -200, -50000, 0, -40000, 200));
  ASSERT_EQ(Made().size(), 2u);  // 400 tall: halved first
  for (const RasterEdge* e : Made()) {
    EXPECT_EQ(e->x0, -32000);
    EXPECT_EQ(e->x1, -32000);
    EXPECT_NE(e->flags & kEdgeStraight, 0u);
  }
  list_ = nullptr;
  // Right of 16000.
  builder_.AddLine(IntPoint{20000, 0}, IntPoint{40000, 100});
  ASSERT_EQ(Made().size(), 1u);
  EXPECT_EQ(Made()[0]->x0, 32000);
  list_ = nullptr;
  // Wholly above -16000 or below 16000: nothing.
  builder_.AddLine(IntPoint{0, -20000}, IntPoint{5, -19900});
  builder_.AddLine(IntPoint{0, 17000}, IntPoint{5, 17100});
  EXPECT_TRUE(Made().empty());
  // Crossing the far range in x: halved until the pieces fit.
  builder_.AddLine(IntPoint{-40000, 0}, IntPoint{40000, 200});
  for (const RasterEdge* e : Made()) {
    EXPECT_GE(e->x0, -32000);
    EXPECT_LE(e->x1, 32000);
  }
  EXPECT_EQ(builder_.depth, 0);
}

// ---------------------------------------------------------------------------
// Strokes, drawn through the rasterizer

class Strokes : public testing::Test {
 protected:
  Strokes() : surface_(128, 96, 0xFFFF), ctx_(&env_.env), kit_(&env_, &ctx_) {}

  // Strokes a path of sub-pixel points (no segment: a dot at the pen) in
  // black of the given alpha over white; returns the number of pixels
  // touched.
  int Stroke(int factor, int32_t width, const std::vector<CurveSegment>& path, IntPoint pen = {0, 0},
             uint32_t alpha = 255) {
    for (int y = 0; y < surface_.height(); ++y)
      for (int x = 0; x < surface_.width(); ++x) surface_.At(x, y) = 0xFFFF;
    supply_.reset(new TestEdgeSupply(factor));
    ctx_.SetTarget(surface_.surface(), nullptr, factor);
    ctx_.Reset();
    ctx_.MarkDestinationValid();
    RasterFill* fill = kit_.Solid(0, 0, 0, alpha);
    list_ = nullptr;
    builder_.Init(supply_.get(), &list_);
    builder_.BeginStroke(width, fill);
    if (path.empty()) builder_.SetPen(pen);
    for (const CurveSegment& s : path) builder_.StrokeSegment(s);
    builder_.EndStroke();
    ctx_.AddEdges(list_, fill, nullptr);
    ctx_.PaintRows();
    EXPECT_TRUE(surface_.GuardsIntact());
    int n = 0;
    for (uint16_t p : surface_.Pixels()) n += p != 0xFFFF;
    return n;
  }
  // Painted area in pixels, partly covered pixels counted by their share.
  double Area() {
    double a = 0;
    for (uint16_t p : surface_.Pixels()) a += 1.0 - Expand6((p >> 5) & 0x3F) / 255.0;
    return a;
  }
  bool Painted(int x, int y) { return surface_.At(x, y) != 0xFFFF; }
  bool Full(int x, int y) { return surface_.At(x, y) == 0x0000; }

  Environment env_;
  TestSurface surface_;
  RasterContext ctx_;
  FillKit kit_;
  std::unique_ptr<TestEdgeSupply> supply_;
  RasterEdge* list_ = nullptr;
  EdgeBuilder builder_;
};

TEST_F(Strokes, WidthIsAtLeastOnePixel) {
  struct Case {
    int factor;
    int32_t width;
    int32_t want;
    int32_t wide;
  };
  const Case cases[] = {{4, 0, 4, 1}, {4, 1, 4, 1}, {4, 9, 9, 1}, {2, 1, 2, 0},
                        {2, 3, 3, 0}, {2, 4, 4, 1}, {1, 0, 1, 0}, {1, 3, 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "factor " << c.factor << " width " << c.width);
    TestEdgeSupply supply(c.factor);
    EdgeBuilder b;
    b.Init(&supply, &list_);
    b.BeginStroke(c.width, nullptr);
    EXPECT_EQ(b.width, c.want);
    EXPECT_EQ(b.wide, c.wide);
    EXPECT_EQ(b.started, 0);
    EXPECT_EQ(b.pen.x, kNoPenPoint);
  }
}

TEST_F(Strokes, ArcPiecesByTurn) {
  struct Case {
    double turn;  // degrees
    double radius;
    size_t edges;
    bool straight;
  };
  // Arcs from angle 90 downwards: each piece is monotonic in y and short, so
  // each makes one edge.
  const Case cases[] = {{90, 100, 2, false}, {45, 100, 1, false}, {180, 100, 4, false},
                        {0.5, 1000, 1, true}, {200, 100, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.turn);
    TestEdgeSupply supply(1);
    RasterEdge* list = nullptr;
    EdgeBuilder b;
    b.Init(&supply, &list);
    b.BeginStroke(Fix(2 * c.radius), nullptr);
    // The short turn starts at 0.5 degrees so that its chord is not level.
    const double from = c.turn < 1 ? c.turn : 90;
    const double a = from * M_PI / 180, e = (from - c.turn) * M_PI / 180;
    const IntPoint centre = {2000, 2000};
    const IntPoint p0 = {Fix(2000 + c.radius * std::cos(a)), Fix(2000 + c.radius * std::sin(a))};
    const IntPoint p1 = {Fix(2000 + c.radius * std::cos(e)), Fix(2000 + c.radius * std::sin(e))};
    b.AddRoundJoin(p0, p1, centre);
    const auto made = EdgeVector(list);
    ASSERT_EQ(made.size(), c.edges);
    EXPECT_EQ((made[0]->flags & kEdgeStraight) != 0, c.straight);
    // Every piece starts on the circle.
    for (const RasterEdge* edge : made) {
      EXPECT_NEAR(std::hypot(edge->x0 - 2000, edge->y0 - 2000), c.radius, 2);
      EXPECT_NEAR(std::hypot(edge->x1 - 2000, edge->y1 - 2000), c.radius, 2);
    }
  }
}

TEST_F(Strokes, OnePixelHorizontalLineCoversOneRow) {
  // Factor 4, width 4, y = 17 sub-pixels: centred on pixel row 4.
  const int painted = Stroke(4, 4, {Line(8, 17, 200, 17)});
  EXPECT_GT(painted, 40);
  for (int x = 3; x < 49; ++x) {
    EXPECT_TRUE(Full(x, 4)) << x;
    EXPECT_FALSE(Painted(x, 3)) << x;
    EXPECT_FALSE(Painted(x, 5)) << x;
  }
  // Width 8 lands on pixel edges: rows 4 and 5 (y = 19 -> 20 +- 4).
  Stroke(4, 8, {Line(8, 19, 200, 19)});
  for (int x = 4; x < 48; ++x) {
    EXPECT_TRUE(Full(x, 4) && Full(x, 5)) << x;
    EXPECT_FALSE(Painted(x, 3) || Painted(x, 6)) << x;
  }
  // Vertical lines at factor 2, width 2 (thin): one column, x = 11 -> pixel 5.
  Stroke(2, 2, {Line(11, 4, 11, 60)});
  for (int y = 3; y < 29; ++y) {
    EXPECT_TRUE(Full(5, y)) << y;
    EXPECT_FALSE(Painted(4, y) || Painted(6, y)) << y;
  }
}

TEST_F(Strokes, ThinLinesAtFactorOne) {
  struct Case {
    int32_t width;
    CurveSegment line;
    std::vector<int> rows;  // rows fully painted at x = 20
  };
  const Case cases[] = {
      {1, Line(5, 10, 40, 10), {10}},
      {1, Line(40, 10, 5, 10), {10}},
      {2, Line(5, 10, 40, 10), {9, 10}},
      {3, Line(5, 10, 40, 10), {9, 10, 11}},
      {3, Line(40, 10, 5, 10), {8, 9, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " from x " << c.line.x0);
    const int painted = Stroke(1, c.width, {c.line});
    EXPECT_EQ(painted, static_cast<int>(35 * c.rows.size()));
    for (int y = 5; y < 15; ++y) {
      const bool want = std::find(c.rows.begin(), c.rows.end(), y) != c.rows.end();
      EXPECT_EQ(Full(20, y), want) << y;
    }
  }
  // Steep lines band across x.
  EXPECT_EQ(Stroke(1, 1, {Line(12, 3, 12, 40)}), 37);
  EXPECT_TRUE(Full(12, 20));
  EXPECT_EQ(Stroke(1, 2, {Line(12, 40, 12, 3)}), 74);
}

TEST_F(Strokes, ALoneMoveToDrawsADot) {
  // Wide: a disc of the stroke width.
  const int disc = Stroke(1, 20, {}, IntPoint{30, 24});
  EXPECT_NEAR(disc, M_PI * 100, 20);
  EXPECT_TRUE(Full(30, 24));
  EXPECT_FALSE(Painted(21, 15));  // the corner of the square around it
  EXPECT_TRUE(Full(21, 24));
  // Thin: a square of the width.
  EXPECT_EQ(Stroke(1, 3, {}, IntPoint{30, 24}), 9);
  EXPECT_TRUE(Full(29, 23) && Full(31, 25));
}

TEST_F(Strokes, ClosedRectangleHasRoundOuterAndSquareInnerCorners) {
  // (30, 25)-(98, 71) stroked 40 wide: the hole is (50, 45)-(78, 51).
  const std::vector<CurveSegment> rect = {Line(30, 25, 98, 25), Line(98, 25, 98, 71), Line(98, 71, 30, 71),
                                          Line(30, 71, 30, 25)};
  Stroke(1, 40, rect);
  // Outer corners are round: around (98, 71) the pixel 18 right and 12 down
  // lies 22 away, outside the radius of 20; 18 right alone is inside.
  EXPECT_FALSE(Painted(98 + 18, 71 + 12));
  EXPECT_TRUE(Full(98 + 18, 71));
  EXPECT_TRUE(Full(98 + 12, 71 + 12));
  EXPECT_FALSE(Painted(30 - 18, 25 - 12));
  EXPECT_TRUE(Full(30 - 12, 25 - 12));
  // Inner corners are square.
  EXPECT_TRUE(Full(49, 44));
  EXPECT_FALSE(Painted(50, 45));
  EXPECT_TRUE(Full(78, 51));
  EXPECT_FALSE(Painted(77, 50));
  EXPECT_FALSE(Painted(64, 48));
}

TEST_F(Strokes, ThickFrameCorners) {
  // A frame from (16, 12) to (48, 36), width 8: round outside, square inside.
  const std::vector<CurveSegment> rect = {Line(16, 12, 48, 12), Line(48, 12, 48, 36), Line(48, 36, 16, 36),
                                          Line(16, 36, 16, 12)};
  Stroke(1, 8, rect);
  // Outside corner: (12, 8) is the corner of the offset square; the arc of
  // radius 4 around (16, 12) leaves it empty.
  EXPECT_FALSE(Painted(12, 8));
  EXPECT_TRUE(Full(16, 9));
  EXPECT_TRUE(Full(13, 12));
  // Inside corner: square, (19, 15) is painted and (20, 16) is the hole.
  EXPECT_TRUE(Full(19, 15));
  EXPECT_FALSE(Painted(20, 16));
  EXPECT_FALSE(Painted(32, 24));
}

TEST_F(Strokes, OverlapsArePaintedOnce) {
  // A zigzag folding back over itself, half transparent: every painted pixel
  // has the same colour under the non-zero rule.
  const std::vector<CurveSegment> zigzag = {Line(5, 10, 55, 30), Line(55, 30, 5, 30), Line(5, 30, 55, 10),
                                            Curve(55, 10, 70, 40, 20, 40)};
  Stroke(1, 6, zigzag, IntPoint{0, 0}, 128);
  uint16_t seen = 0;
  int painted = 0;
  for (uint16_t p : surface_.Pixels()) {
    if (p == 0xFFFF) continue;
    if (!seen) seen = p;
    EXPECT_EQ(p, seen);
    ++painted;
  }
  EXPECT_GT(painted, 200);
}

TEST_F(Strokes, StrokeAreas) {
  // A straight line 40 long, width 10: 400 plus two half discs.
  EXPECT_NEAR(Stroke(1, 10, {Line(12, 20, 52, 20)}), 400 + M_PI * 25, 25);
  // A quarter circle of radius 30 drawn as two quadratic pieces, width 6.
  const double k = 30 * std::tan(M_PI / 8);
  const std::vector<CurveSegment> arc = {
      Curve(5, 40, 5, Fix(40 - k), Fix(5 + 30 - 30 * std::cos(M_PI / 4)), Fix(40 - 30 * std::sin(M_PI / 4))),
      Curve(Fix(5 + 30 - 30 * std::cos(M_PI / 4)), Fix(40 - 30 * std::sin(M_PI / 4)), Fix(5 + 30 - k), 10, 35, 10)};
  EXPECT_NEAR(Stroke(1, 6, arc), M_PI / 2 * 30 * 6 + M_PI * 9, 30);
  EXPECT_NEAR(Area(), M_PI / 2 * 30 * 6 + M_PI * 9, 30);
  // At factor 4 the same line covers the same area in pixels.
  Stroke(4, 40, {Line(48, 80, 208, 80)});
  EXPECT_NEAR(Area(), 400 + M_PI * 25, 10);
}

// Axis-aligned wide lines are snapped to the pixel grid; next to the largest
// coordinate the rounding wraps like the rest of the coordinate arithmetic
// instead of overflowing, and far-coordinate building keeps what it makes in
// range.
TEST(StrokeSnapping, NearTheLargestCoordinate) {
  const int32_t far = INT32_MAX - 1;
  struct Case {
    int factor;
    int32_t width;
  } cases[] = {{4, 8}, {2, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "factor " << c.factor << " width " << c.width);
    TestEdgeSupply supply(c.factor);
    RasterEdge* list = nullptr;
    EdgeBuilder b;
    b.Init(&supply, &list);
    b.far_coordinates = 1;
    b.BeginStroke(c.width, nullptr);
    b.StrokeSegment(Line(0, far, 200, far));
    b.StrokeSegment(Line(far, 200, far, 0));
    b.EndStroke();
    // The vertical line lies beyond the far range: flattened there.
    EXPECT_FALSE(EdgeVector(list).empty());
    for (const RasterEdge* e : EdgeVector(list)) {
      EXPECT_LT(e->y0, e->y1);
      EXPECT_GE(std::min(e->x0, e->x1), -32000);
      EXPECT_LE(std::max(e->x0, e->x1), 32000);
    }
  }
}

TEST_F(Strokes, SegmentsOfOnePointDoNothing) {
  TestEdgeSupply supply(1);
  EdgeBuilder b;
  RasterEdge* list = nullptr;
  b.Init(&supply, &list);
  b.BeginStroke(10, nullptr);
  b.StrokeSegment(Line(5, 5, 5, 5));
  EXPECT_EQ(b.started, 0);
  EXPECT_EQ(b.pen.x, kNoPenPoint);
  EXPECT_EQ(supply.count(), 0u);
}

}  // namespace
