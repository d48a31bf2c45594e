// Edges as wide as their 16-bit coordinates allow, and random edge soup: the
// rasterizer must stay inside the surface and compute wide edges exactly.
#include <gtest/gtest.h>

#include <random>

#include "tests/display/raster_test_support.h"
#include "tests/support/rgb565_colours.h"

using namespace rastertest;

namespace {

using rgb565::kWhite;
using rgb565::kRed;

int RedCount(TestSurface& s, int y) {
  int n = 0;
  for (int x = 0; x < s.width(); ++x) n += s.At(x, y) == kRed;
  return n;
}

// (x1 - x0) * 65536 overflows 32 bits here: the edge must still land on x = 8
// at row 1.
TEST(RasterWideEdges, LineSlopeNeedsMoreThan32Bits) {
  Environment env;
  TestSurface s(16, 2);
  RasterContext ctx(&env.env);
  Scene scene(&ctx);
  ctx.SetTarget(s.surface(), nullptr, 1);
  ctx.Reset();
  ctx.MarkDestinationValid();
  RasterFill* red = scene.Solid(255, 0, 0, 255);
  ctx.AddEdges(scene.Polygon({{-32000, 0}, {32016, 2}, {-32000, 2}}, red, kRuleEvenOdd), red, nullptr);
  ctx.PaintRows();
  EXPECT_EQ(RedCount(s, 0), 0);
  EXPECT_EQ(RedCount(s, 1), 8);
  EXPECT_EQ(s.At(7, 1), kRed);
  EXPECT_EQ(s.At(8, 1), kWhite);
}

// A curve bulging 32000 units sideways over two rows: its forward differences
// exceed 32 bits. At row 1 it lies near its far point, so the row is covered.
TEST(RasterWideEdges, CurveForwardDifferencesNeedMoreThan32Bits) {
  for (int factor : {1, 2, 4}) {
    SCOPED_TRACE(factor);
    Environment env;
    TestSurface s(16, 4);
    RasterContext ctx(&env.env);
    Scene scene(&ctx);
    ctx.SetTarget(s.surface(), nullptr, factor);
    ctx.Reset();
    ctx.MarkDestinationValid();
    RasterFill* red = scene.Solid(255, 0, 0, 255);
    RasterEdge* list = nullptr;
    const int k = factor;
    scene.Curve(&list, 0, 0, 32000, 2 * k, 0, 4 * k, red->table_index, 0, kRuleEvenOdd);
    scene.Line(&list, 0, 4 * k, 0, 0, red->table_index, 0, kRuleEvenOdd);
    ctx.AddEdges(list, red, nullptr);
    ctx.PaintRows();
    EXPECT_EQ(RedCount(s, 1), 16);
    EXPECT_EQ(RedCount(s, 2), 16);
    EXPECT_TRUE(s.GuardsIntact());
  }
}

// Random edges of every shape and flag value, under clips and fills of every
// kind, at every factor: nothing outside the surface is touched.
TEST(RasterRobustness, RandomEdgeSoupStaysInsideTheSurface) {
  std::mt19937 rng(7);
  auto coord = [&](int range) { return static_cast<int>(rng() % (2 * range + 1)) - range; };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    Environment env;
    const int factor = 1 << (round % 3);
    TestSurface s(5 + round % 37, 3 + round % 19);
    RasterContext ctx(&env.env);
    Scene scene(&ctx);
    IntRect clip = {coord(8), 40 + coord(8), coord(6), 20 + coord(6)};
    ctx.SetTarget(s.surface(), round % 4 == 0 ? &clip : nullptr, factor);
    ctx.Reset();
    if (round % 5) ctx.MarkDestinationValid();
    std::vector<RasterFill*> fills;
    RasterFill* clip_fill = scene.ClipFill();
    ctx.AddEdges(nullptr, clip_fill, ClipChainEnd());
    for (int i = 0; i < 6; ++i) {
      RasterFill* f = scene.Solid(rng() & 255, rng() & 255, rng() & 255, (rng() % 3) ? 255 : rng() & 255);
      fills.push_back(f);
    }
    for (int obj = 0; obj < 4; ++obj) {
      RasterEdge* list = nullptr;
      const int range = (round % 7 == 0) ? 32767 : 60 * factor;
      for (int e = 0; e < 12; ++e) {
        const uint32_t fa = rng() % 12, fb = rng() % 12;  // some name no fill
        if (rng() % 2) {
          scene.Line(&list, coord(range), coord(range), coord(range), coord(range), fa, fb, rng() % 4);
        } else {
          // Keep curves monotonic in y as the edge builder does.
          int y0 = coord(range), y1 = coord(range);
          if (y0 > y1) std::swap(y0, y1);
          if (y0 == y1) ++y1;
          const int cy = y0 + static_cast<int>(rng() % static_cast<unsigned>(y1 - y0 + 1));
          scene.Curve(&list, coord(range), y0, coord(range), cy, coord(range), y1, fa, fb, rng() % 4);
        }
      }
      RasterFill* f = fills[obj];
      f->next_in_shape = nullptr;
      ctx.AddEdges(list, f, (obj == 2) ? clip_fill : nullptr);
    }
    // The clip fill's own edges.
    ctx.BucketEdges(scene.Rect(coord(40), coord(40), coord(80), coord(80), clip_fill, kRuleNonZero));
    ctx.PaintRows();
    ASSERT_TRUE(s.GuardsIntact());
    EXPECT_TRUE(env.player.errors.empty());
  }
}

}  // namespace
