/*
 * Draws small shapes into an in-memory RGB565 surface and compares the resulting pixels, errors
 * and counters with exact expected values. A typical test calls SetTarget, Reset and
 * MarkDestinationValid, makes fills and edge lists through a Scene, files them with AddEdges and
 * lets PaintRows turn them into pixels. Edge coordinates are in sub-pixels, so a pixel position is
 * multiplied by the antialias factor before it is filed. The environment supplies the allocator,
 * player and routine table that the contexts use, and tests change these to force failures,
 * request an interrupt or count painter calls.
 */
#include "player/display/raster_context.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/display/raster_test_support.h"
#include "tests/support/rgb565_colours.h"

using namespace rastertest;

namespace {

using rgb565::kWhite;
using rgb565::kRed;
using rgb565::kGreen;
using rgb565::kBlue;

// Members are built in declaration order, which matters here: the context takes a pointer into
// env_ and the scene takes a pointer to the context. Destruction runs the other way, so neither
// outlives what it points to.
class Raster : public testing::Test {
 protected:
  Raster() : surface_(16, 8), ctx_(&env_.env), scene_(&ctx_) {}

  // Starts a batch. The target comes first because Reset prepares the row buckets for it; marking
  // the destination valid then makes the white pixels already on the surface count when something
  // translucent is drawn over them.
  void Begin(int factor, const IntRect* clip = nullptr) {
    ctx_.SetTarget(surface_.surface(), clip, factor);
    ctx_.Reset();
    ctx_.MarkDestinationValid();
  }
  // One row as characters: R, G, B, W (white) or ? for anything else.
  std::string RowString(int y) {
    std::string s;
    for (int x = 0; x < surface_.width(); ++x) {
      switch (surface_.At(x, y)) {
        case kRed: s += 'R'; break;
        case kGreen: s += 'G'; break;
        case kBlue: s += 'B'; break;
        // The background prints as a dot, so an expected string reads as a picture of the row.
        case kWhite: s += '.'; break;
        default: s += '?';
      }
    }
    return s;
  }

  Environment env_;
  TestSurface surface_;
  RasterContext ctx_;
  Scene scene_;
};

// Vertical edges over the whole height, at factor 1. Each crossing is
// {x, fill A, fill B, rule, downwards}; fills are 'R', 'G', 'B' or 0.
struct Crossing {
  int x;
  char a, b;
  uint32_t rule;
  bool down;
};

// Each case gives one row's crossings from left to right. Rule 0 toggles both fills of an edge, so
// {8, 'R', 'G'} ends red and starts green. Rule 1 toggles whatever the direction. Rule 2 keeps a
// signed count: downwards at 2 and 4 and upwards at 6 and 8 gives 1, 2, 1, 0, so pixels 2 to 7 are
// filled. A count of -1 fills as well, as the opposite directions case shows between 9 and 12.
TEST_F(Raster, FillRules) {
  struct Case {
    const char* name;
    std::vector<Crossing> edges;
    const char* want;
  } cases[] = {
      {"rule 0 toggles A then B",
       {{4, 0, 'R', 0, true}, {8, 'R', 'G', 0, true}, {12, 'G', 0, 0, true}},
       "....RRRRGGGG...."},
      {"rule 0: two edges carrying A at one place cancel",
       {{2, 'R', 0, 0, true}, {6, 'R', 0, 0, true}, {6, 'R', 0, 0, true}, {10, 'R', 0, 0, true}},
       "..RRRRRRRR......"},
      {"rule 1 even-odd", {{2, 'R', 0, 1, true}, {4, 'R', 0, 1, true}, {6, 'R', 0, 1, false},
                          {8, 'R', 0, 1, false}},
       "..RR..RR........"},
      {"rule 2: crossing twice in one direction stays filled",
       {{2, 'R', 0, 2, true}, {4, 'R', 0, 2, true}, {6, 'R', 0, 2, false}, {8, 'R', 0, 2, false}},
       "..RRRRRR........"},
      {"rule 2: opposite directions", {{2, 'R', 0, 2, true}, {5, 'R', 0, 2, false},
                                       {9, 'R', 0, 2, false}, {12, 'R', 0, 2, true}},
       "..RRR....RRR...."},
      {"fill nearer the viewer covers", {{1, 'R', 0, 1, true}, {3, 'B', 0, 1, true},
                                         {7, 'R', 0, 1, true}, {9, 'B', 0, 1, true}},
       ".RRBBBBBB......."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int x = 0; x < 16; ++x)
      for (int y = 0; y < 8; ++y) surface_.At(x, y) = kWhite;
    Scene scene(&ctx_);
    Begin(1);
    // The last argument is the stacking number within the shape, and the higher one is nearer the
    // viewer. That is why blue (3) hides red (1) where they overlap in the last case.
    RasterFill* r = scene.Solid(255, 0, 0, 255, 1);
    RasterFill* g = scene.Solid(0, 255, 0, 255, 2);
    RasterFill* b = scene.Solid(0, 0, 255, 255, 3);
    // Table index 0 means no fill on that side of the edge, so a 0 in a crossing maps to it. Real
    // fills get indices from 1 upwards.
    auto index = [&](char f) -> uint32_t {
      return f == 'R' ? r->table_index : f == 'G' ? g->table_index : f == 'B' ? b->table_index : 0;
    };
    RasterEdge* list = nullptr;
    for (const Crossing& e : c.edges) {
      // Swapping the end points is how an edge gets its direction. The covered rows are the same
      // both ways; the winding count of rule 2 is what changes.
      if (e.down) {
        scene.Line(&list, e.x, 0, e.x, 8, index(e.a), index(e.b), e.rule);
      } else {
        scene.Line(&list, e.x, 8, e.x, 0, index(e.a), index(e.b), e.rule);
      }
    }
    // AddEdges receives just the first fill of a shape and reaches the others through this chain.
    // Without the links green and blue would not be registered for the object.
    r->next_in_shape = g;
    g->next_in_shape = b;
    ctx_.AddEdges(list, r, nullptr);
    ctx_.PaintRows();
    for (int y = 0; y < 8; ++y) EXPECT_EQ(RowString(y), c.want) << "row " << y;
    EXPECT_TRUE(surface_.GuardsIntact());
  }
}

// An edge from y 2 to y 5 covers rows 2, 3 and 4. Leaving out the end row lets edges that join at
// a vertex share that y without both crossing the same row.
TEST_F(Raster, EdgesCoverRowsFromStartToBeforeEndAndHorizontalOnesNothing) {
  Begin(1);
  RasterFill* r = scene_.Solid(255, 0, 0, 255);
  RasterEdge* list = nullptr;
  scene_.Line(&list, 2, 2, 2, 5, r->table_index, 0, kRuleEvenOdd);
  scene_.Line(&list, 6, 2, 6, 5, r->table_index, 0, kRuleEvenOdd);
  // A horizontal edge, filed as the shape code would never do it.
  RasterEdge flat = {};
  flat.x0 = 9;
  flat.x1 = 14;
  flat.y0 = flat.y1 = 3;
  flat.flags = MakeEdgeFlags(r->table_index, 0, true, true, kRuleEvenOdd);
  // The flat edge heads the list, so the two good edges behind it must still be filed after it has
  // been passed over.
  flat.next = list;
  ctx_.AddEdges(&flat, r, nullptr);
  ctx_.PaintRows();
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(RowString(y), y >= 2 && y < 5 ? "..RRRR.........." : "................") << y;
  }
}

