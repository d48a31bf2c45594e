/*
 * Checks how a PixelSurface counts its locks and what its drawing calls write into 16-bit pixels.
 * For locking, a RecordingHost lends buffers in list order and counts the calls, so the surface's
 * lock count and pixel pointer can be compared with what the host saw. For drawing, a Canvas owns
 * memory preset to kBlank, and Changed() lists the pixels that a call altered, so stray writes
 * show up as well as gaps. A surface built over given pixels starts with one lock and keeps them,
 * while one built with null has to obtain a buffer through Lock().
 */
#include "player/display/pixel_surface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// A player whose host lends frame buffers from a list and records the calls.
class RecordingHost : public SurfaceHost {
 public:
  int DisplaySurfaceFormat() override { return display_format; }
  // Each call uses up one list entry, and once they run out the host answers null, which is how a
  // test makes a lock fail. The call is counted either way.
  uint8_t* GetLockedFrameBuffer() override {
    ++lock_calls;
    if (next_buffer >= buffers.size()) return nullptr;
    return buffers[next_buffer++];
  }
  void UnlockFrameBuffer(uint8_t* pixels) override {
    ++unlock_calls;
    last_unlocked = pixels;
  }
  // The pointer is read during the call, so it records what the surface shows at that moment.
  void RepointRasterTarget(PixelSurface* surface) override {
    ++repoints;
    repointed_to = surface->pixels();
  }

  int display_format = 0;
  std::vector<uint8_t*> buffers;
  size_t next_buffer = 0;
  int lock_calls = 0;
  int unlock_calls = 0;
  uint8_t* last_unlocked = nullptr;
  int repoints = 0;
  uint8_t* repointed_to = nullptr;
};

// A drawing color that converts to this same value would be invisible to Changed(), so tests must
// draw with others.
constexpr uint16_t kBlank = 0x5A5A;

// An owned 16-bit canvas, 4-byte aligned, filled with kBlank.
struct Canvas {
  // Two pixels share a word, rounded up, plus one spare: 23 x 7 is 161 pixels, so 81 + 1 words.
  // Using uint32_t storage is what gives the alignment.
  Canvas(int32_t w, int32_t h, SurfaceHost* host = nullptr)
      : width(w), height(h), words((static_cast<size_t>(w) * h + 1) / 2 + 1, 0x5A5A5A5Au) {
    surface.reset(new PixelSurface(host, reinterpret_cast<uint8_t*>(words.data()), 0, w, h, w * 2));
  }
  // There is no bounds check. Stepping by width is right because the stride is w * 2 bytes, with
  // no padding between rows.
  uint16_t At(int32_t x, int32_t y) const {
    return reinterpret_cast<const uint16_t*>(words.data())[static_cast<size_t>(y) * width + x];
  }
  // Pixels that differ from kBlank, as (x, y) pairs in row order.
  std::vector<std::pair<int32_t, int32_t>> Changed() const {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        if (At(x, y) != kBlank) out.emplace_back(x, y);
      }
    }
    return out;
  }

  // The surface points into the storage of words, so words must not be resized. Being declared
  // last, the surface is also destroyed first.
  int32_t width, height;
  std::vector<uint32_t> words;
  std::unique_ptr<PixelSurface> surface;
};

// Both x limits come before both y limits. FillRect treats the max values as exclusive, so (1, 4,
// 0, 1) covers columns 1 to 3 of row 0.
IntRect SurfaceRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
  IntRect r;
  r.xmin = xmin;
  r.xmax = xmax;
  r.ymin = ymin;
  r.ymax = ymax;
  return r;
}

using Points = std::vector<std::pair<int32_t, int32_t>>;

// Red sits in the low byte and the top byte is ignored. For 0x00996633, red 0x33 >> 3 is 6, green
// 0x66 >> 2 is 25 and blue 0x99 >> 3 is 19, which pack to 0x3000 + 0x320 + 0x13 = 0x3333.
TEST(PixelSurfaceTest, ColorWordsBecomeRgb565) {
  struct Case {
    uint32_t color;
    uint16_t want;
  } cases[] = {
      {0x000000FF, 0xF800}, {0x00FF0000, 0x001F}, {0x0000FF00, 0x07E0}, {0x00FFFFFF, 0xFFFF},
      {0x00000000, 0x0000}, {0xFF000000, 0x0000}, {0x00996633, 0x3333}, {0x00080408, 0x0821},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.color);
    EXPECT_EQ(c.want, ColorWordToRgb565(c.color));
  }
}

