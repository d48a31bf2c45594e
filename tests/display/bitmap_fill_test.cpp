/*
 * Checks that bitmap fills give the right colours, whether sampled directly, scan converted or
 * blitted. A test makes a bitmap, has kit_ turn it into a prepared fill, which locks the bitmap's
 * pixels, and then reads colours from the sampler or paints an RGB565 surface through ctx_.
 * Matrices map surface positions to bitmap positions in 16.16 fixed point, and in the fill type
 * 0x40 repeats the bitmap while 0x41 extends its edges. The smoothing setting is global and takes
 * effect when a fill is prepared, so it must be set before the fill is made.
 */
#include "player/display/bitmap_fill.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "player/display/bitmap_smoothing.h"
#include "tests/display/fill_test_support.h"

using namespace filltest;
using rastertest::Scene;
using rastertest::TestSurface;

namespace {

// Distinct RGB565 values for the columns and rows of test bitmaps.
uint16_t Pixel(int x, int y) { return static_cast<uint16_t>((x + 1) << 11 | (y + 1) << 5 | ((x * 7 + y) & 31)); }

// The result lies in 0 to size - 1 for negative values too, where the % operator of C++ would give
// a negative remainder: -1 in 10 is 9, and -11 is also 9. A size of 0 gives 0 instead of a
// division by zero. The last row needs 64-bit arithmetic.
TEST(BitmapCoordinates, WrapCoordinate) {
  struct Case {
    int64_t value, size, want;
  };
  const Case cases[] = {{0, 10, 0},    {9, 10, 9},   {10, 10, 0},  {25, 10, 5},        {-1, 10, 9},
                        {-10, 10, 0},  {-11, 10, 9}, {5, 0, 0},    {int64_t{1} << 40, 3, (int64_t{1} << 40) % 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " in " << c.size);
    EXPECT_EQ(WrapCoordinate(c.value, c.size), c.want);
  }
}

// Cuts a run of samples to the piece that stays within one repeat of the bitmap, after wrapping
// its start into range. Callers can then step through the piece without wrapping each sample, and
// call again for the rest.
TEST(BitmapCoordinates, ClipRunToWrap) {
  const int32_t one = 0x10000;
  const int64_t size = 4 * one;
  struct Case {
    const char* name;
    int32_t count;
    int64_t u;
    int32_t du;
    int32_t want_count;
    int64_t want_u;
  };
  // Going forwards, the count is the room left divided by the step, rounded up: from column 0.5
  // there are 3.5 columns left, so 4 samples fit, at 0.5, 1.5, 2.5 and 3.5. A third of a column is
  // 21845, and three steps make 65535, one short of the edge, so a fourth sample fits; with 21846
  // they make 65538 and it does not. Going backwards, the count is the whole steps down to 0, plus
  // one for the start. Without a step the count is unchanged.
  const Case cases[] = {
      {"fits", 3, 0, one, 3, 0},
      {"ends exactly at the edge", 4, 0, one, 4, 0},
      {"ceiling of the room", 10, one / 2, one, 4, one / 2},
      {"wrapped first", 10, size + one, one, 3, one},
      // One third truncated: the fourth step still lands just inside.
      {"fraction of a column per step", 10, 3 * one, one / 3, 4, 3 * one},
      {"a third and a bit per step", 10, 3 * one, one / 3 + 1, 3, 3 * one},
      {"backwards from column 0", 10, 0, -one, 1, 0},
      {"backwards, floor plus one", 10, 2 * one + 5, -one, 3, 2 * one + 5},
      {"backwards from below 0", 10, -one, -one, 4, 3 * one},
      {"backwards, fits", 2, 3 * one, -one, 2, 3 * one},
      {"no step", 10, 7, 0, 10, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t n = c.count;
    int64_t u = c.u;
    ClipRunToWrap(&n, &u, c.du, size);
    EXPECT_EQ(n, c.want_count);
    EXPECT_EQ(u, c.want_u);
    // Every sample of the piece lies inside.
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_GE(u + int64_t{i} * c.du, 0);
      EXPECT_LT(u + int64_t{i} * c.du, size);
    }
  }
}

class BitmapFills : public testing::Test {
 protected:
  BitmapFills() : surface_(48, 24, 0xFFFF), ctx_(&env_.env), kit_(&env_, &ctx_), scene_(&ctx_) {
    // The setting outlives a test, so it is reset both here and in the destructor; otherwise
    // results would depend on the order in which tests run.
    SetBitmapSmoothing(0);
    ctx_.SetTarget(surface_.surface(), nullptr, 1);
  }
  ~BitmapFills() override {
    SetBitmapSmoothing(0);
    for (auto& b : bitmaps_) b->Purge();
  }