// A slanted line and a curve that start above the clip are stepped to the
// clip's first row exactly as when every row is scanned.
TEST_F(Raster, EdgeStartingAboveTheClipIsSteppedExactly) {
  // The first pass paints all rows and the second starts at row 7 through the clip. Both must
  // agree on rows 7 to 15, which fails if an edge's position at the clip's first row differs from
  // the one reached by stepping through rows 0 to 6.
  for (int factor : {1, 2, 4}) {
    SCOPED_TRACE(factor);
    std::vector<uint16_t> full, clipped;
    for (int pass = 0; pass < 2; ++pass) {
      TestSurface s(16, 16);
      RasterContext ctx(&env_.env);
      Scene scene(&ctx);
      // IntRect is ordered xmin, xmax, ymin, ymax, with the maxima exclusive, so this keeps the
      // full width and rows 7 to 15.
      IntRect clip = {0, 16, 7, 16};
      ctx.SetTarget(s.surface(), pass ? &clip : nullptr, factor);
      ctx.Reset();
      ctx.MarkDestinationValid();
      RasterFill* f = scene.Solid(0, 0, 255, 255);
      const int k = factor;
      RasterEdge* list = nullptr;
      // The odd offsets keep the slope from being a whole number. At factor 1 the line runs from
      // (1, 0) to (14, 17), a step of 13/17 per row, so rounding errors in the stepping would show
      // up as shifted pixels.
      scene.Line(&list, 1 * k, 0, 13 * k + 1, 15 * k + 2, f->table_index, 0, kRuleEvenOdd);
      scene.Curve(&list, 15 * k, 0, 2 * k, 5 * k, 14 * k + 3, 15 * k + 2, f->table_index, 0,
                  kRuleEvenOdd);
      ctx.AddEdges(list, f, nullptr);
      ctx.PaintRows();
      std::vector<uint16_t> rows;
      for (int y = 7; y < 16; ++y)
        for (int x = 0; x < 16; ++x) rows.push_back(s.At(x, y));
      (pass ? clipped : full) = rows;
      if (pass) {
        // The row just above the clip must stay untouched, otherwise equal rows below it would not
        // prove that the clip was honoured.
        for (int x = 0; x < 16; ++x) EXPECT_EQ(s.At(x, 6), kWhite);
      }
    }
    EXPECT_EQ(full, clipped);
    // The shape did cover something there.
    EXPECT_NE(std::count(full.begin(), full.end(), kWhite), static_cast<long>(full.size()));
  }
}