TEST(PixelSurfaceTest, OwningSurfaceStartsLockedAndNeverCallsTheHost) {
  RecordingHost host;
  uint16_t pixels[4] = {};
  PixelSurface s(&host, reinterpret_cast<uint8_t*>(pixels), 0, 2, 2, 4);
  EXPECT_EQ(1, s.lock_count());
  EXPECT_TRUE(s.owns_pixels());
  EXPECT_EQ(2, s.bytes_per_pixel());
  EXPECT_TRUE(s.Lock());
  EXPECT_EQ(2, s.lock_count());
  s.Unlock();
  s.Unlock();
  EXPECT_EQ(0, s.lock_count());
  // Owned pixels stay reachable at count 0, unlike a borrowed screen buffer, whose pointer is
  // cleared by the last unlock.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(pixels), s.pixels());
  EXPECT_EQ(0, host.lock_calls);
  EXPECT_EQ(0, host.unlock_calls);
  // Unlocking below zero changes nothing.
  s.Unlock();
  EXPECT_EQ(0, s.lock_count());
}

TEST(PixelSurfaceTest, TwoScreenLocksMakeOneHostCall) {
  RecordingHost host;
  uint16_t frame[16] = {};
  host.buffers.push_back(reinterpret_cast<uint8_t*>(frame));
  // Null pixels make this a screen surface: only the step from 0 to 1 asks the host for a buffer,
  // and only the step back to 0 returns it.
  PixelSurface s(&host, nullptr, 0, 4, 4, 8);
  EXPECT_EQ(0, s.lock_count());
  EXPECT_FALSE(s.owns_pixels());
  EXPECT_TRUE(s.Lock());
  EXPECT_TRUE(s.Lock());
  EXPECT_EQ(1, host.lock_calls);
  EXPECT_EQ(2, s.lock_count());
  s.Unlock();
  EXPECT_EQ(0, host.unlock_calls);
  s.Unlock();
  EXPECT_EQ(1, host.unlock_calls);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(frame), host.last_unlocked);
  EXPECT_EQ(nullptr, s.pixels());
  s.Unlock();
  EXPECT_EQ(1, host.unlock_calls);
}

TEST(PixelSurfaceTest, ScreenLockFailsWithoutAHostBuffer) {
  RecordingHost host;
  PixelSurface s(&host, nullptr, 0, 4, 4, 8);
  EXPECT_FALSE(s.Lock());
  // A refused lock must leave the count at 0, or a later Unlock() would hand back a buffer that
  // was never lent.
  EXPECT_EQ(0, s.lock_count());
  EXPECT_EQ(1, host.lock_calls);
  PixelSurface orphan(nullptr, nullptr, 0, 4, 4, 8);
  EXPECT_FALSE(orphan.Lock());
  EXPECT_EQ(0, orphan.lock_count());
}