  // Pixels may be written only between LockData and Unlock, and rows are found through row_bytes
  // because they can be longer than the pixels they hold. The bitmap stays owned by bitmaps_, so
  // callers must not delete it.
  RasterBitmap* Make565(int w, int h, const std::function<uint16_t(int, int)>& px = Pixel) {
    RasterBitmap* bm = NewBitmap();
    EXPECT_EQ(bm->Create(0, &env_.allocator, kBitmap565, w, h, nullptr), 1);
    bm->LockData();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) reinterpret_cast<uint16_t*>(bm->data_view + y * bm->row_bytes)[x] = px(x, y);
    bm->Unlock();
    return bm;
  }
  // Words hold alpha in the top byte, then red, green and blue. Colours are already multiplied by
  // alpha: half-transparent full red is 0x80800000.
  RasterBitmap* Make32(int w, int h, const std::function<uint32_t(int, int)>& px) {
    RasterBitmap* bm = NewBitmap();
    EXPECT_EQ(bm->Create(0, &env_.allocator, kBitmap32, w, h, nullptr), 1);
    bm->LockData();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) reinterpret_cast<uint32_t*>(bm->data_view + y * bm->row_bytes)[x] = px(x, y);
    bm->Unlock();
    return bm;
  }
  // The bytes are raw rows, padding included: a row of three 8-bit pixels takes four bytes.
  RasterBitmap* MakeIndexed(int format, int w, int h, const std::vector<uint32_t>& palette,
                            const std::vector<uint8_t>& bytes) {
    RasterBitmap* bm = NewBitmap();
    // Create expects the number of palette entries in the first word and the entries after it.
    std::vector<uint32_t> p(1, static_cast<uint32_t>(palette.size()));
    p.insert(p.end(), palette.begin(), palette.end());
    EXPECT_EQ(bm->Create(0, &env_.allocator, format, w, h, p.data()), 1);
    bm->LockData();
    // The smaller of the two sizes is copied, so a byte list that is too long cannot write past
    // the bitmap and a short one is not read past its end.
    memcpy(bm->data_view, bytes.data(), std::min<size_t>(bytes.size(), bm->ByteSize()));
    bm->Unlock();
    return bm;
  }
  // Each bitmap is allocated separately, so the pointers handed out stay valid while the vector
  // grows.
  RasterBitmap* NewBitmap() {
    bitmaps_.emplace_back(new RasterBitmap);
    bitmaps_.back()->cache = &cache_;
    return bitmaps_.back().get();
  }

  // Paints a pixel rectangle with the fill through the scan converter.
  void Paint(RasterFill* f, int x0, int y0, int x1, int y1, int factor = 1) {
    // The rectangle is given in pixels, but edges are in samples, hence the multiplication by
    // factor. The context keeps this factor after the call, which matters to a test that goes on
    // to use ctx_ directly.
    ctx_.SetTarget(surface_.surface(), nullptr, factor);
    ctx_.Reset();
    ctx_.MarkDestinationValid();
    ctx_.AddEdges(scene_.Rect(x0 * factor, y0 * factor, x1 * factor, y1 * factor, f), f, nullptr);
    ctx_.PaintRows();
  }
  std::vector<uint16_t> Row(int y, int x0, int x1) {
    std::vector<uint16_t> out;
    for (int x = x0; x < x1; ++x) out.push_back(surface_.At(x, y));
    return out;
  }
  // The cast is unchecked, so this is for fills known to carry a bitmap record.
  static BitmapFillRecord* Rec(RasterFill* f) { return static_cast<BitmapFillRecord*>(f->data.record); }

  Environment env_;
  TestSurface surface_;
  RasterContext ctx_;
  // Bitmaps outlive the fills that sample them.
  BitmapCache cache_;
  std::vector<std::unique_ptr<RasterBitmap>> bitmaps_;
  FillKit kit_;
  Scene scene_;
};