// An object counts as invisible when every fill in its chain has alpha 0. It then leaves no edges
// pending and uses up no layer, so the next object still starts from layer 0.
TEST_F(Raster, ObjectWhoseFillsAreAllClearAddsNothing) {
  Begin(1);
  RasterFill* clear1 = scene_.Solid(255, 0, 0, 0);
  RasterFill* clear2 = scene_.Solid(0, 255, 0, 0);
  clear1->next_in_shape = clear2;
  ctx_.AddEdges(scene_.Rect(0, 0, 8, 8, clear1), clear1, nullptr);
  EXPECT_FALSE(ctx_.edges_pending());
  EXPECT_EQ(ctx_.layer(), 0u);
  RasterFill* red = scene_.Solid(255, 0, 0, 255, 7);
  ctx_.AddEdges(scene_.Rect(0, 0, 8, 8, red), red, nullptr);
  EXPECT_TRUE(ctx_.edges_pending());
  // The layer moves on by 0x10000 after an object has been filed. The red fill therefore took its
  // order from the old layer, 0 + 7 = 7, and the next object will start at 0x10000.
  EXPECT_EQ(ctx_.layer(), 0x10000u);
  EXPECT_EQ(red->order, 7u);
}

// Blue gets order 0 + 5 and red 0x10000 + 1, so red wins the overlap from 6 to 9 although its own
// number is lower. This holds while stacking numbers within one object stay below the layer step.
TEST_F(Raster, LaterObjectsStackAboveWhateverTheirFillIndices) {
  Begin(1);
  RasterFill* blue = scene_.Solid(0, 0, 255, 255, 5);
  ctx_.AddEdges(scene_.Rect(0, 0, 10, 8, blue), blue, nullptr);
  RasterFill* red = scene_.Solid(255, 0, 0, 255, 1);
  ctx_.AddEdges(scene_.Rect(6, 0, 16, 8, red), red, nullptr);
  ctx_.PaintRows();
  EXPECT_EQ(RowString(3), "BBBBBBRRRRRRRRRR");
}

// Slot 0 is reserved for "no fill", so a table of 64 holds 63 fills. Growth in steps of 128 gives
// 64, 192 and so on up to 16320; a further full step would be 16448, so the last one is cut to
// 16383 and the highest usable index is 16382.
TEST_F(Raster, FillTableGrowsBy128AndStopsAt16383) {
  EXPECT_EQ(ctx_.fill_table_capacity(), 64);
  EXPECT_EQ(ctx_.fill_table_free(), 63);
  std::deque<RasterFill> fills(16383);
  for (int i = 0; i < 63; ++i) fills[i].Init(&ctx_);
  EXPECT_EQ(ctx_.fill_table_capacity(), 64);
  EXPECT_EQ(fills[62].table_index, 63);
  fills[63].Init(&ctx_);
  EXPECT_EQ(ctx_.fill_table_capacity(), 192);
  EXPECT_EQ(fills[63].table_index, 64);
  // Growing must keep the existing entries: the first fill still answers to index 1.
  EXPECT_EQ(ctx_.FillAt(1), &fills[0]);
  for (int i = 64; i < 16382; ++i) fills[i].Init(&ctx_);
  EXPECT_EQ(ctx_.fill_table_capacity(), 16383);
  EXPECT_EQ(fills[16381].table_index, 16382);
  EXPECT_TRUE(env_.player.errors.empty());
  // With no slot left the fill keeps index 0, and the player receives error 1, the same code as
  // for a refused allocation.
  fills[16382].Init(&ctx_);
  EXPECT_EQ(fills[16382].table_index, 0);
  EXPECT_EQ(env_.player.errors, std::vector<int32_t>{1});
  // A released slot is reused first; a freed slot reads as no fill.
  const uint16_t index = fills[100].table_index;
  fills[100].Release();
  EXPECT_EQ(ctx_.FillAt(index), nullptr);
  // Init may be tried again on a fill that failed before. It now receives index 101, the slot
  // fills[100] gave up.
  fills[16382].Init(&ctx_);
  EXPECT_EQ(fills[16382].table_index, index);
  EXPECT_EQ(ctx_.FillAt(16383), nullptr);
  EXPECT_EQ(ctx_.FillAt(20000), nullptr);
  // fills[100] was already released and its old slot belongs to fills[16382]. The free count must
  // still come out at 16382, so a second Release may not free that slot twice.
  for (RasterFill& f : fills) f.Release();
  EXPECT_EQ(ctx_.fill_table_free(), 16382);
}

// The first 63 fills fit the initial table, so the 64th is the one that asks for memory. A refused
// growth must leave the old table and its capacity of 64 in place.
TEST_F(Raster, FillTableGrowthFailureReportsOutOfMemory) {
  std::deque<RasterFill> fills(64);
  for (int i = 0; i < 63; ++i) fills[i].Init(&ctx_);
  env_.allocator.refuse = true;
  fills[63].Init(&ctx_);
  EXPECT_EQ(fills[63].table_index, 0);
  EXPECT_EQ(env_.player.errors, std::vector<int32_t>{1});
  EXPECT_EQ(ctx_.fill_table_capacity(), 64);
  env_.allocator.refuse = false;
  for (RasterFill& f : fills) f.Release();
}

