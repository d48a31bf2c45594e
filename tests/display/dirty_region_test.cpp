/*
 * Exercises the region that gathers changed screen areas as at most three rectangles in sub-pixels
 * and hands them to a painter in device pixels. Invalidations are clipped to the screen and merged
 * into the dirty list; an update then converts them to pixels, cuts them to the display rectangle,
 * paints them and empties the list. Host rectangles that arrive during an update wait in a
 * deferred list and join the dirty list when it ends. A screen with its own pixel buffer and a
 * painter that records its calls, with hooks that run in mid-update, let the tests watch each
 * stage.
 */
#include "player/display/dirty_region.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "player/display/pixel_surface.h"

// Found by argument lookup from inside the matchers; internal to this file.
static bool operator==(const IntRect& a, const IntRect& b) {
  return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

// Prints both x edges before both y edges, the same order as the arguments of Rect below, so a
// failure message can be compared with the test's literals.
static std::ostream& operator<<(std::ostream& os, const IntRect& r) {
  return os << "{" << r.xmin << "," << r.xmax << "," << r.ymin << "," << r.ymax << "}";
}

namespace {

// Takes the x range first and then the y range, not two corners. The max edges are exclusive, so
// Rect(0, 10, 0, 10) covers 100 cells.
IntRect Rect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
  IntRect r;
  r.xmin = xmin;
  r.xmax = xmax;
  r.ymin = ymin;
  r.ymax = ymax;
  return r;
}

// Copies just the entries in use, so that comparisons ignore whatever the unused slots hold.
std::vector<IntRect> Rects(const DirtyRectList& list) {
  return std::vector<IntRect>(list.rects, list.rects + list.count);
}

// A 320 x 240 display buffer.
struct Screen {
  // The factor is the number of sub-pixels per device pixel along each axis: at factor 2 the
  // default screen spans 640 x 480 sub-pixels. Pixels are 16 bits wide, so a row takes w * 2
  // bytes.
  explicit Screen(int factor, int32_t w = 320, int32_t h = 240)
      : pixels(static_cast<size_t>(w) * h), surface(nullptr, reinterpret_cast<uint8_t*>(pixels.data()), 0, w, h, w * 2) {
    region.SetScreen(&surface, factor);
  }
  // Must stay declared before the surface: members are initialised in declaration order, and the
  // surface takes the address of this buffer.
  std::vector<uint16_t> pixels;
  PixelSurface surface;
  DirtyRegion region;
};

// Records what an update paints.
class RecordingPainter : public ScreenPainter {
 public:
  // The hook runs before the rectangle is returned, which lets a test act while the update is
  // under way but nothing has been painted yet.
  IntRect PaintDisplayRect() override {
    if (on_display) on_display();
    return display;
  }
  int32_t PaintStrokeMargin() override { return margin; }
  bool PaintAborted() override { return aborted; }
  // Records first and calls the hook second, so a hook that sets the abort flag still leaves this
  // rectangle in the list.
  void PaintRect(const IntRect& pixels) override {
    painted.push_back(pixels);
    if (on_paint) on_paint(pixels);
  }

  // In device pixels, so the default shows the whole default screen at every factor.
  IntRect display = Rect(0, 320, 0, 240);
  int32_t margin = 0;
  bool aborted = false;
  std::vector<IntRect> painted;
  std::function<void()> on_display;
  std::function<void(const IntRect&)> on_paint;
};

TEST(DirtyRegionTest, ScreenRectangleInSubPixels) {
  for (int factor : {1, 2, 4}) {
    SCOPED_TRACE(factor);
    Screen s(factor);
    EXPECT_EQ(Rect(0, 320 * factor, 0, 240 * factor), s.region.screen());
  }
  DirtyRegion none;
  none.SetScreen(nullptr, 2);
  EXPECT_TRUE(none.screen().IsEmpty());
  // A screen surface without pixels has no screen rectangle.
  PixelSurface screen(nullptr, nullptr, 0, 320, 240, 640);
  DirtyRegion borrowed;
  borrowed.SetScreen(&screen, 1);
  EXPECT_TRUE(borrowed.screen().IsEmpty());
  // With no screen rectangle to clip against, the invalidation is dropped rather than stored.
  borrowed.InvalidateRect(Rect(0, 10, 0, 10), false);
  EXPECT_EQ(0, borrowed.dirty().count);
}

TEST(DirtyRegionTest, DisjointStayApartAndContainedMerges) {
  Screen s(1);
  s.region.InvalidateRect(Rect(10, 20, 10, 20), false);
  s.region.InvalidateRect(Rect(100, 110, 100, 110), false);
  EXPECT_EQ((std::vector<IntRect>{Rect(10, 20, 10, 20), Rect(100, 110, 100, 110)}),
            Rects(s.region.dirty()));
  // Lies wholly inside the first rectangle, so neither the list nor its order changes.
  s.region.InvalidateRect(Rect(12, 18, 11, 19), false);
  EXPECT_EQ((std::vector<IntRect>{Rect(10, 20, 10, 20), Rect(100, 110, 100, 110)}),
            Rects(s.region.dirty()));
  // Two side-by-side rectangles make one without adding area.
  s.region.InvalidateRect(Rect(20, 30, 10, 20), false);
  EXPECT_EQ((std::vector<IntRect>{Rect(10, 30, 10, 20), Rect(100, 110, 100, 110)}),
            Rects(s.region.dirty()));
  // The union spans the gap between the two entries as well, so it can be much larger than the
  // dirty area itself.
  EXPECT_EQ(Rect(10, 110, 10, 110), s.region.dirty_union());
}

TEST(DirtyRegionTest, FourthRectangleForcesTheLeastAreaMerge) {
  // The cost of a merge is the area of the union less the areas of the pair. In the first row
  // joining the first and fourth costs 300 - 200 = 100, while the first and second would cost 1100
  // - 200 = 900. The merged rectangle takes the place of the earlier of the pair. In the last row
  // the cheapest pair is already in the list, so those two merge and the new one follows them.
  struct Case {
    const char* name;
    IntRect add[4];
    std::vector<IntRect> want;
  } cases[] = {
      {"least added area",
       {Rect(0, 10, 0, 10), Rect(100, 110, 0, 10), Rect(0, 10, 100, 110), Rect(20, 30, 0, 10)},
       {Rect(0, 30, 0, 10), Rect(100, 110, 0, 10), Rect(0, 10, 100, 110)}},
      {"earliest pair wins a tie",
       {Rect(0, 10, 0, 10), Rect(20, 30, 0, 10), Rect(0, 10, 20, 30), Rect(200, 210, 200, 210)},
       {Rect(0, 30, 0, 10), Rect(0, 10, 20, 30), Rect(200, 210, 200, 210)}},
      {"a later pair when it is cheaper",
       {Rect(0, 10, 0, 10), Rect(200, 210, 0, 10), Rect(200, 210, 20, 30), Rect(100, 110, 200, 210)},
       {Rect(0, 10, 0, 10), Rect(200, 210, 0, 30), Rect(100, 110, 200, 210)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s(1);
    for (const IntRect& r : c.add) s.region.InvalidateRect(r, false);
    EXPECT_EQ(c.want, Rects(s.region.dirty()));
  }
}

TEST(DirtyRegionTest, ManyRectanglesNeverExceedThree) {
  Screen s(2);
  // The seed is fixed. Positions start at -30 and reach past 640 and 480, the screen's size at
  // factor 2, so clipping and forced merges are exercised together.
  std::mt19937 random(3);
  for (int i = 0; i < 500; ++i) {
    const int32_t x = static_cast<int32_t>(random() % 700) - 30;
    const int32_t y = static_cast<int32_t>(random() % 500) - 30;
    s.region.InvalidateRect(Rect(x, x + static_cast<int32_t>(random() % 60), y,
                                 y + static_cast<int32_t>(random() % 60)),
                            random() % 2 != 0);
    ASSERT_LE(s.region.dirty().count, 3);
    for (const IntRect& r : Rects(s.region.dirty())) {
      ASSERT_GE(r.xmin, 0);
      ASSERT_LE(r.xmax, 640);
      ASSERT_GE(r.ymin, 0);
      ASSERT_LE(r.ymax, 480);
    }
  }
}

TEST(DirtyRegionTest, WideningIsTwoDevicePixels) {
  for (int factor : {1, 2, 4}) {
    SCOPED_TRACE(factor);
    Screen s(factor);
    s.region.InvalidateRect(Rect(100, 110, 100, 110), true);
    // The margin follows the factor because the list is in sub-pixels: at factor 4 the edge at 100
    // moves to 92 and the one at 110 to 118.
    const int32_t w = 2 * factor;
    EXPECT_EQ((std::vector<IntRect>{Rect(100 - w, 110 + w, 100 - w, 110 + w)}),
              Rects(s.region.dirty()));
  }
}

TEST(DirtyRegionTest, RectanglesAreClippedToTheScreen) {
  // A rectangle that merely touches an edge is kept with no width or height, while one that ends a
  // unit short of it is dropped. Widening comes before clipping: an xmax of -1 moves to 1, which
  // brings a strip of 0 to 1 onto the screen. The kRectEmpty marker is what makes a rectangle
  // empty, and widening must not turn it into a real one.
  struct Case {
    const char* name;
    IntRect rect;
    bool widen;
    std::vector<IntRect> want;
  } cases[] = {
      {"partly off", Rect(-20, 10, 230, 260), false, {Rect(0, 10, 230, 240)}},
      {"touching the left edge", Rect(-20, 0, 10, 20), false, {Rect(0, 0, 10, 20)}},
      {"touching the bottom", Rect(10, 20, 240, 250), false, {Rect(10, 20, 240, 240)}},
      {"off screen", Rect(-20, -1, 10, 20), false, {}},
      {"widened onto the screen", Rect(-20, -1, 10, 20), true, {Rect(0, 1, 8, 22)}},
      {"empty", Rect(kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty), true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s(1);
    s.region.InvalidateRect(c.rect, c.widen);
    EXPECT_EQ(c.want, Rects(s.region.dirty()));
  }
}

TEST(DirtyRegionTest, ZeroWidthRectangleIsSkippedByTheUpdate) {
  Screen s(1);
  s.region.InvalidateRect(Rect(-20, 0, 10, 20), false);
  // The list does hold the zero-width entry; it is the update that leaves it out, both from the
  // painter's calls and from the painted list.
  ASSERT_EQ(1, s.region.dirty().count);
  RecordingPainter painter;
  s.region.Update(&painter);
  EXPECT_TRUE(painter.painted.empty());
  EXPECT_EQ(0, s.region.painted().count);
  EXPECT_EQ(0, s.region.dirty().count);
}

// True when the cell (x, y) .. (x + 1, y + 1) lies inside the rectangle.
bool Covers(const IntRect& r, int32_t x, int32_t y) {
  return x >= r.xmin && x < r.xmax && y >= r.ymin && y < r.ymax;
}

// The comparisons are strict, so rectangles that only share an edge don't count as overlapping.
bool InteriorsOverlap(const IntRect& a, const IntRect& b) {
  return a.xmin < b.xmax && b.xmin < a.xmax && a.ymin < b.ymax && b.ymin < a.ymax;
}

TEST(DirtyRegionTest, RecutSplitsAnOverlappingPair) {
  // The pair is cut at the y edges into a top strip, a shared band as wide as both, and a bottom
  // strip. The band joins the strip where it adds less area, and that piece comes back in a. In
  // the wide band row, joining the top gives 20 x 6 = 120, which is 30 more than the parts,
  // against 40 more for the bottom. In the diagonal row both cost 100 and the bottom wins.
  struct Case {
    const char* name;
    IntRect a, b;
    IntRect want_a, want_b;
  } cases[] = {
      // Top strip of A, bottom strip of B; the band joins the cheaper side.
      {"diagonal", Rect(0, 20, 0, 20), Rect(10, 30, 10, 30), Rect(0, 30, 10, 30),
       Rect(0, 20, 0, 10)},
      {"wide band", Rect(0, 10, 0, 10), Rect(-5, 15, 3, 6), Rect(-5, 15, 0, 6),
       Rect(0, 10, 6, 10)},
      // Equal tops: the top strip is B's and has no height.
      {"equal tops", Rect(0, 10, 0, 10), Rect(5, 20, 0, 5), Rect(0, 20, 0, 5),
       Rect(0, 10, 5, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Recut rewrites both rectangles in place, so it is given copies of the constant case.
    IntRect a = c.a, b = c.b;
    DirtyRegion::Recut(&a, &b);
    EXPECT_EQ(c.want_a, a);
    EXPECT_EQ(c.want_b, b);
    EXPECT_FALSE(InteriorsOverlap(a, b));
  }
}

TEST(DirtyRegionTest, CompactionLeavesNoOverlapAndLosesNoArea) {
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // A 64 x 64 screen is small enough to check cell by cell in every round.
    Screen s(1, 64, 64);
    // Two to six rectangles, so some rounds stay within the limit of three and others have to
    // merge before compaction starts.
    const int n = 2 + static_cast<int>(random() % 5);
    std::vector<IntRect> added;
    for (int i = 0; i < n; ++i) {
      const int32_t x = static_cast<int32_t>(random() % 56);
      const int32_t y = static_cast<int32_t>(random() % 56);
      const IntRect r = Rect(x, x + 1 + static_cast<int32_t>(random() % 20), y,
                             y + 1 + static_cast<int32_t>(random() % 20));
      added.push_back(r);
      s.region.InvalidateRect(r, false);
    }
    // Called directly rather than through Update, which would empty the dirty list before the
    // result could be read.
    s.region.Compact();
    const std::vector<IntRect> out = Rects(s.region.dirty());
    ASSERT_LE(out.size(), 3u);
    for (size_t i = 0; i < out.size(); ++i) {
      for (size_t j = i + 1; j < out.size(); ++j) {
        ASSERT_FALSE(InteriorsOverlap(out[i], out[j])) << out[i] << " " << out[j];
      }
    }
    for (int32_t y = 0; y < 64; ++y) {
      for (int32_t x = 0; x < 64; ++x) {
        bool wanted = false, covered = false;
        for (const IntRect& r : added) wanted = wanted || Covers(r, x, y);
        for (const IntRect& r : out) covered = covered || Covers(r, x, y);
        // Only lost area is a failure. Merging may cover cells nobody asked for, so the check runs
        // one way: a wanted cell must be covered.
        ASSERT_TRUE(!wanted || covered) << x << "," << y;
      }
    }
  }
}

TEST(DirtyRegionTest, UpdatePaintsEachRectangleAndReportsTheUnion) {
  Screen s(2);
  s.region.InvalidateRect(Rect(20, 40, 20, 40), false);
  s.region.InvalidateRect(Rect(200, 220, 100, 120), false);
  RecordingPainter painter;
  s.region.Update(&painter);
  // At factor 2 each edge is halved, so 200..220 by 100..120 in sub-pixels reaches the painter as
  // 100..110 by 50..60.
  EXPECT_EQ((std::vector<IntRect>{Rect(10, 20, 10, 20), Rect(100, 110, 50, 60)}), painter.painted);
  EXPECT_EQ((std::vector<IntRect>{Rect(10, 20, 10, 20), Rect(100, 110, 50, 60)}),
            Rects(s.region.painted()));
  EXPECT_EQ(Rect(10, 110, 10, 60), s.region.reported_union());
  EXPECT_EQ(Rect(10, 110, 10, 60), s.region.painted_union());
  EXPECT_EQ(0, s.region.dirty().count);
  EXPECT_TRUE(s.region.dirty_union().IsEmpty());
  EXPECT_FALSE(s.region.updating());

  // The painted union grows until the player empties it; the reported union
  // describes the last update only.
  s.region.InvalidateRect(Rect(0, 2, 0, 2), false);
  s.region.Update(&painter);
  // The painted list is started afresh by each update, so the new rectangle is at index 0.
  EXPECT_EQ(Rect(0, 1, 0, 1), Rects(s.region.painted())[0]);
  // The report still takes in the 10..110 by 10..60 left in the painted union by the first update,
  // which together with the new 0..1 gives 0..110 by 0..60. Only after ClearPaintedUnion does it
  // shrink to the new rectangle alone.
  EXPECT_EQ(Rect(0, 110, 0, 60), s.region.reported_union());
  s.region.ClearPaintedUnion();
  s.region.InvalidateRect(Rect(0, 2, 0, 2), false);
  s.region.Update(&painter);
  EXPECT_EQ(Rect(0, 1, 0, 1), s.region.reported_union());
}

TEST(DirtyRegionTest, StrokeMarginWidensTwiceAndTheSecondClampsToTheSurface) {
  Screen s(1);
  s.region.InvalidateRect(Rect(50, 60, 50, 60), false);
  s.region.InvalidateRect(Rect(1, 4, 300, 310), false);  // off the 240-high surface
  s.region.InvalidateRect(Rect(1, 4, 1, 4), false);
  RecordingPainter painter;
  painter.margin = 3;
  // Cuts through the first rectangle on purpose. Its x range 50..60 widens to 47..63 and is cut to
  // 47..55, then widens again to 44..58, so the painter is allowed past the display edge at 55.
  // The painted list and the reported union keep the narrower first result, while the painter
  // receives the second.
  painter.display = Rect(0, 55, 0, 240);
  s.region.Update(&painter);
  // First conversion: widened, cut to the display rectangle; second: widened
  // again, clamped to the surface only.
  EXPECT_EQ((std::vector<IntRect>{Rect(47, 55, 47, 63), Rect(0, 7, 0, 7)}),
            Rects(s.region.painted()));
  EXPECT_EQ((std::vector<IntRect>{Rect(44, 58, 44, 66), Rect(0, 10, 0, 10)}), painter.painted);
  EXPECT_EQ(Rect(0, 55, 0, 63), s.region.reported_union());
}

TEST(DirtyRegionTest, RectToPixels) {
  // Division rounds down, also below zero: at factor 2 an edge at -3 becomes -2, not -1. The
  // margin is in device pixels and is added after the division, so at factor 4 an edge at 40
  // becomes 10 and then 9. Clamping to the surface happens only along with a margin; with a margin
  // of 0 coordinates outside it pass through.
  struct Case {
    const char* name;
    int factor;
    int32_t margin;
    IntRect in, want;
  } cases[] = {
      {"factor 1 unchanged", 1, 0, Rect(-3, 5, 7, 9), Rect(-3, 5, 7, 9)},
      {"factor 2 halves", 2, 0, Rect(-3, 5, 7, 9), Rect(-2, 2, 3, 4)},
      {"factor 4 quarters", 4, 0, Rect(-3, 5, 7, 9), Rect(-1, 1, 1, 2)},
      {"margin clamps", 1, 2, Rect(1, 319, 1, 239), Rect(0, 320, 0, 240)},
      {"margin clamps at factor 4", 4, 1, Rect(0, 1280, 40, 960), Rect(0, 320, 9, 240)},
      {"zero margin leaves it unclamped", 1, 0, Rect(-5, 400, -5, 300), Rect(-5, 400, -5, 300)},
      {"empty stays empty", 2, 3, Rect(kRectEmpty, 0, 0, 0), Rect(kRectEmpty, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s(c.factor);
    EXPECT_EQ(c.want, s.region.RectToPixels(c.in, c.margin));
  }
}

TEST(DirtyRegionTest, DirtOutsideTheDisplayPaintsNothingAndStillEndsTheUpdate) {
  Screen s(1);
  s.region.InvalidateRect(Rect(200, 220, 10, 20), false);
  s.region.InvalidateRect(Rect(10, 20, 150, 160), false);
  RecordingPainter painter;
  // The first rectangle misses this display in x and the second in y, so both are dropped after
  // conversion.
  painter.display = Rect(0, 100, 0, 100);
  // A host invalidation while the update runs is deferred.
  painter.on_display = [&] {
    // At this point the update is already marked as running and the dirty list hasn't been
    // emptied. The host's rectangle must leave the count of 2 alone, as the list is still in use.
    EXPECT_TRUE(s.region.updating());
    s.region.InvalidateFromHost(Rect(5, 6, 5, 6));
    EXPECT_EQ(1, s.region.deferred().count);
    EXPECT_EQ(2, s.region.dirty().count);
  };
  s.region.Update(&painter);
  EXPECT_TRUE(painter.painted.empty());
  EXPECT_EQ(0, s.region.painted().count);
  EXPECT_TRUE(s.region.reported_union().IsEmpty());
  EXPECT_FALSE(s.region.updating());
  EXPECT_EQ(0, s.region.deferred().count);
  // The dirt from before the update is gone although none of it was painted; only the deferred
  // rectangle remains, waiting for the next update.
  EXPECT_EQ((std::vector<IntRect>{Rect(5, 6, 5, 6)}), Rects(s.region.dirty()));
}

TEST(DirtyRegionTest, DisplayClipNarrowsThePaintedArea) {
  Screen s(1);
  s.region.InvalidateRect(Rect(0, 100, 0, 100), false);
  // The clip is intersected with the dirty area: x 0..100 with 50..300 leaves 50..100, and y
  // 0..100 with 20..40 leaves 20..40.
  s.region.SetDisplayClip(Rect(50, 300, 20, 40), true);
  RecordingPainter painter;
  s.region.Update(&painter);
  EXPECT_EQ((std::vector<IntRect>{Rect(50, 100, 20, 40)}), painter.painted);
  s.region.InvalidateRect(Rect(0, 100, 0, 100), false);
  // The second argument switches the clip off, and the rectangle passed with it then has no
  // effect.
  s.region.SetDisplayClip(Rect(50, 300, 20, 40), false);
  s.region.Update(&painter);
  EXPECT_EQ(Rect(0, 100, 0, 100), painter.painted.back());
}

TEST(DirtyRegionTest, HostInvalidationsWhilePaintingJoinAfterTheUpdate) {
  Screen s(2);
  s.region.InvalidateRect(Rect(0, 20, 0, 20), false);
  RecordingPainter painter;
  // Host rectangles are in device pixels and are doubled for the dirty list at this factor:
  // 100..110 and 110..120 end up as the single range 200..240.
  painter.on_paint = [&](const IntRect&) {
    s.region.InvalidateFromHost(Rect(100, 110, 100, 110));
    s.region.InvalidateFromHost(Rect(102, 104, 102, 104));  // inside: merged
    s.region.InvalidateFromHost(Rect(110, 120, 100, 110));  // adjacent: kept apart
  };
  s.region.Update(&painter);
  // Rectangles deferred during painting aren't painted by the same update, so a painter that keeps
  // causing invalidations can't make it run on.
  ASSERT_EQ(1u, painter.painted.size());
  // Adjacent deferred rectangles only merge once they join the dirty list.
  EXPECT_EQ((std::vector<IntRect>{Rect(200, 240, 200, 220)}), Rects(s.region.dirty()));
  // Outside an update the host's rectangle goes straight to the dirty list.
  s.region.InvalidateFromHost(Rect(0, 1, 0, 1));
  EXPECT_EQ(2, s.region.dirty().count);
  EXPECT_EQ(0, s.region.deferred().count);
}

TEST(DirtyRegionTest, DeferredListMergesOnlyWhatShrinks) {
  Screen s(1);
  // Opens the update by hand, so deferral can be tested without a painter; EndUpdate below is its
  // counterpart.
  s.region.BeginUpdate();
  s.region.AddDeferredRect(Rect(0, 10, 0, 10));
  s.region.AddDeferredRect(Rect(10, 20, 0, 10));  // growth 0: stays apart
  EXPECT_EQ(2, s.region.deferred().count);
  // Joining it to the first gives 150 cells where the two hold 200 between them, a growth of -50,
  // so it merges and the count stays at 2.
  s.region.AddDeferredRect(Rect(5, 15, 0, 10));  // overlaps both
  EXPECT_EQ(2, s.region.deferred().count);
  s.region.AddDeferredRect(Rect(100, 110, 100, 110));
  // The list is full with three entries by now, so this one forces a merge even though that adds
  // area.
  s.region.AddDeferredRect(Rect(200, 210, 200, 210));
  EXPECT_LE(s.region.deferred().count, 3);
  s.region.AddDeferredRect(Rect(-10, -5, 0, 10));  // off screen
  // Moves what was deferred into the dirty list, where the usual clipping applies, and ends the
  // deferral.
  s.region.EndUpdate();
  EXPECT_EQ(0, s.region.deferred().count);
  EXPECT_GE(s.region.dirty().count, 1);
  EXPECT_FALSE(s.region.updating());
}

TEST(DirtyRegionTest, AbortStopsPaintingButEndsTheUpdate) {
  Screen s(1);
  s.region.InvalidateRect(Rect(0, 10, 0, 10), false);
  s.region.InvalidateRect(Rect(50, 60, 50, 60), false);
  RecordingPainter painter;
  // The flag is set while the first rectangle is being painted, so that one is finished and the
  // abort takes effect before the second.
  painter.on_paint = [&](const IntRect&) { painter.aborted = true; };
  s.region.Update(&painter);
  EXPECT_EQ(1u, painter.painted.size());
  // The painted list is filled before painting begins and therefore names both rectangles,
  // although the painter was called for one. The dirty list is emptied as well, so the second
  // isn't kept for a later update.
  EXPECT_EQ(2, s.region.painted().count);
  EXPECT_EQ(0, s.region.dirty().count);
}

TEST(DirtyRegionTest, NoSurfaceNoDirt) {
  // SetScreen is never called here. Both ways in drop their rectangle, and an update has to return
  // without leaving the region marked as updating.
  DirtyRegion region;
  region.InvalidateRect(Rect(0, 10, 0, 10), true);
  region.InvalidateFromHost(Rect(0, 10, 0, 10));
  EXPECT_EQ(0, region.dirty().count);
  RecordingPainter painter;
  region.Update(&painter);
  EXPECT_TRUE(painter.painted.empty());
  EXPECT_FALSE(region.updating());
}

TEST(DirtyRegionTest, FarAwayHostRectanglesSaturate) {
  Screen s(4);
  // Scaling 0x40000000 by 4 gives 2 to the power 32, which would wrap to 0 in 32 bits and lose the
  // rectangle. The conversion holds it at the limit instead, and clipping then leaves the whole
  // screen of 1280 x 960 sub-pixels.
  s.region.InvalidateFromHost(Rect(-0x40000000, 0x40000000, -0x40000000, 0x40000000));
  EXPECT_EQ((std::vector<IntRect>{Rect(0, 1280, 0, 960)}), Rects(s.region.dirty()));
}

}  // namespace