TEST_F(BitmapFills, RepeatingBitmapRepeatsItsColumns) {
  RasterBitmap* bm = Make565(4, 4);
  RasterFill* f = kit_.Bitmap(bm, 0x40, Translation(0, 0));
  ASSERT_EQ(f->prepared, 1);
  EXPECT_EQ(f->painter, PainterSlot::kBitmap);
  // Preparing the fill takes one lock on the bitmap, and Release gives it back, as the last check
  // of this test shows.
  EXPECT_EQ(bm->lock_count, 1);
  const int want[] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1};
  // Through the colour sampler (row 0: nothing painted yet).
  std::vector<RasterColor> colors(10);
  SampleBitmapSpan(f, 0, 10, colors.data());
  for (int x = 0; x < 10; ++x) EXPECT_EQ(PackColor565(colors[x]), Pixel(want[x], 0)) << x;
  // Straight into the rows.
  Paint(f, 0, 0, 10, 2);
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(surface_.At(x, 0), Pixel(want[x], 0)) << x;
    EXPECT_EQ(surface_.At(x, 1), Pixel(want[x], 1)) << x;
  }
  // The right edge is exclusive: pixel 10 keeps the white of the surface.
  EXPECT_EQ(surface_.At(10, 0), 0xFFFF);
  f->Release();
  EXPECT_EQ(bm->lock_count, 0);
}

// Pixel 0 reads column 0, pixel 1 reads -1, which wraps to column 3, and the columns then count
// down. Starting exactly on the boundary makes the first piece a single sample; the pieces after
// it hold four.
TEST_F(BitmapFills, FlippedBitmapStartsOnColumnZero) {
  RasterBitmap* bm = Make565(4, 4);
  FixedMatrix m = Translation(0, 0);
  m.a = -0x10000;  // u = -x: starts exactly on the boundary of column 0
  RasterFill* f = kit_.Bitmap(bm, 0x42, m);
  Paint(f, 0, 0, 10, 1);
  const int want[] = {0, 3, 2, 1, 0, 3, 2, 1, 0, 3};
  for (int x = 0; x < 10; ++x) EXPECT_EQ(surface_.At(x, 0), Pixel(want[x], 0)) << x;
}

TEST_F(BitmapFills, ClippedBitmapExtendsItsEdges) {
  RasterBitmap* bm = Make565(4, 3);
  // Origin at (3, 2): columns 3..6 and rows 2..4 are the bitmap.
  RasterFill* f = kit_.Bitmap(bm, 0x41, Translation(-3 * 0x10000, -2 * 0x10000));
  Paint(f, 0, 0, 10, 7);
  // Column is x - 3 held within 0 to 3: pixel 0 gives -3 and reads column 0, pixel 9 gives 6 and
  // reads column 3. Row is y - 2 held within 0 to 2 in the same way.
  const int cols[] = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
  const int rows[] = {0, 0, 0, 1, 2, 2, 2};
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(surface_.At(x, y), Pixel(cols[x], rows[y])) << x << "," << y;
}

// A translation is not smoothed even when its offset has a fraction, as the 3 in the second row
// shows. Setting 2 leaves this scaled fill unsmoothed just as 0 does.
TEST_F(BitmapFills, SmoothingNeedsTheSettingAndAScaledMatrix) {
  struct Case {
    const char* name;
    int32_t setting;
    FixedMatrix m;
    int want;
  };
  FixedMatrix scaled = BitmapInverse(0, 0, 2);
  FixedMatrix rotated = BitmapInverse(0, 0, 1, 30);
  const Case cases[] = {
      {"setting 0, scaled", 0, scaled, 0},
      {"setting 1, translation", 1, Translation(5 << 16, 3), 0},
      {"setting 1, scaled", 1, scaled, 1},
      {"setting 1, rotated", 1, rotated, 1},
      {"setting 2, scaled", 2, scaled, 0},
  };
  RasterBitmap* bm = Make565(4, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before kit_.Bitmap, which decides on smoothing while it prepares the fill.
    SetBitmapSmoothing(c.setting);
    RasterFill* f = kit_.Bitmap(bm, 0x40, c.m);
    EXPECT_EQ(Rec(f)->smoothing, c.want);
    EXPECT_EQ(Rec(f)->direct != nullptr, true);  // 565: a direct sampler either way
    f->Release();
  }
  EXPECT_EQ(GetBitmapSmoothing(), 2);
}

