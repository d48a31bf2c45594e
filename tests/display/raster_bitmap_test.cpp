#include "player/display/raster_bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "player/display/pixel_surface.h"
#include "tests/support/test_allocator.h"

namespace {

TEST(BitmapRows, RowBytesAndDepthByFormat) {
  struct Case {
    int format;
    int32_t width;
    int32_t row_bytes;
  };
  const Case cases[] = {
      {0, 1, 4},  {1, 1, 4},  {2, 1, 4},   {3, 1, 4},   {4, 1, 4},  {5, 1, 4},   {6, 1, 4},
      {7, 1, 4},  {8, 1, 4},  {0, 33, 8},  {0, 32, 4},  {1, 17, 8}, {2, 9, 8},   {3, 5, 8},
      {4, 3, 8},  {5, 3, 12}, {7, 3, 12},  {7, 5, 16},  {8, 3, 8},  {0, 0, 0},   {3, 0, 0},
      {5, 0, 0},  {9, 10, 0}, {-1, 10, 0}, {255, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " width " << c.width);
    EXPECT_EQ(BitmapRowBytes(c.format, c.width), c.row_bytes);
  }
  const int bits[] = {1, 2, 4, 8, 16, 32, 32, 24, 0, 0};
  for (int f = 0; f < 10; ++f) EXPECT_EQ(BitmapBitsPerPixel(f), bits[f]) << f;
}

TEST(BitmapRows, PaletteAlphaAndByteOrder) {
  const uint32_t opaque[] = {2, 0xFF112233, 0xFF445566};
  const uint32_t clear[] = {2, 0xFF112233, 0x80445566};
  // An entry past the count is not looked at.
  const uint32_t hidden[] = {1, 0xFF112233, 0x00000000};
  EXPECT_FALSE(PaletteHasAlpha(nullptr));
  EXPECT_FALSE(PaletteHasAlpha(opaque));
  EXPECT_TRUE(PaletteHasAlpha(clear));
  EXPECT_FALSE(PaletteHasAlpha(hidden));

  uint8_t px[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  SwapPixelBytes(px, sizeof(px), kBitmap565);
  const uint8_t swapped16[] = {2, 1, 4, 3, 6, 5, 8, 7, 9, 10};  // a partial group stays
  EXPECT_EQ(memcmp(px, swapped16, sizeof(px)), 0);
  uint8_t w[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  SwapPixelBytes(w, sizeof(w), kBitmap32);
  const uint8_t swapped32[] = {4, 3, 2, 1, 8, 7, 6, 5};
  EXPECT_EQ(memcmp(w, swapped32, sizeof(w)), 0);
  SwapPixelBytes(w, sizeof(w), kBitmapPal8);
  EXPECT_EQ(memcmp(w, swapped32, sizeof(w)), 0);
}

class Bitmaps : public testing::Test {
 protected:
  ~Bitmaps() override {
    for (auto& b : bitmaps_) b->Purge();
    EXPECT_EQ(alloc_.live, 0);
  }
  // A cached RGB565 bitmap of the given size in bytes (one row).
  RasterBitmap* Make(int32_t bytes) {
    bitmaps_.emplace_back(new RasterBitmap);
    RasterBitmap* bm = bitmaps_.back().get();
    bm->cache = &cache_;
    EXPECT_EQ(bm->Create(0, &alloc_, kBitmap565, bytes / 2, 1, nullptr), 1);
    return bm;
  }
  std::vector<RasterBitmap*> Order() const {
    std::vector<RasterBitmap*> out;
    for (RasterBitmap* b = cache_.least_recent(); b; b = b->more_recent) out.push_back(b);
    return out;
  }

  ::TestAllocator alloc_;
  BitmapCache cache_;
  std::vector<std::unique_ptr<RasterBitmap>> bitmaps_;
};

TEST_F(Bitmaps, CreateAllocatesRowsAndCopiesThePalette) {
  const uint32_t palette[] = {3, 0xFF0000FF, 0x8000FF00, 0xFFFF0000};
  RasterBitmap bm;
  bm.cache = &cache_;
  ASSERT_EQ(bm.Create(0, &alloc_, kBitmapPal8, 5, 3, palette), 1);
  EXPECT_EQ(bm.row_bytes, 8);
  EXPECT_EQ(bm.width, 5);
  EXPECT_EQ(bm.height, 3);
  EXPECT_EQ(bm.transparent, 1);
  EXPECT_EQ(bm.lock_count, 0);
  ASSERT_NE(bm.pixels, nullptr);
  EXPECT_EQ(bm.render_view, nullptr);
  ASSERT_NE(bm.palette, nullptr);
  EXPECT_NE(bm.palette, palette);
  EXPECT_EQ(memcmp(bm.palette, palette, sizeof(palette)), 0);
  EXPECT_EQ(bm.palette[4], 0u);  // entries past the count read as clear
  EXPECT_EQ(cache_.most_recent(), &bm);
  bm.Purge();
  EXPECT_EQ(bm.pixels, nullptr);
  EXPECT_EQ(bm.palette, nullptr);
  EXPECT_EQ(cache_.most_recent(), nullptr);
  EXPECT_EQ(alloc_.live, 0);

  // A palette count beyond 256 copies 256 entries.
  std::vector<uint32_t> big(300, 0xFFFFFFFF);
  big[0] = 1000;
  ASSERT_EQ(bm.Create(0, &alloc_, kBitmapPal8, 4, 1, big.data()), 1);
  EXPECT_EQ(bm.palette[0], 256u);
  bm.Purge();
}

TEST_F(Bitmaps, SizesThatCannotHoldPixelsAreRefused) {
  struct Case {
    const char* name;
    int format;
    int32_t width, height;
    int result;
  };
  const Case cases[] = {
      {"zero width", kBitmap565, 0, 10, 0},
      {"zero height", kBitmap32, 10, 0, 0},
      {"unknown format", 9, 10, 10, 0},
      // 32767 x 32767 at 4 bytes is more than 32-bit byte counts describe.
      {"beyond 32 bits", kBitmap32, 32767, 32767, 0},
      // 16-bit fields: a width above 32767 does not fit and is refused.
      {"width beyond 16 bits", kBitmap565, 40000, 2, 0},
      // 65537 would wrap to a width of 1 in the 16-bit field.
      {"width wrapping to 1", kBitmap565, 65537, 2, 0},
      // Two negative sizes multiply into a plausible byte count.
      {"negative sizes", kBitmap565, -4, -4, 0},
      {"palette, negative sizes", kBitmapPal8, -4, -4, 0},
      {"external format", kBitmap32External, 10, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RasterBitmap bm;
    bm.cache = &cache_;
    const int before = alloc_.allocs;
    EXPECT_EQ(bm.Create(0, &alloc_, c.format, c.width, c.height, nullptr), c.result);
    EXPECT_EQ(bm.pixels, nullptr);
    EXPECT_EQ(alloc_.allocs, before);  // nothing asked of the allocator
    EXPECT_EQ(cache_.most_recent(), nullptr);
  }
}

TEST_F(Bitmaps, AllocationFailuresLeaveNoPixels) {
  const uint32_t palette[] = {1, 0xFF000000};
  RasterBitmap bm;
  bm.cache = &cache_;
  alloc_.fail_next = true;  // the palette copy
  EXPECT_EQ(bm.Create(0, &alloc_, kBitmapPal8, 4, 4, palette), 0);
  EXPECT_EQ(bm.palette, nullptr);
  EXPECT_EQ(bm.pixels, nullptr);
  alloc_.fail_after = 1;  // the palette, then not the pixels
  EXPECT_EQ(bm.Create(0, &alloc_, kBitmapPal8, 4, 4, palette), 0);
  EXPECT_NE(bm.palette, nullptr);
  EXPECT_EQ(bm.pixels, nullptr);
  EXPECT_EQ(cache_.most_recent(), nullptr);
  alloc_.fail_after = -1;
  // Creating again frees what the record held before.
  EXPECT_EQ(bm.Create(0, &alloc_, kBitmapPal8, 4, 4, palette), 1);
  EXPECT_EQ(alloc_.live, 2);
  // And a second create of a cached bitmap does not link it twice.
  EXPECT_EQ(bm.Create(0, &alloc_, kBitmap565, 4, 4, nullptr), 1);
  EXPECT_EQ(alloc_.live, 1);
  EXPECT_EQ(Order(), std::vector<RasterBitmap*>{&bm});
  bm.Purge();
}

TEST_F(Bitmaps, LocksPublishTheViews) {
  RasterBitmap* bm = Make(64);
  bm->LockPixels();
  EXPECT_EQ(bm->render_view, bm->pixels);
  EXPECT_EQ(bm->data_view, nullptr);
  bm->LockData();
  EXPECT_EQ(bm->data_view, bm->pixels);
  EXPECT_EQ(bm->lock_count, 2);
  bm->Unlock();
  EXPECT_NE(bm->render_view, nullptr);
  bm->Unlock();
  EXPECT_EQ(bm->render_view, nullptr);
  EXPECT_EQ(bm->data_view, nullptr);
  // An unbalanced unlock leaves the count at 0.
  bm->Unlock();
  EXPECT_EQ(bm->lock_count, 0);

  // External pixels: locked from the start, the render view kept.
  uint32_t store[4] = {};
  RasterBitmap ext;
  EXPECT_EQ(ext.InitExternal(kBitmap32, 2, 2, reinterpret_cast<uint8_t*>(store)), 0);
  EXPECT_EQ(ext.lock_count, 1);
  EXPECT_EQ(ext.row_bytes, 8);
  EXPECT_EQ(ext.render_view, reinterpret_cast<uint8_t*>(store));
  ext.Unlock();
  EXPECT_EQ(ext.render_view, reinterpret_cast<uint8_t*>(store));
  // Freeing the pixels of an unlocked bitmap clears its views.
  ext.FreePixels();
  EXPECT_EQ(ext.render_view, nullptr);
  // Palette formats are refused.
  RasterBitmap pal;
  EXPECT_EQ(pal.InitExternal(kBitmapPal8, 2, 2, reinterpret_cast<uint8_t*>(store)), 0);
  EXPECT_EQ(pal.render_view, nullptr);

  // Format 6 ignores locks and is never cached.
  RasterBitmap six;
  six.cache = &cache_;
  EXPECT_EQ(six.Create(0, &alloc_, kBitmap32External, 2, 2, nullptr), 1);
  six.LockPixels();
  EXPECT_EQ(six.lock_count, 0);
  EXPECT_FALSE(cache_.Contains(&six));
}

TEST_F(Bitmaps, TouchMovesToTheFrontUnlessFirstOrSecond) {
  RasterBitmap* a = Make(8);
  RasterBitmap* b = Make(8);
  RasterBitmap* c = Make(8);
  EXPECT_EQ(Order(), (std::vector<RasterBitmap*>{a, b, c}));
  cache_.set_counter(7);
  cache_.Touch(b);  // second: restamped, not moved
  EXPECT_EQ(Order(), (std::vector<RasterBitmap*>{a, b, c}));
  EXPECT_EQ(b->stamp, 7u);
  cache_.Touch(a);
  EXPECT_EQ(Order(), (std::vector<RasterBitmap*>{b, c, a}));
  EXPECT_EQ(a->stamp, 7u);
  cache_.Remove(c);
  EXPECT_EQ(Order(), (std::vector<RasterBitmap*>{b, a}));
  cache_.Remove(c);  // not in the cache: nothing
  EXPECT_EQ(Order(), (std::vector<RasterBitmap*>{b, a}));
}

TEST_F(Bitmaps, PurgeStopsAfterOneBitmapOfTheTarget) {
  RasterBitmap* b400 = Make(400);
  RasterBitmap* b600 = Make(600);
  RasterBitmap* b1200 = Make(1200);
  RasterBitmap* b2000 = Make(2000);
  cache_.set_counter(10);  // all stamped at 0: old
  EXPECT_EQ(cache_.Purge(1000), 2200);
  EXPECT_EQ(b400->pixels, nullptr);
  EXPECT_EQ(b600->pixels, nullptr);
  EXPECT_EQ(b1200->pixels, nullptr);
  EXPECT_NE(b2000->pixels, nullptr);
  EXPECT_EQ(Order(), std::vector<RasterBitmap*>{b2000});
}

TEST_F(Bitmaps, RecentAndLockedBitmapsSurvive) {
  struct Case {
    const char* name;
    int64_t target;
    uint32_t stamp;  // of the middle bitmap; the counter is 10
    bool locked;
    bool middle_survives;
    bool newest_survives;
  };
  const Case cases[] = {
      {"old, any target", 1000, 5, false, false, false},
      // The walk stops at the first recent bitmap, sparing everything newer.
      {"previous frame", 1000, 9, false, true, true},
      {"this frame", 1000, 10, false, true, true},
      {"this frame, target 0", 0, 10, false, false, false},
      {"locked, target 0", 0, 5, true, true, false},
      {"locked, old", 1000, 5, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RasterBitmap* oldest = Make(10);
    RasterBitmap* middle = Make(10);
    RasterBitmap* newest = Make(10);
    cache_.set_counter(10);
    oldest->stamp = 3;
    middle->stamp = c.stamp;
    newest->stamp = 3;
    if (c.locked) middle->LockPixels();
    cache_.Purge(c.target);
    EXPECT_EQ(oldest->pixels, nullptr);
    EXPECT_EQ(middle->pixels != nullptr, c.middle_survives);
    EXPECT_EQ(newest->pixels != nullptr, c.newest_survives);
    if (c.locked) middle->Unlock();
    cache_.Purge(0);
    EXPECT_EQ(cache_.least_recent(), nullptr);
  }
}

TEST_F(Bitmaps, PurgeComparesTheCounterUnsigned) {
  // Counter 0: counter - 1 wraps to the largest value, so every stamp but the
  // largest is old.
  RasterBitmap* a = Make(10);
  RasterBitmap* b = Make(10);
  cache_.set_counter(0);
  a->stamp = 0;
  b->stamp = 0xFFFFFFFF;
  cache_.Purge(100);
  EXPECT_EQ(a->pixels, nullptr);
  EXPECT_NE(b->pixels, nullptr);
  // Counter 1: stamp 0 is the previous frame and survives.
  RasterBitmap* c = Make(10);
  cache_.set_counter(1);
  c->stamp = 0;
  b->stamp = 0;
  cache_.Purge(100);
  EXPECT_NE(b->pixels, nullptr);
  EXPECT_NE(c->pixels, nullptr);
  cache_.AdvanceFrame();
  EXPECT_EQ(cache_.counter(), 2u);
  cache_.Purge(100);
  EXPECT_EQ(b->pixels, nullptr);
  EXPECT_EQ(c->pixels, nullptr);
}

TEST_F(Bitmaps, PurgedBitmapsCanBeCreatedAgain) {
  RasterBitmap* bm = Make(40);
  cache_.Purge(0);
  EXPECT_FALSE(cache_.Contains(bm));
  EXPECT_EQ(bm->cache, &cache_);
  EXPECT_EQ(bm->Create(0, &alloc_, kBitmap565, 20, 1, nullptr), 1);
  EXPECT_TRUE(cache_.Contains(bm));
  // Entered directly (a script's view), a bitmap still leaves on purge.
  RasterBitmap view;
  uint32_t store[4] = {};
  view.InitExternal(kBitmap32, 2, 2, reinterpret_cast<uint8_t*>(store));
  view.lock_count = 0;
  cache_.Add(&view);
  EXPECT_EQ(view.cache, &cache_);
  cache_.Purge(0);
  EXPECT_FALSE(cache_.Contains(&view));
  EXPECT_EQ(cache_.least_recent(), nullptr);
}

TEST_F(Bitmaps, SurfaceViewsShareThePixels) {
  std::vector<uint16_t> store(10 * 4);
  PixelSurface surface(nullptr, reinterpret_cast<uint8_t*>(store.data()), 0, 8, 4, 20);
  RasterBitmap view;
  view.cache = &cache_;
  view.InitForSurface(&surface, 8, 4, false);
  EXPECT_EQ(view.format, kBitmap565);
  EXPECT_EQ(view.render_view, reinterpret_cast<uint8_t*>(store.data()));
  EXPECT_EQ(view.row_bytes, 20);  // the surface's stride
  EXPECT_EQ(view.lock_count, 1);
  EXPECT_EQ(view.transparent, 0);
  EXPECT_FALSE(cache_.Contains(&view));
  RasterBitmap clear;
  clear.InitForSurface(&surface, 4, 4, true);
  EXPECT_EQ(clear.format, kBitmap32);
  EXPECT_EQ(clear.transparent, 1);
  EXPECT_EQ(clear.row_bytes, 20);
  // Larger than the surface: nothing to read.
  RasterBitmap big;
  big.InitForSurface(&surface, 9, 4, false);
  EXPECT_EQ(big.render_view, nullptr);
}

}  // namespace
