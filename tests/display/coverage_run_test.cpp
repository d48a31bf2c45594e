// Antialiased resolution of sampled (bitmap-like) and translucent stacks.
#include <gtest/gtest.h>

#include "tests/display/raster_test_support.h"

using namespace rastertest;

namespace {

// A stand-in bitmap fill whose sample at pixel x is red x * 8, opaque.
RasterColor SampleAt(int32_t x) { return RasterColor{0, 0, static_cast<uint16_t>((x * 8) & 0xFF), 255}; }
int g_painter_calls = 0;
int g_sampler_calls = 0;
// The buffer is indexed from the start of the run, so pixel start goes to colors[0]. The sample
// depends on x alone, so a run split in two gives the same colours.
void TestReplace(RasterFill*, int32_t start, int32_t end, RasterColor* colors) {
  ++g_sampler_calls;
  for (int32_t x = start; x < end; ++x) colors[x - start] = SampleAt(x);
}
void TestOver(RasterFill*, int32_t start, int32_t end, RasterColor* colors) {
  for (int32_t x = start; x < end; ++x) colors[x - start] = ColorOver(SampleAt(x), colors[x - start]);
}
// Goes through TestReplace and so raises both counters. The buffer holds one chunk, so end - start
// may not exceed kRasterChunk.
void TestPainter(RasterFill* f, int32_t start, int32_t end) {
  ++g_painter_calls;
  RasterColor buffer[kRasterChunk];
  TestReplace(f, start, end, buffer);
  f->context->routines()->write_colors[0](f->context, start, end, buffer);
}
bool TestPrepare(RasterFill*) { return true; }

class Coverage : public testing::Test {
 protected:
  // The context is built from env_ and the scene from ctx_, so the members must stay declared in
  // that order.
  Coverage() : surface_(16, 4), ctx_(&env_.env), scene_(&ctx_) {
    env_.routines.bitmap_ops.prepare = TestPrepare;
    env_.routines.bitmap_ops.release = nullptr;
    env_.routines.bitmap_ops.sample_pixel = nullptr;
    env_.routines.painters[PainterSlot::kBitmap] = TestPainter;
    env_.routines.samplers[SamplerSlot::kBitmapOver] = TestOver;
    env_.routines.samplers[SamplerSlot::kBitmapReplace] = TestReplace;
    g_painter_calls = g_sampler_calls = 0;
    // Factor 4 turns the 16 by 4 surface into 64 by 16 sub-pixels, the units of the rectangles
    // below.
    ctx_.SetTarget(surface_.surface(), nullptr, 4);
    ctx_.Reset();
    ctx_.MarkDestinationValid();
  }
  RasterFill* Bitmap() {
    RasterFill* f = scene_.Solid(0, 0, 0, 255);
    // The scene makes the fill as a solid one; clearing prepared lets Prepare run again for the
    // new kind and pick the bitmap painter.
    f->prepared = 0;
    f->kind = kFillBitmap;
    f->Prepare();
    return f;
  }
  Environment env_;
  TestSurface surface_;
  RasterContext ctx_;
  Scene scene_;
};

TEST_F(Coverage, SameOpaqueBitmapInEverySubRowIsPaintedDirectly) {
  RasterFill* bitmap = Bitmap();
  ASSERT_EQ(bitmap->painter, PainterSlot::kBitmap);
  // Columns 2..38 in sub-pixels: pixel 0 and pixel 9 are cut, 1..8 full.
  ctx_.AddEdges(scene_.Rect(2, 0, 38, 8, bitmap), bitmap, nullptr);
  ctx_.PaintRows();
  EXPECT_EQ(g_painter_calls, 2);  // once per pixel row
  for (int y = 0; y < 2; ++y) {
    for (int x = 1; x < 9; ++x) EXPECT_EQ(surface_.At(x, y), PackColor565(SampleAt(x))) << x;
    // Half of pixel 0 (its sample is black) over white.
    EXPECT_EQ(surface_.At(0, y), PackRGB565(128, 128, 128));
  }
  // Pixel row 2 starts at sub-row 8, where the rectangle ends, so it stays white.
  EXPECT_EQ(surface_.At(4, 2), 0xFFFF);
}

TEST_F(Coverage, BitmapInSomeSubRowsIsAveragedAndBlended) {
  RasterFill* bitmap = Bitmap();
  // Two of the four sub-rows of pixel row 0.
  ctx_.AddEdges(scene_.Rect(4, 0, 36, 2, bitmap), bitmap, nullptr);
  ctx_.PaintRows();
  // With half the sub-rows covered the samples have to be averaged first, so the direct painter
  // must stay out of it.
  EXPECT_EQ(g_painter_calls, 0);
  for (int x = 1; x < 9; ++x) {
    SCOPED_TRACE(x);
    // Two of four sub-rows show the sample, so each lane is doubled and then quartered, and the
    // mask drops bits shifted in from the neighbouring lane. At x = 4 red 32 gives 16 and alpha
    // 255 gives 127.
    const RasterColor s = SampleAt(x);
    const RasterColor avg = ColorFromWords((2 * ColorWord0(s) >> 2) & kLaneMask,
                                           (2 * ColorWord1(s) >> 2) & kLaneMask);
    EXPECT_EQ(surface_.At(x, 0), PackColor565(ColorOver(avg, RasterColor{255, 255, 255, 255})));
  }
  // Each pixel sampled once although two sub-rows show the fill.
  EXPECT_EQ(g_sampler_calls, 8);
}

TEST_F(Coverage, ASeventhLevelReplacesTheSixth) {
  std::vector<RasterFill*> fills;
  // Filed first = deepest: f[6] is the seventh level from the top.
  for (int i = 6; i >= 0; --i) {
    RasterFill* f = scene_.Solid(30 * i, 255 - 30 * i, 100, 60);
    // Inserting at the front makes fills[i] the fill of level i, with fills[0] on top.
    fills.insert(fills.begin(), f);
    ctx_.AddEdges(scene_.Rect(0, 0, 64, 1, f), f, nullptr);  // only sub-row 0
  }
  ctx_.PaintRows();
  // Starts from the seventh level and goes on at index 4: fills[5] is left out because the seventh
  // took its place.
  RasterColor c = fills[6]->color;
  for (int j = 4; j >= 0; --j) c = ColorOver(fills[j]->color, c);
  // One sub-row of four is covered, hence a quarter of the stacked colour over white.
  const RasterColor one = ColorFromWords((ColorWord0(c) >> 2) & kLaneMask, (ColorWord1(c) >> 2) & kLaneMask);
  const uint16_t want = PackColor565(ColorOver(one, RasterColor{255, 255, 255, 255}));
  EXPECT_EQ(surface_.At(5, 0), want);
  EXPECT_EQ(surface_.At(5, 1), 0xFFFF);
}

TEST_F(Coverage, TranslucentStackInEverySubRowIsCompositedAtFullResolution) {
  RasterFill* blue = scene_.Solid(0, 0, 255, 255);
  ctx_.AddEdges(scene_.Rect(0, 0, 64, 16, blue), blue, nullptr);
  RasterFill* red = scene_.Solid(255, 0, 0, 128);
  ctx_.AddEdges(scene_.Rect(4, 0, 60, 16, red), red, nullptr);
  ctx_.PaintRows();
  const uint16_t want = PackColor565(ColorOver(red->color, blue->color));
  for (int y = 0; y < 4; ++y) {
    // The red begins at sub-pixel 4, which is pixel 1, and ends at 60, so pixel 0 shows plain blue
    // and pixels 1 to 14 show the blend.
    EXPECT_EQ(surface_.At(0, y), 0x001F);
    for (int x = 1; x < 15; ++x) EXPECT_EQ(surface_.At(x, y), want) << x << "," << y;
  }
}

TEST_F(Coverage, ARunWithNoCoverageAtAllPaintsNothing) {
  // Only an invisible clipped fill: the runs record nothing.
  RasterFill* clip = scene_.ClipFill();
  ctx_.AddEdges(nullptr, clip, ClipChainEnd());
  RasterFill* red = scene_.Solid(255, 0, 0, 255);
  // The red has edges of its own, but its clip was added with none, so there is no inside for it
  // to show in.
  ctx_.AddEdges(scene_.Rect(2, 1, 50, 13, red), red, clip);
  ctx_.PaintRows();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(surface_.At(x, y), 0xFFFF);
}

}  // namespace