TEST_F(Raster, ActiveEdgesWithoutMemoryAreReportedOncePerBatch) {
  for (int factor : {1, 4}) {
    SCOPED_TRACE(factor);
    env_.player.errors.clear();
    for (int x = 0; x < 16; ++x)
      for (int y = 0; y < 8; ++y) surface_.At(x, y) = kWhite;
    Scene scene(&ctx_);
    Begin(factor);
    RasterFill* red = scene.Solid(255, 0, 0, 255);
    // Two shapes whose edges start on different rows: two buckets to fill.
    auto file = [&] {
      ctx_.AddEdges(scene.Rect(0, 0, 4 * factor, 2 * factor, red), red, nullptr);
      ctx_.AddEdges(scene.Rect(8 * factor, 4 * factor, 12 * factor, 6 * factor, red), red, nullptr);
    };
    file();
    // Free chunks held by the heap could serve the request without asking the allocator. Handing
    // them back first makes sure the refusal is felt.
    env_.heap.ReleaseFreeChunks();
    env_.allocator.refuse = true;
    ctx_.PaintRows();
    env_.allocator.refuse = false;
    // Both buckets run into the refusal, one at row 0 and one at row 4, yet a single error is
    // recorded for the whole batch.
    EXPECT_EQ(env_.player.errors, std::vector<int32_t>{1}) << "out of memory, once";
    for (int y = 0; y < 8; ++y) EXPECT_EQ(RowString(y), "................") << y;
    // With memory again the next batch paints and reports nothing.
    Begin(factor);
    file();
    ctx_.PaintRows();
    // The list was not cleared after the failed batch, so one entry means that this batch added
    // none.
    EXPECT_EQ(env_.player.errors, std::vector<int32_t>{1});
    EXPECT_EQ(RowString(0), "RRRR............");
    EXPECT_EQ(RowString(4), "........RRRR....");
  }
}

TEST_F(Raster, BareEndMarkerChainIsCorruptAndLeavesTheSpanUnpainted) {
  for (int factor : {1, 4}) {
    SCOPED_TRACE(factor);
    env_.player.errors.clear();
    Scene scene(&ctx_);
    Begin(factor);
    RasterFill* red = scene.Solid(255, 0, 0, 255);
    // A null clip means unclipped, while the end marker alone is a chain that promises a clip fill
    // and has none. The walk over the chain then treats the span as corrupt and leaves it
    // unpainted.
    ctx_.AddEdges(scene.Rect(2 * factor, 0, 8 * factor, 4 * factor, red), red, ClipChainEnd());
    ctx_.PaintRows();
    // Fills are filed by the walk, not read from a movie: no movie's data is
    // at fault, and nothing ends the player.
    EXPECT_TRUE(env_.player.errors.empty());
    for (int y = 0; y < 8; ++y) EXPECT_EQ(RowString(y), "................");
  }
}

// A clip layer: its edges filed, its fill registered, then content under it.
TEST_F(Raster, ClipFillsGateClippedFillsAndAreNeverPainted) {
  for (int factor : {1, 2, 4}) {
    SCOPED_TRACE(factor);
    for (int x = 0; x < 16; ++x)
      for (int y = 0; y < 8; ++y) surface_.At(x, y) = kWhite;
    Scene scene(&ctx_);
    Begin(factor);
    const int k = factor;
    RasterFill* clip = scene.ClipFill();
    // Filing a clip takes two calls: BucketEdges puts its edges in the rows, and AddEdges with a
    // null list registers the fill. The clip fill's own chain is the end marker, since no other
    // clip encloses it.
    ctx_.BucketEdges(scene.Rect(4 * k, 2 * k, 12 * k, 6 * k, clip, kRuleNonZero));
    ctx_.AddEdges(nullptr, clip, ClipChainEnd());
    RasterFill* red = scene.Solid(255, 0, 0, 255);
    // Passing the clip fill as third argument ties red to it, so red shows only where that fill is
    // active. Blue below passes null and is painted without regard to the clip.
    ctx_.AddEdges(scene.Rect(0, 0, 8 * k, 8 * k, red), red, clip);
    RasterFill* blue = scene.Solid(0, 0, 255, 255);
    ctx_.AddEdges(scene.Rect(10 * k, 0, 16 * k, 8 * k, blue), blue, nullptr);
    ctx_.PaintRows();
    for (int y = 0; y < 8; ++y) {
      EXPECT_EQ(RowString(y), y >= 2 && y < 6 ? "....RRRR..BBBBBB" : "..........BBBBBB") << y;
    }
    EXPECT_TRUE(env_.player.errors.empty());
  }
}