// Letting go returns the buffer to the host but keeps the caller's lock count, and relocking asks
// for a buffer again. The raster target is repointed only if the address changed, and a change to
// null counts; in that case the locks are dropped as well.
TEST(PixelSurfaceTest, HostBufferLetGoAndTakenBack) {
  uint16_t first[16] = {}, second[16] = {};
  uint8_t* a = reinterpret_cast<uint8_t*>(first);
  uint8_t* b = reinterpret_cast<uint8_t*>(second);
  struct Case {
    const char* name;
    uint8_t* relock;  // what the host gives back
    int repoints;
    uint8_t* pixels_after;
    int32_t count_after;
  } cases[] = {
      {"same address", a, 0, a, 1},
      {"moved buffer", b, 1, b, 1},
      {"no buffer", nullptr, 1, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    host.buffers = {a, c.relock};
    PixelSurface s(&host, nullptr, 0, 4, 4, 8);
    ASSERT_TRUE(s.Lock());
    s.UnlockHostBuffer();
    EXPECT_EQ(1, host.unlock_calls);
    EXPECT_TRUE(s.relock_pending());
    EXPECT_EQ(1, s.lock_count());
    // Nothing can be drawn or locked meanwhile.
    EXPECT_FALSE(s.Lock());
    EXPECT_EQ(1, s.lock_count());
    s.RelockHostBuffer();
    EXPECT_FALSE(s.relock_pending());
    EXPECT_EQ(c.repoints, host.repoints);
    EXPECT_EQ(c.pixels_after, s.pixels());
    EXPECT_EQ(c.count_after, s.lock_count());
    s.RelockHostBuffer();  // nothing pending: no host call
    // The two calls are the first lock and the relock. The Lock() refused while a relock was
    // pending did not reach the host.
    EXPECT_EQ(2, host.lock_calls);
    s.Unlock();
    // With no buffer after the relock the count is already 0, so this last Unlock() has nothing to
    // return.
    EXPECT_EQ(c.pixels_after ? 2 : 1, host.unlock_calls);
  }
}

TEST(PixelSurfaceTest, UnlockWhileLetGoDoesNotReleaseTwice) {
  uint16_t frame[16] = {};
  RecordingHost host;
  host.buffers = {reinterpret_cast<uint8_t*>(frame)};
  PixelSurface s(&host, nullptr, 0, 4, 4, 8);
  ASSERT_TRUE(s.Lock());
  s.UnlockHostBuffer();
  s.UnlockHostBuffer();
  // The count drops to 0 while the buffer is already back with the host, so this cancels the
  // pending relock and makes no second host call.
  s.Unlock();
  EXPECT_EQ(1, host.unlock_calls);
  EXPECT_EQ(nullptr, s.pixels());
  EXPECT_FALSE(s.relock_pending());
}

TEST(PixelSurfaceTest, FillRectWritesOnlyItsPixels) {
  Canvas c(8, 2);
  c.surface->FillRect(SurfaceRect(1, 4, 0, 1), 0x000000FF);
  EXPECT_EQ((Points{{1, 0}, {2, 0}, {3, 0}}), c.Changed());
  EXPECT_EQ(0xF800, c.At(1, 0));
  EXPECT_EQ(0xF800, c.At(3, 0));
}

TEST(PixelSurfaceTest, FillRectMatchesAPlainLoopAtEveryAlignment) {
  // The fixed seed makes a failing round repeat on the next run.
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    // An odd width gives a 46-byte stride, so odd rows start in the middle of a word and both
    // alignments are met within one canvas.
    Canvas c(23, 7);
    const int32_t x0 = static_cast<int32_t>(random() % 30) - 4;
    // The right edge ranges from x0 - 2 to x0 + 27, so empty and reversed rectangles occur as well
    // as ones that overhang the surface; the plain loop expects no pixels from the first two.
    const int32_t x1 = x0 + static_cast<int32_t>(random() % 30) - 2;
    const int32_t y0 = static_cast<int32_t>(random() % 10) - 2;
    const int32_t y1 = y0 + static_cast<int32_t>(random() % 9) - 1;
    const uint32_t color = 0x00102030u + round;
    c.surface->FillRect(SurfaceRect(x0, x1, y0, y1), color);
    for (int32_t y = 0; y < 7; ++y) {
      for (int32_t x = 0; x < 23; ++x) {
        const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
        ASSERT_EQ(inside ? ColorWordToRgb565(color) : kBlank, c.At(x, y)) << x << "," << y;
      }
    }
  }
}

TEST(PixelSurfaceTest, FillRectFromAnUnalignedBase) {
  // Rows starting two bytes past a word boundary take the four-store path.
  std::vector<uint32_t> words(40, 0x5A5A5A5Au);
  uint8_t* base = reinterpret_cast<uint8_t*>(words.data()) + 2;
  // The 22-byte stride holds 11 pixels, of which 9 belong to the surface. The last two in each row
  // must stay blank.
  PixelSurface s(nullptr, base, 0, 9, 3, 22);
  s.FillRect(SurfaceRect(0, 9, 0, 3), 0x00FFFFFF);
  const uint16_t* p = reinterpret_cast<const uint16_t*>(base);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 11; ++x) {
      EXPECT_EQ(x < 9 ? 0xFFFF : kBlank, p[y * 11 + x]) << x << "," << y;
    }
  }
  // The pixel just before the base catches a fill that rounds its start down to a word boundary.
  EXPECT_EQ(kBlank, reinterpret_cast<const uint16_t*>(words.data())[0]);
}