// At u = 3.5 the sample is half column 3 and half its right neighbour, which lies outside the
// bitmap. The fill type decides what stands in: column 3 again when clipped, column 0 when
// repeating.
TEST_F(BitmapFills, BilinearAtTheLastColumn) {
  SetBitmapSmoothing(1);
  // Column 0 blue, column 3 red, black between.
  RasterBitmap* bm = Make565(4, 1, [](int x, int) -> uint16_t { return x == 0 ? 0x001F : (x == 3 ? 0xF800 : 0); });
  FixedMatrix m = Translation(3 * 0x10000 + 0x8000, 0);  // u = 3.5 at x = 0
  m.d = 0x10001;                                         // not a plain translation
  struct Case {
    const char* name;
    uint16_t type;
    RasterColor want;
  };
  // RasterColor lists blue first, then green, red and alpha, so the clipped row expects pure red.
  // In the repeating row 31 * 128 >> 8 is 15, and 15 expanded to 8 bits is 123.
  const Case cases[] = {
      {"clipped: the last column twice", 0x41, RasterColor{0, 0, 255, 255}},
      // Half red, half blue at 5-bit precision: 15 of 31, expanded.
      {"repeating: the first column", 0x40, RasterColor{123, 0, 123, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RasterFill* f = kit_.Bitmap(bm, c.type, m);
    ASSERT_EQ(Rec(f)->smoothing, 1);
    RasterColor got;
    SampleBitmapSpan(f, 0, 1, &got);
    EXPECT_EQ(got.red, c.want.red);
    EXPECT_EQ(got.green, c.want.green);
    EXPECT_EQ(got.blue, c.want.blue);
    EXPECT_EQ(got.alpha, 255);
    f->Release();
  }
}

TEST_F(BitmapFills, BilinearWeightsTwoChannelsPerMultiply) {
  SetBitmapSmoothing(1);
  // Four pixels, sampled a quarter of the way right and down.
  const uint16_t px[2][2] = {{0xF800, 0x07E0}, {0x001F, 0xFFFF}};
  RasterBitmap* bm = Make565(2, 2, [&](int x, int y) { return px[y][x]; });
  FixedMatrix m = Translation(0x4000, 0x4000);
  // One unit more than 1.0 keeps the fill from counting as a plain translation, which would turn
  // smoothing off; at pixel 0 it does not move the sample.
  m.a = 0x10001;
  RasterFill* f = kit_.Bitmap(bm, 0x41, m);
  ASSERT_EQ(Rec(f)->smoothing, 1);
  // Weights: (192*192>>8)=144, (64*192>>8)=48, 48, 16.
  const uint32_t red5 = (144 * 31 + 16 * 31) >> 8, green6 = (48 * 63 + 16 * 63) >> 8, blue5 = (48 * 31 + 16 * 31) >> 8;
  RasterColor c;
  SampleBitmapSpan(f, 0, 1, &c);
  EXPECT_EQ(c.red, Expand5(red5));
  EXPECT_EQ(c.green, Expand6(green6));
  EXPECT_EQ(c.blue, Expand5(blue5));
  // The direct sampler gives the same pixel.
  Paint(f, 0, 0, 1, 1);
  EXPECT_EQ(surface_.At(0, 0), red5 << 11 | green6 << 5 | blue5);
}

// The pixel bytes 2, 0, 1 pick green, blue and half-transparent red; the fourth byte only pads the
// row. Red comes back as 128 next to alpha 128, so the sampler hands out colours still multiplied
// by alpha.
TEST_F(BitmapFills, PaletteAndWordFormats) {
  const std::vector<uint32_t> palette = {0xFF0000FF, 0x80800000, 0xFF00FF00};
  RasterBitmap* pal = MakeIndexed(kBitmapPal8, 3, 1, palette, {2, 0, 1, 0});
  RasterFill* f = kit_.Bitmap(pal, 0x41, Translation(0, 0), nullptr, true);
  std::vector<RasterColor> c(3);
  SampleBitmapSpan(f, 0, 3, c.data());
  EXPECT_EQ(c[0].green, 255);
  EXPECT_EQ(c[1].blue, 255);
  EXPECT_EQ(c[2].red, 128);
  EXPECT_EQ(c[2].alpha, 128);

  RasterBitmap* words = Make32(2, 1, [](int x, int) { return x ? 0x80402010u : 0xFF102030u; });
  RasterFill* g = kit_.Bitmap(words, 0x41, Translation(0, 0), nullptr, true);
  SampleBitmapSpan(g, 0, 2, c.data());
  EXPECT_EQ(c[0].red, 0x10);
  EXPECT_EQ(c[0].green, 0x20);
  EXPECT_EQ(c[0].blue, 0x30);
  EXPECT_EQ(c[1].alpha, 0x80);
  EXPECT_EQ(c[1].red, 0x40);
}

TEST_F(BitmapFills, PackedFormatsAreReadPixelByPixel) {
  const std::vector<uint32_t> palette = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  struct Case {
    const char* name;
    int format;
    std::vector<uint8_t> bytes;
    std::vector<int> want;  // palette index per pixel
  };
  // Leftmost pixels sit in the highest bits. 0x50 starts with the bits 0101, 0x1B is 00 01 10 11
  // in pairs, and 0x31, 0x20 read as the digits 3, 1, 2, 0.
  const Case cases[] = {
      {"1 bit, most significant first", kBitmapPal1, {0x50, 0, 0, 0}, {0, 1, 0, 1}},
      {"2 bits, leftmost on top", kBitmapPal2, {0x1B, 0, 0, 0}, {0, 1, 2, 3}},
      {"4 bits, even x high", kBitmapPal4, {0x31, 0x20, 0, 0}, {3, 1, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RasterBitmap* bm = MakeIndexed(c.format, 4, 1, palette, c.bytes);
    RasterFill* f = kit_.Bitmap(bm, 0x41, Translation(0, 0));
    std::vector<RasterColor> colors(4);
    SampleBitmapSpan(f, 0, 4, colors.data());
    for (int x = 0; x < 4; ++x) {
      // The fields are filled in the struct's order of blue, green, red, which matches the palette
      // word read from its low byte upwards.
      const RasterColor want = {static_cast<uint16_t>(palette[c.want[x]] & 0xFF),
                                static_cast<uint16_t>((palette[c.want[x]] >> 8) & 0xFF),
                                static_cast<uint16_t>((palette[c.want[x]] >> 16) & 0xFF), 255};
      EXPECT_EQ(colors[x].red, want.red) << x;
      EXPECT_EQ(colors[x].green, want.green) << x;
      EXPECT_EQ(colors[x].blue, want.blue) << x;
    }
    f->Release();
  }
  // 6 bits per channel in three bytes, and 4 bits per channel in a word.
  RasterBitmap* six = NewBitmap();
  ASSERT_EQ(six->Create(0, &env_.allocator, kBitmap666, 1, 1, nullptr), 1);
  six->LockData();
  // red 0x3F, green 0x15, blue 0x2A
  six->data_view[0] = 0x3F << 2 | 0x15 >> 4;
  six->data_view[1] = (0x15 & 0xF) << 4 | 0x2A >> 2;
  six->data_view[2] = 0x2A & 3;
  six->Unlock();
  RasterFill* f = kit_.Bitmap(six, 0x41, Translation(0, 0));
  RasterColor c;
  SampleBitmapSpan(f, 0, 1, &c);
  EXPECT_EQ(c.red, 255);
  EXPECT_EQ(c.green, Expand6(0x15));
  EXPECT_EQ(c.blue, Expand6(0x2A));
  RasterBitmap* nibbles = NewBitmap();
  ASSERT_EQ(nibbles->Create(0, &env_.allocator, kBitmap4444, 1, 1, nullptr), 1);
  nibbles->LockData();
  *reinterpret_cast<uint16_t*>(nibbles->data_view) = 0x8F31;
  nibbles->Unlock();
  RasterFill* g = kit_.Bitmap(nibbles, 0x41, Translation(0, 0));
  SampleBitmapSpan(g, 0, 1, &c);
  // From the top the word holds alpha, red, green and blue, four bits each. A digit is widened by
  // repeating it, so 8 becomes 0x88 and F becomes 0xFF.
  EXPECT_EQ(c.alpha, 0x88);
  EXPECT_EQ(c.red, 0xFF);
  EXPECT_EQ(c.green, 0x33);
  EXPECT_EQ(c.blue, 0x11);
}

TEST_F(BitmapFills, ColourTransformSamplesThroughTheTable) {
  RasterBitmap* bm = Make565(2, 1, [](int, int) -> uint16_t { return 0xFFFF; });
  CxForm cx;
  cx.SetIdentity();
  cx.alpha_multiplier = 128;
  // The flags must be brought up to date after the multiplier is changed by hand and before the
  // fill is made from the transform.
  cx.UpdateFlags();
  RasterFill* f = kit_.Bitmap(bm, 0x40, Translation(0, 0), &cx, true);
  ASSERT_NE(Rec(f)->color_table, nullptr);
  // There is no direct sampler with a transform: pixels have to pass through the colour table, and
  // the fill is blended with the destination.
  EXPECT_EQ(Rec(f)->direct, nullptr);
  EXPECT_EQ(f->blend_sampler, SamplerSlot::kBitmapOver);
  RasterColor c[2];
  SampleBitmapSpan(f, 0, 2, c);
  // Alpha factor only: every channel * 128 >> 8.
  EXPECT_EQ(c[0].alpha, 127);
  EXPECT_EQ(c[0].red, 127);
  // A bitmap with a transform is never blitted.
  EXPECT_EQ(ctx_.PaintRectangles(scene_.Rect(0, 0, 2, 1, f), nullptr), 0);
  // Blended over white through the scan converter: 128 + (255 * 128 >> 8).
  Paint(f, 0, 0, 2, 1);
  EXPECT_EQ(surface_.At(0, 0), PackRGB565(255, 255, 255));
  // The single-pixel sampler has to apply the same table as the span sampler.
  SampleBitmapPixel(f, 1, &c[0]);
  EXPECT_EQ(c[0].alpha, 127);
}

// Three ways to have nothing to sample: a bitmap that was never created, a null bitmap, and an
// external one with a size but a null pixel pointer. The fill becomes a solid one in each case, so
// later painting does not reach for pixels. The magenta checked at the end is the colour the fill
// itself carries.
TEST_F(BitmapFills, BitmapsWithoutPixelsPaintTheFillsColour) {
  RasterBitmap* empty = NewBitmap();
  RasterFill* f = kit_.Bitmap(empty, 0x40, Translation(0, 0));
  EXPECT_EQ(f->kind, kFillSolid);
  EXPECT_EQ(f->painter, PainterSlot::kFillColor);
  RasterFill* none = kit_.Bitmap(nullptr, 0x40, Translation(0, 0));
  EXPECT_EQ(none->kind, kFillSolid);
  // An external bitmap over no pixels is not sampled either.
  RasterBitmap* ext = NewBitmap();
  ext->InitExternal(kBitmap32External, 4, 4, nullptr);
  RasterFill* g = kit_.Bitmap(ext, 0x40, Translation(0, 0));
  EXPECT_EQ(g->kind, kFillSolid);
  Paint(g, 0, 0, 2, 1);
  EXPECT_EQ(surface_.At(0, 0), PackRGB565(255, 0, 255));
}

// Locks are counted, so a fill must give back exactly what it took: the decoder's lock and the
// fill's make 2, and Release leaves 1.
TEST_F(BitmapFills, ReleaseGivesBackOnlyItsOwnLock) {
  RasterBitmap* bm = Make565(2, 2);
  bm->LockData();  // a decoder's lock
  RasterFill* f = kit_.Bitmap(bm, 0x40, Translation(0, 0));
  EXPECT_EQ(bm->lock_count, 2);
  f->Release();
  EXPECT_EQ(bm->lock_count, 1);
  // A fill that owns a record but was never prepared takes nothing back.
  RasterFill* g = kit_.Bitmap(bm, 0x40, Translation(0, 0));
  // Clearing both marks makes the fill look as if it had never taken a lock. The Unlock by hand
  // brings the count from 2 to 1, and a Release that unlocked regardless would bring it to 0.
  g->prepared = 0;
  Rec(g)->locked = 0;
  bm->Unlock();  // the lock g took, given back by hand
  g->Release();
  EXPECT_EQ(bm->lock_count, 1);
  bm->Unlock();
}

// The blit is a shortcut for rectangles and must not be visible: with the same fill over the same
// grey, both paths have to give identical pixels, rounding and edge columns included.
TEST_F(BitmapFills, BlitMatchesTheScanConverter) {
  RasterBitmap* b565 = Make565(5, 3);
  RasterBitmap* b32 = Make32(3, 4, [](int x, int y) -> uint32_t {
    // Alpha runs through 0, 128 and 255 along the diagonals, so clear, blended and opaque pixels
    // all occur. Each channel is scaled by alpha and stays at or below it, as the blending
    // expects.
    const uint32_t a = (x + y) % 3 == 0 ? 0 : ((x + y) % 3 == 1 ? 128 : 255);
    return a << 24 | ((x * 60 * a / 255) & 0xFF) << 16 | ((y * 50 * a / 255) & 0xFF) << 8 | (a / 2);
  });
  RasterBitmap* pal = MakeIndexed(kBitmapPal8, 3, 2, {0xFF102030, 0x00000000, 0x80402010}, {0, 1, 2, 0, 2, 1, 1, 0});
  struct Case {
    const char* name;
    RasterBitmap* bm;
    uint16_t type;
    FixedMatrix m;
    bool transparent;
  };
  // The offsets put the bitmap's origin inside or outside the painted rectangle, so runs start in
  // mid-bitmap, before it or beyond it. At scale 0.2 a pixel step is 5 columns, the full width of
  // the 565 bitmap, so each step has to wrap. The last row has palette entries with alpha below
  // 255 in a fill not marked transparent, and both paths must treat them alike.
  const Case cases[] = {
      {"565 repeating", b565, 0x40, Translation(-2 * 0x10000, 0x10000), false},
      {"565 clipped", b565, 0x41, Translation(-7 * 0x10000, -3 * 0x10000), false},
      {"565 repeating scaled", b565, 0x40, BitmapInverse(1.5, 2, 2.5), false},
      {"565 clipped scaled down", b565, 0x41, BitmapInverse(3, 4, 0.75), false},
      {"565 repeating, steps over whole bitmaps", b565, 0x40, BitmapInverse(0, 0, 0.2), false},
      {"32 repeating", b32, 0x40, Translation(1 << 16, 0), true},
      {"32 clipped", b32, 0x41, BitmapInverse(5, 6, 3), true},
      {"palette clipped", pal, 0x41, BitmapInverse(9, 4, 2), true},
      {"palette repeating opaque flag", pal, 0x40, Translation(0, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RasterFill* f = kit_.Bitmap(c.bm, c.type, c.m, nullptr, c.transparent);
    ASSERT_EQ(f->kind, kFillBitmap);
    // Scan converted.
    for (int y = 0; y < surface_.height(); ++y)
      for (int x = 0; x < surface_.width(); ++x) surface_.At(x, y) = 0x7BEF;
    Paint(f, 2, 1, 40, 20);
    const std::vector<uint16_t> scanned = surface_.Pixels();
    // Blitted.
    for (int y = 0; y < surface_.height(); ++y)
      for (int x = 0; x < surface_.width(); ++x) surface_.At(x, y) = 0x7BEF;
    ctx_.Reset();
    // A result of 1 means the blit did the painting. Without this check a refusal would only
    // appear as a mismatch in the pixels.
    EXPECT_EQ(ctx_.PaintRectangles(scene_.Rect(2, 1, 40, 20, f), nullptr), 1);
    EXPECT_EQ(surface_.Pixels(), scanned);
    // The guards show that neither path wrote outside the surface.
    EXPECT_TRUE(surface_.GuardsIntact());
    f->Release();
  }
}

// A result of 0 means that the rectangle was not painted and the caller has to scan convert it. A
// scaled fill can be blitted when it is not smoothed, so in the third row smoothing alone is the
// reason.
TEST_F(BitmapFills, BlitDeclinesWhatItCannotDraw) {
  RasterBitmap* b565 = Make565(4, 4);
  struct Case {
    const char* name;
    FixedMatrix m;
    int smoothing;
  };
  const Case cases[] = {
      {"rotated", BitmapInverse(0, 0, 1, 10), 0},
      {"flipped", BitmapInverse(0, 0, -1), 0},
      {"smoothed", BitmapInverse(0, 0, 2), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetBitmapSmoothing(c.smoothing);
    RasterFill* f = kit_.Bitmap(b565, 0x40, c.m);
    ctx_.Reset();
    EXPECT_EQ(ctx_.PaintRectangles(scene_.Rect(0, 0, 8, 8, f), nullptr), 0);
    f->Release();
  }
  // A transparent 565 bitmap has no blending sampler.
  RasterFill* f = kit_.Bitmap(b565, 0x40, Translation(0, 0), nullptr, true);
  EXPECT_EQ(ctx_.PaintRectangles(scene_.Rect(0, 0, 8, 8, f), nullptr), 0);
}

// The destination keeps 256 - 128 = 128 parts of 256, so blue falls to 127, while the source's red
// of 128 is added as it is, being multiplied by alpha already. A word of 0 adds nothing and leaves
// the destination untouched.
TEST_F(BitmapFills, TransparentWordsAreBlendedInTheBlit) {
  RasterBitmap* bm = Make32(2, 1, [](int x, int) { return x ? 0x00000000u : 0x80800000u; });
  RasterFill* f = kit_.Bitmap(bm, 0x41, Translation(0, 0), nullptr, true);
  for (int x = 0; x < 4; ++x) surface_.At(x, 0) = 0x001F;  // blue
  EXPECT_EQ(ctx_.PaintRectangles(scene_.Rect(0, 0, 2, 1, f), nullptr), 1);
  // Half red over blue; the clear pixel leaves blue.
  EXPECT_EQ(surface_.At(0, 0), PackRGB565(128, 0, 255 * 128 >> 8));
  EXPECT_EQ(surface_.At(1, 0), 0x001F);
}

TEST_F(BitmapFills, AntialiasedEdgesSampleSinglePixels) {
  RasterBitmap* bm = Make565(4, 4, [](int, int) -> uint16_t { return 0x07E0; });
  RasterFill* f = kit_.Bitmap(bm, 0x40, Translation(0, 0));
  // Half a pixel covered at factor 4.
  ctx_.SetTarget(surface_.surface(), nullptr, 4);
  ctx_.Reset();
  ctx_.MarkDestinationValid();
  // These coordinates are samples, not pixels: at factor 4 the rectangle is 1.5 pixels wide and
  // one pixel high. Pixel 1 has 2 of 4 columns covered in all 4 rows, which is 8 of its 16
  // samples.
  ctx_.AddEdges(scene_.Rect(0, 0, 6, 4, f), f, nullptr);
  ctx_.PaintRows();
  EXPECT_EQ(surface_.At(0, 0), 0x07E0);
  // (green * 8 >> 4 = 127) over white * (256 - 127) >> 8.
  EXPECT_EQ(surface_.At(1, 0), PackRGB565(255 * 129 >> 8, 127 + (255 * 129 >> 8), 255 * 129 >> 8));
  EXPECT_EQ(surface_.At(2, 0), 0xFFFF);
}

// Random matrices, sizes and formats: every sample must stay inside the
// bitmap (the sanitizer build checks the reads) and the surface guards hold.
TEST_F(BitmapFills, RandomMatricesStayInsideTheBitmap) {
  // The seed is fixed, so a failing round can be repeated; the trace gives its number.
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    SetBitmapSmoothing(round % 2);
    const int w = 1 + static_cast<int>(unit(rng) * 9), h = 1 + static_cast<int>(unit(rng) * 9);
    RasterBitmap* bm;
    const int kind = round % 3;
    if (kind == 0) {
      bm = Make565(w, h);
    } else if (kind == 1) {
      bm = Make32(w, h, [](int x, int y) { return 0x80000000u | (x * 40) << 8 | y * 30; });
    } else {
      // Rows of 8-bit pixels are padded to a multiple of four bytes: a width of 5 takes 8. The
      // modulo below keeps every index within the three palette entries.
      std::vector<uint8_t> bytes(((w + 3) & ~3) * h);
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 3);
      bm = MakeIndexed(kBitmapPal8, w, h, {0xFF112233, 0x80102030, 0}, bytes);
    }
    // The exponent runs from -1.5 to 1.5, giving scales from about 0.03 to 32. At the small end
    // one pixel steps over many bitmap columns, at the large end many pixels share one.
    const double scale = std::pow(10, unit(rng) * 3 - 1.5);
    // Every fifth round has a negative scale and every fourth has no rotation, so some rounds meet
    // the blit's conditions and others are left to the scan converter.
    FixedMatrix m = BitmapInverse(unit(rng) * 60 - 10, unit(rng) * 40 - 10, scale * (round % 5 == 0 ? -1 : 1),
                                  round % 4 == 0 ? 0 : unit(rng) * 360);
    CxForm cx;
    cx.SetIdentity();
    // Every seventh round adds a red offset, which sends the pixels through a colour table; the
    // other rounds pass an identity transform.
    if (round % 7 == 0) {
      cx.red_offset = 20;
      cx.UpdateFlags();
    }
    RasterFill* f = kit_.Bitmap(bm, round % 2 ? 0x41 : 0x40, m, &cx, kind != 0);
    Paint(f, 0, 0, 48, 24, round % 3 == 0 ? 4 : 1);
    ctx_.Reset();
    // The result is ignored because a refusal is as valid as a blit here; what counts is that no
    // read or write leaves its bounds.
    ctx_.PaintRectangles(scene_.Rect(3, 2, 40, 20, f), nullptr);
    EXPECT_TRUE(surface_.GuardsIntact());
    f->Release();
  }
}

}  // namespace