// Seventy translucent fills over one span: only the 63 nearest count.
TEST_F(Raster, OnlyThe63NearestVisibleFillsArePainted) {
  // With 70 fills the seven green ones lie behind the 63rd and must change nothing, so the result
  // equals that of 63. Taking the red one away as well, with 62, must change the picture, which
  // shows that the 63rd is still painted.
  for (int factor : {1, 4}) {
    SCOPED_TRACE(factor);
    std::vector<uint16_t> results[3];
    const int counts[3] = {70, 63, 62};
    for (int i = 0; i < 3; ++i) {
      TestSurface s(8, 2);
      RasterContext ctx(&env_.env);
      Scene scene(&ctx);
      ctx.SetTarget(s.surface(), nullptr, factor);
      ctx.Reset();
      ctx.MarkDestinationValid();
      // Fills filed first lie furthest away: green ones beyond the 63rd, a
      // red 63rd, and 62 faint ones nearest the viewer.
      for (int n = counts[i]; n > 0; --n) {
        RasterFill* f = n <= 62 ? scene.Solid(0, 0, 0, 1)
                                : n == 63 ? scene.Solid(255, 0, 0, 128) : scene.Solid(0, 255, 0, 128);
        ctx.AddEdges(scene.Rect(0, 0, 8 * factor, 2 * factor, f), f, nullptr);
      }
      ctx.PaintRows();
      results[i] = s.Pixels();
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_NE(results[1], results[2]);
  }
}

// Red at alpha 127 over white leaves 128/255 of the white: red 255, green 128 and blue 128, which
// pack to 31, 32 and 16, or 0xFC10. The last case starts from black pixels but expects the same
// value, because an invalid destination is treated as white.
TEST_F(Raster, TranslucentFillsComposite) {
  struct Case { const char* name; bool valid; bool over_blue; uint16_t want; } cases[] = {
      // Premultiplied red at alpha 127 over the white already there.
      {"over existing pixels", true, false, 0xFC10},
      {"over an opaque fill", true, true, PackColor565(ColorOver(MakeRasterColor(255, 0, 0, 127),
                                                                   MakeRasterColor(0, 0, 255, 255)))},
      // With the destination not valid the pixels there do not count.
      {"over nothing, destination not valid", false, false, 0xFC10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSurface s(4, 1, c.valid ? kWhite : 0x0000);
    RasterContext ctx(&env_.env);
    Scene scene(&ctx);
    ctx.SetTarget(s.surface(), nullptr, 1);
    ctx.Reset();
    if (c.valid) ctx.MarkDestinationValid();
    if (c.over_blue) {
      RasterFill* blue = scene.Solid(0, 0, 255, 255);
      ctx.AddEdges(scene.Rect(0, 0, 4, 1, blue), blue, nullptr);
    }
    RasterFill* red = scene.Solid(255, 0, 0, 127);
    ctx.AddEdges(scene.Rect(0, 0, 4, 1, red), red, nullptr);
    ctx.PaintRows();
    for (int x = 0; x < 4; ++x) EXPECT_EQ(s.At(x, 0), c.want) << x;
  }
}

// Counting wrappers around the routine table.
struct Counts {
  int painter0 = 0, fill_span = 0, blend_pixel = 0, painted_rows = 0;
  // The default of -1 never matches, as painted_rows is compared after it has been raised to 1 or
  // more. Starting last_row at -1 makes row 0 count as new.
  int stop_after = -1;
  int last_row = -1;
  PlayerDouble* player = nullptr;
};
Counts* g_counts = nullptr;
RasterRoutines g_real;

// One row can take several routine calls, for instance a blended edge pixel followed by a span, so
// a row is counted when pixel_row changes. The interrupt is raised before the real routine is
// called, so the row in progress still gets its pixels.
void CountRow(RasterContext* ctx) {
  if (ctx->pixel_row() != g_counts->last_row) {
    g_counts->last_row = ctx->pixel_row();
    ++g_counts->painted_rows;
    if (g_counts->painted_rows == g_counts->stop_after) g_counts->player->interrupt = 1;
  }
}
void CountingPainter0(RasterFill* f, int32_t s, int32_t e) {
  ++g_counts->painter0;
  CountRow(f->context);
  g_real.painters[PainterSlot::kSolidPair](f, s, e);
}
void CountingFillSpan(RasterContext* ctx, int32_t s, int32_t e, const RasterColor* c) {
  ++g_counts->fill_span;
  CountRow(ctx);
  g_real.fill_span[0](ctx, s, e, c);
}
void CountingBlendPixel(RasterContext* ctx, int32_t x, const RasterColor* c) {
  ++g_counts->blend_pixel;
  CountRow(ctx);
  g_real.blend_pixel[0](ctx, x, c);
}

class CountedRaster : public Raster {
 protected:
  CountedRaster() {
    counts_.player = &env_.player;
    g_counts = &counts_;
    // The real table is copied before its entries are replaced, since the wrappers forward to this
    // copy. Taken afterwards it would hold the wrappers themselves, and they would call each other
    // without end.
    g_real = env_.routines;
    env_.routines.painters[PainterSlot::kSolidPair] = CountingPainter0;
    env_.routines.fill_span[0] = CountingFillSpan;
    env_.routines.blend_pixel[0] = CountingBlendPixel;
  }
  ~CountedRaster() override { g_counts = nullptr; }
  Counts counts_;
};

// The rectangle covers 2 columns by 4 sub-rows, 8 of the 16 samples, which gives alpha 127. One
// blend_pixel call shows that the sub-rows are gathered first and the pixel is written once.
TEST_F(CountedRaster, AtFactor4AHalfCoveredPixelGetsAlpha127) {
  Begin(4);
  RasterFill* red = scene_.Solid(255, 0, 0, 255);
  // Pixel (1, 1): the left two of its four sub-pixel columns, all four sub-rows.
  ctx_.AddEdges(scene_.Rect(4, 4, 6, 8, red), red, nullptr);
  ctx_.PaintRows();
  EXPECT_EQ(surface_.At(1, 1), 0xFC10);
  EXPECT_EQ(surface_.At(0, 1), kWhite);
  EXPECT_EQ(surface_.At(2, 1), kWhite);
  EXPECT_EQ(surface_.At(1, 0), kWhite);
  EXPECT_EQ(counts_.blend_pixel, 1);
}

// Sub-pixel 6 lies in the middle of pixel 1, so red and blue each supply half of its samples.
// Blending them one after the other would let the white background through; summing first gives
// full alpha and one write.
TEST_F(CountedRaster, TwoShapesMeetingInsideAPixelWriteItOnce) {
  Begin(4);
  RasterFill* red = scene_.Solid(255, 0, 0, 255);
  RasterFill* blue = scene_.Solid(0, 0, 255, 255);
  ctx_.AddEdges(scene_.Rect(0, 0, 6, 4, red), red, nullptr);
  ctx_.AddEdges(scene_.Rect(6, 0, 12, 4, blue), blue, nullptr);
  ctx_.PaintRows();
  EXPECT_EQ(surface_.At(0, 0), kRed);
  EXPECT_EQ(surface_.At(2, 0), kBlue);
  // 8 samples of each: red 127, blue 127, alpha 255.
  EXPECT_EQ(surface_.At(1, 0), PackRGB565(127, 0, 127));
  EXPECT_EQ(counts_.blend_pixel, 1);
}

// With all borders on pixel boundaries the four sub-rows of a pixel row are alike, so each row
// takes one painter call: sub-rows 4 to 28 are pixel rows 1 to 6, hence six calls and no blending.
TEST_F(CountedRaster, PixelAlignedRectanglesArePaintedOncePerPixelRow) {
  Begin(4);
  RasterFill* red = scene_.Solid(255, 0, 0, 255);
  ctx_.AddEdges(scene_.Rect(8, 4, 40, 28, red), red, nullptr);
  ctx_.PaintRows();
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(RowString(y), y >= 1 && y < 7 ? "..RRRRRRRR......" : "................") << y;
  }
  EXPECT_EQ(counts_.painter0, 6);
  EXPECT_EQ(counts_.fill_span, 0);
  EXPECT_EQ(counts_.blend_pixel, 0);
}

TEST_F(CountedRaster, TheInterruptFlagStopsWithinOneRow) {
  for (int factor : {1, 4}) {
    for (int aligned = 0; aligned < 2; ++aligned) {
      SCOPED_TRACE(testing::Message() << "factor " << factor << " aligned " << aligned);
      counts_ = Counts();
      counts_.player = &env_.player;
      // The flag goes up while the third row is painted. Rows 0 to 2 must be complete and row 3
      // onwards white, which means the flag is checked at least once per pixel row, with and
      // without aligned borders.
      counts_.stop_after = 3;
      env_.player.interrupt = 0;
      TestSurface s(16, 8);
      RasterContext ctx(&env_.env);
      Scene scene(&ctx);
      ctx.SetTarget(s.surface(), nullptr, factor);
      ctx.Reset();
      ctx.MarkDestinationValid();
      RasterFill* red = scene.Solid(255, 0, 0, 255);
      const int off = aligned ? 0 : 1;
      ctx.AddEdges(scene.Rect(factor + off, 0, 12 * factor + off, 8 * factor, red), red, nullptr);
      ctx.PaintRows();
      int rows_changed = 0;
      for (int y = 0; y < 8; ++y) rows_changed += s.At(5, y) == kRed;
      EXPECT_EQ(rows_changed, 3);
      for (int y = 3; y < 8; ++y) EXPECT_EQ(s.At(5, y), kWhite) << y;
    }
  }
  env_.player.interrupt = 0;
}

// PaintRectangles works from edge pairs directly, without AddEdges or PaintRows. It returns 1 when
// it has painted the whole list and 0 when it declines.
TEST_F(Raster, RectangleFastPath) {
  Begin(2);
  RasterFill* red = scene_.Solid(255, 0, 0, 255);
  RasterEdge* rects = scene_.Rect(4, 2, 12, 6, red);
  EXPECT_EQ(ctx_.PaintRectangles(rects, nullptr), 1);
  EXPECT_EQ(RowString(1), "..RRRR..........");
  EXPECT_EQ(RowString(2), "..RRRR..........");
  EXPECT_EQ(RowString(3), "................");

  // A gradient declines without painting.
  RasterFill* gradient = scene_.Solid(0, 0, 255, 255);
  gradient->kind = kFillGradient;
  gradient->data.record = nullptr;  // no gradient record: nothing to release
  EXPECT_EQ(ctx_.PaintRectangles(scene_.Rect(20, 0, 24, 4, gradient), nullptr), 0);
  EXPECT_EQ(RowString(0), "................");

  // A translucent fill declines after the pairs built before it are painted:
  // two rectangles, the blue one built first.
  RasterFill* blue = scene_.Solid(0, 0, 255, 255);
  RasterFill* clear = scene_.Solid(0, 255, 0, 100);
  // The list holds pairs last built first: the blue pair was built first.
  RasterEdge* list = nullptr;
  scene_.Line(&list, 26, 14, 26, 16, blue->table_index, 0, kRuleEvenOdd);
  scene_.Line(&list, 28, 14, 28, 16, blue->table_index, 0, kRuleEvenOdd);
  scene_.Line(&list, 30, 14, 30, 16, clear->table_index, 0, kRuleEvenOdd);
  scene_.Line(&list, 32, 14, 32, 16, clear->table_index, 0, kRuleEvenOdd);
  // A result of 0 does not mean that nothing was drawn: the blue pair, sub-pixels 26 to 28 or
  // pixel 13, is already on row 7 when the translucent pair is reached.
  EXPECT_EQ(ctx_.PaintRectangles(list, nullptr), 0);
  EXPECT_EQ(RowString(7), ".............B..");
}

TEST_F(Raster, FillRectPaintsTheBackgroundInPixels) {
  Begin(4);
  IntRect r = {4, 20, 8, 16};  // sub-pixels: pixels 1..5 x 2..4
  EXPECT_EQ(ctx_.FillRect(r, 0, 0, 255, 255, false), 1);
  EXPECT_EQ(RowString(1), "................");
  EXPECT_EQ(RowString(2), ".BBBB...........");
  EXPECT_EQ(RowString(3), ".BBBB...........");
  // Far larger than the surface on all sides, so the fill has to be cut to the clip before any
  // pixel is written.
  IntRect whole = {-100, 1000, -100, 1000};
  EXPECT_EQ(ctx_.FillRect(whole, 0, 255, 0, 255, false), 1);
  EXPECT_EQ(RowString(7), "GGGGGGGGGGGGGGGG");
  EXPECT_TRUE(surface_.GuardsIntact());
  EXPECT_EQ(ctx_.FillPixelRect(IntRect{0, 2, 0, 2}, 255, 0, 0, 255, true), 0);
  EXPECT_EQ(surface_.At(0, 0), kGreen);
}

// The target is set before memory is refused, so the failure falls on the buckets that Reset asks
// for. Filing and painting then do nothing, PaintRows still returns 1, and a later Reset recovers.
TEST_F(Raster, NoBucketsMeansNothingIsFiledOrPainted) {
  ctx_.SetTarget(surface_.surface(), nullptr, 1);
  env_.allocator.refuse = true;
  ctx_.Reset();
  env_.allocator.refuse = false;
  EXPECT_EQ(ctx_.bucket_capacity(), 0);
  RasterFill* red = scene_.Solid(255, 0, 0, 255);
  ctx_.AddEdges(scene_.Rect(0, 0, 8, 8, red), red, nullptr);
  EXPECT_FALSE(ctx_.edges_pending());
  EXPECT_EQ(ctx_.PaintRows(), 1);
  EXPECT_EQ(RowString(0), "................");
  ctx_.Reset();
  EXPECT_GT(ctx_.bucket_capacity(), 0);
}

TEST(RasterPools, ExhaustedPoolsLoseEdgesButPaintingGoesOn) {
  for (int factor : {1, 4}) {
    SCOPED_TRACE(factor);
    Environment env;
    TestSurface s(16, 8);
    RasterContext ctx(&env.env);
    Scene scene(&ctx);
    ctx.SetTarget(s.surface(), nullptr, factor);
    ctx.Reset();
    ctx.MarkDestinationValid();
    RasterFill* red = scene.Solid(255, 0, 0, 255);
    RasterEdge* rect = scene.Rect(factor, factor + 1, 9 * factor + 1, 5 * factor, red);
    ctx.AddEdges(rect, red, nullptr);
    // The edges are filed before the refusal starts, so the buckets exist and the failure hits the
    // pools needed during painting. The same rectangle can be filed again after Reset.
    env.allocator.refuse = true;  // the pools cannot get a block
    EXPECT_EQ(ctx.PaintRows(), 1);
    EXPECT_EQ(s.Pixels(), std::vector<uint16_t>(16 * 8, kWhite));
    env.allocator.refuse = false;
    ctx.Reset();
    ctx.AddEdges(rect, red, nullptr);
    ctx.PaintRows();
    EXPECT_EQ(s.At(4, 3), kRed);
    EXPECT_TRUE(s.GuardsIntact());
  }
}

// The clip is first cut to the surface, giving x 0 to 10 and y 2 to 8, and then scaled by the
// factor for the sub-pixel limits. row_count is one more than the sub-rows between them: 32 - 8 +
// 1 = 25.
TEST_F(Raster, TargetClipAndFactor) {
  IntRect clip = {-5, 10, 2, 100};
  ctx_.SetTarget(surface_.surface(), &clip, 4);
  EXPECT_EQ(ctx_.device_clip().xmin, 0);
  EXPECT_EQ(ctx_.device_clip().xmax, 10);
  EXPECT_EQ(ctx_.device_clip().ymin, 2);
  EXPECT_EQ(ctx_.device_clip().ymax, 8);
  EXPECT_EQ(ctx_.clip_xmax(), 40);
  EXPECT_EQ(ctx_.clip_ymin(), 8);
  EXPECT_EQ(ctx_.row_count(), 32 - 8 + 1);
  EXPECT_TRUE(ctx_.swf_above_7());
  ctx_.SetTarget(surface_.surface(), nullptr, 0);
  // Factors 0 and 3 are not among the usable ones, and both calls end with 4 in force.
  EXPECT_EQ(ctx_.factor(), 4);
  ctx_.SetTarget(surface_.surface(), nullptr, 3);
  EXPECT_EQ(ctx_.factor(), 4);
  IntPoint p = {13, -5};
  ctx_.PointToPixels(&p);
  EXPECT_EQ(p.x, 3);
  // The division rounds down, also below zero: -5 / 4 gives -2, where plain integer division would
  // give -1 and shift points left of or above the origin.
  EXPECT_EQ(p.y, -2);
  FixedMatrix m = {0x20000, 0, 0, 0x10000, 400, -80}, out;
  // At factor 4 the scale and the translation are both divided by 4, so 0x20000 becomes 0x8000 and
  // 400 becomes 100. At factor 1, further down, the matrix comes out unchanged.
  ScaleMatrixForRasterLevel(&ctx_, &m, &out);
  EXPECT_EQ(out.a, 0x8000);
  EXPECT_EQ(out.d, 0x4000);
  EXPECT_EQ(out.tx, 100);
  EXPECT_EQ(out.ty, -20);
  IntRect outside = {100, 200, 100, 200};
  ctx_.SetTarget(surface_.surface(), &outside, 1);
  // A clip that misses the surface leaves no rows at all, not even the extra one, and later filing
  // and painting must cope with that.
  EXPECT_EQ(ctx_.row_count(), 0);
  ctx_.Reset();
  RasterFill* red = scene_.Solid(255, 0, 0, 255);
  ctx_.AddEdges(scene_.Rect(0, 0, 8, 8, red), red, nullptr);
  ctx_.PaintRows();
  EXPECT_EQ(RowString(0), "................");
  ctx_.SetTarget(surface_.surface(), nullptr, 1);
  ScaleMatrixForRasterLevel(&ctx_, &m, &out);
  EXPECT_EQ(out.a, m.a);
  EXPECT_EQ(out.tx, m.tx);
  ctx_.SetTarget(nullptr, nullptr, 1);
  EXPECT_EQ(ctx_.pixel_base(), nullptr);
  env_.player.swf_version = 7;
  ctx_.SetTarget(surface_.surface(), nullptr, 1);
  EXPECT_FALSE(ctx_.swf_above_7());
}

// Entry i holds i squared. 255 squared is 65025, but 256 squared is 65536, one more than 16 bits
// can hold, so entries from 256 on are held at 65535.
TEST(RasterSquares, BuiltByTheFirstContext) {
  Environment env;
  EXPECT_EQ(env.squares.built, 0);
  RasterContext ctx(&env.env);
  EXPECT_EQ(env.squares.built, 1);
  EXPECT_EQ(env.squares.entries[0], 0);
  EXPECT_EQ(env.squares.entries[255], 65025);
  EXPECT_EQ(env.squares.entries[256], 65535);
  EXPECT_EQ(env.squares.entries[257], 65535);
}

TEST(RasterFillPrepare, KindsGetTheirRoutineSlots) {
  Environment env;
  TestSurface s(4, 4);
  RasterContext ctx(&env.env);
  RasterFill f = {};
  f.Init(&ctx);
  f.color = MakeRasterColor(255, 0, 0, 255);
  f.Prepare();
  // Prepare without a target leaves the fill unprepared, so it can simply be called again once
  // SetTarget has run.
  EXPECT_EQ(f.prepared, 0);  // no target yet
  ctx.SetTarget(s.surface(), nullptr, 1);
  f.Prepare();
  EXPECT_EQ(f.prepared, 1);
  // Opaque red is 0xF800 in RGB565; it is stored twice in one 32-bit word so that two pixels can
  // be written together.
  EXPECT_EQ(f.data.pixel_pair, 0xF800F800u);
  EXPECT_EQ(f.sample_stamp, kNoSampleStamp);
  f.Release();
  EXPECT_EQ(f.table_index, 0);

  // Without a sampler a bitmap fill is painted with its own colour.
  RasterFill b = {};
  b.Init(&ctx);
  b.kind = kFillBitmap;
  b.Prepare();
  EXPECT_EQ(b.kind, kFillSolid);
  EXPECT_EQ(b.painter, PainterSlot::kFillColor);
  EXPECT_EQ(b.prepared, 1);
  b.Release();
  // A gradient without a ramp stays unprepared and paints its own colour.
  RasterFill g = {};
  g.Init(&ctx);
  g.kind = kFillGradient;
  g.transparent = 1;
  g.Prepare();
  EXPECT_EQ(g.prepared, 0);
  EXPECT_EQ(g.painter, PainterSlot::kFillColor);
  EXPECT_EQ(g.blend_sampler, SamplerSlot::kSolidOver);
  g.Release();
}

}  // namespace