TEST(PixelSurfaceTest, HorizontalAndVerticalLinesAreClamped) {
  {
    Canvas c(320, 3);
    c.surface->DrawHorizontalLine(-5, 500, 1, 0x00FF0000);
    const Points changed = c.Changed();
    ASSERT_EQ(320u, changed.size());
    EXPECT_EQ(std::make_pair(0, 1), changed.front());
    EXPECT_EQ(std::make_pair(319, 1), changed.back());
    EXPECT_EQ(0x001F, c.At(0, 1));
  }
  struct Case {
    const char* name;
    bool horizontal;
    // For a horizontal line a and b are columns and at is the row; for a vertical one a and b are
    // rows and at is the column. Both ends are drawn, and a > b draws nothing.
    int32_t a, b, at;
    Points want;
  } cases[] = {
      {"h inclusive ends", true, 1, 2, 0, {{1, 0}, {2, 0}}},
      {"h reversed", true, 3, 1, 0, {}},
      {"h row below", true, 0, 3, 4, {}},
      {"h row above", true, 0, 3, -1, {}},
      {"h left of surface", true, -9, -1, 0, {}},
      {"v inclusive ends", false, 1, 3, 2, {{2, 1}, {2, 2}, {2, 3}}},
      {"v clamped", false, -7, 90, 0, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
      {"v column outside", false, 0, 3, 4, {}},
      {"v reversed", false, 2, 1, 0, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c(4, 4);
    if (k.horizontal) {
      c.surface->DrawHorizontalLine(k.a, k.b, k.at, 0x00FFFFFF);
    } else {
      c.surface->DrawVerticalLine(k.a, k.b, k.at, 0x00FFFFFF);
    }
    EXPECT_EQ(k.want, c.Changed());
  }
}

// The line goes column by column, each column filling from just past the previous column's row to
// its own. From (-2, 0) to (2, 8) the slope is 2: column -1 ends at row 2, so column 0 gets rows 3
// and 4, and column 2 loses row 8 to the clip.
TEST(PixelSurfaceTest, LinesIncludeRowAndColumnZero) {
  struct Case {
    const char* name;
    int32_t x0, y0, x1, y1;
    Points want;
  } cases[] = {
      {"shallow from the corner", 0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {"same line drawn backwards", 4, 2, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {"vertical is one pixel", 5, 1, 5, 4, {{5, 1}}},
      {"steep fills each column's run", 0, 0, 1, 3, {{0, 0}, {1, 1}, {1, 2}, {1, 3}}},
      {"upwards", 0, 3, 1, 0, {{1, 0}, {1, 1}, {1, 2}, {0, 3}}},
      {"horizontal", 2, 5, 4, 5, {{2, 5}, {3, 5}, {4, 5}}},
      {"clipped at the right and bottom", 6, 6, 9, 9, {{6, 6}, {7, 7}}},
      {"left of the surface", -3, 0, -1, 0, {}},
      {"steep, starting left of the surface", -2, 0, 2, 8, {{0, 3}, {0, 4}, {1, 5}, {1, 6}, {2, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(8, 8);
    canvas.surface->DrawLine(c.x0, c.y0, c.x1, c.y1, 0x000000FF);
    EXPECT_EQ(c.want, canvas.Changed());
  }
}

TEST(PixelSurfaceTest, LineWithFarEndPointsStaysOnTheSurface) {
  Canvas c(16, 16);
  // The span between these ends is 2^32 - 1, which does not fit in 32 signed bits, so the
  // differences need wider arithmetic.
  c.surface->DrawLine(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0x00FFFFFF);
  // The diagonal through the surface: every pixel set lies on x == y.
  const Points changed = c.Changed();
  ASSERT_FALSE(changed.empty());
  for (const auto& p : changed) EXPECT_EQ(p.first, p.second);
  Canvas d(16, 16);
  d.surface->DrawLine(3, INT32_MIN, 3, INT32_MAX, 0x00FFFFFF);
  EXPECT_TRUE(d.Changed().empty());  // dx = 0: the first point only, off the surface
  d.surface->DrawLine(0, INT32_MIN, 1, INT32_MAX, 0x00FFFFFF);
  // Column 0 holds only the far-off first point, and column 1 takes the rest of the run, which
  // crosses all 16 rows.
  EXPECT_EQ(16u, d.Changed().size());
}

TEST(PixelSurfaceTest, NothingIsDrawnOverAnotherDisplayFormat) {
  RecordingHost host;
  // The surface was made with format 0, so a host reporting 1 must stop each of the drawing calls
  // below.
  host.display_format = 1;
  Canvas c(8, 8, &host);
  c.surface->FillRect(SurfaceRect(0, 8, 0, 8), 0x00FFFFFF);
  c.surface->DrawHorizontalLine(0, 7, 1, 0x00FFFFFF);
  c.surface->DrawVerticalLine(0, 7, 1, 0x00FFFFFF);
  c.surface->DrawLine(0, 0, 7, 7, 0x00FFFFFF);
  c.surface->DrawLineChecked(0, 0, 7, 7, 0x00FFFFFF);
  EXPECT_TRUE(c.Changed().empty());
  host.display_format = 0;
  c.surface->DrawLineChecked(1, 1, 2, 1, 0x00FFFFFF);
  EXPECT_EQ((Points{{1, 1}, {2, 1}}), c.Changed());
  c.surface->ClearPixels();
  c.surface->FillRect(SurfaceRect(0, 8, 0, 8), 0);
  // Black differs from kBlank, so a fill that still reached the old memory would raise this from 2
  // to 64.
  EXPECT_EQ(2u, c.Changed().size());
}

}  // namespace
