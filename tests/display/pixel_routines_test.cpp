/*
 * Checks how 16-bit 565 pixels are packed, blended, filled and copied, from single colours up to
 * whole rows. Most expected values follow one formula: source plus destination times (256 - source
 * alpha), divided by 256 and rounded down. The fixture binds a context to a small white surface,
 * and a test picks a row with Row before it calls a routine that writes through the context.
 * Pixels beside a run, and the guards around the surface, show whether a routine wrote too far.
 */
#include "player/display/pixel_routines.h"

#include <gtest/gtest.h>

#include "player/display/raster_color.h"
#include "tests/display/raster_test_support.h"

using namespace rastertest;

namespace {

TEST(Rgb565, ExpandsByReplicatingHighBitsAndRoundTripsEveryValue) {
  for (uint32_t p = 0; p < 65536; ++p) {
    const RasterColor c = ExpandPixel565(p);
    const uint32_t r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
    // Copying the high bits into the low ones makes the largest value reach full scale: 31 gives
    // 248 + 7 = 255. Packing drops those copied bits again, so all 65536 values survive.
    ASSERT_EQ(c.red, (r5 << 3) | (r5 >> 2)) << p;
    ASSERT_EQ(c.green, (g6 << 2) | (g6 >> 4)) << p;
    ASSERT_EQ(c.blue, (b5 << 3) | (b5 >> 2)) << p;
    ASSERT_EQ(c.alpha, 255) << p;
    ASSERT_EQ(PackColor565(c), p) << p;
  }
}

// The low bits are cut off, not rounded: 7, 3, 7 gives black, and 0x9C, 0x9E, 0x9F gives 19, 39,
// 19, or 0x9CF3.
TEST(Rgb565, PacksByTruncationWithoutDithering) {
  struct Case { uint32_t r, g, b; uint16_t want; } cases[] = {
      {255, 255, 255, 0xFFFF}, {0, 0, 0, 0}, {7, 3, 7, 0},  {8, 4, 8, 0x0821},
      {255, 0, 0, 0xF800},     {0, 255, 0, 0x07E0}, {0, 0, 255, 0x001F}, {0x9C, 0x9E, 0x9F, 0x9CF3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
    EXPECT_EQ(PackRGB565(c.r, c.g, c.b), c.want);
  }
}

class PixelRoutines : public testing::Test {
 protected:
  PixelRoutines() : surface_(16, 2, 0xFFFF), ctx_(&env_.env) {
    ctx_.SetTarget(surface_.surface(), nullptr, 1);
  }
  // Points the context's current row at row y of the test surface.
  void Row(int y) {
    ctx_.Reset();
    // ScanRow sets the row address; an empty scan of the row leaves pixels alone.
    ctx_.ScanRow(y);
  }
  // The order matters: ctx_ takes a pointer to env_ and targets surface_, so it is built after
  // both and destroyed before them.
  Environment env_;
  TestSurface surface_;
  RasterContext ctx_;
};

TEST_F(PixelRoutines, BlendLeavesAlphaZeroAndWritesAlpha255Exactly) {
  Row(0);
  const RasterColor clear = MakeRasterColor(255, 0, 0, 0);
  const RasterColor solid = MakeRasterColor(0x9C, 0x9E, 0x9F, 255);
  // A value no blend here would produce, so an untouched pixel is recognisable.
  surface_.At(3, 0) = 0x1111;
  BlendPixel565(&ctx_, 3, &clear);
  EXPECT_EQ(surface_.At(3, 0), 0x1111);
  BlendPixel565(&ctx_, 3, &solid);
  EXPECT_EQ(surface_.At(3, 0), 0x9CF3);
  RasterColor colors[3] = {clear, solid, MakeRasterColor(255, 0, 0, 127)};
  surface_.At(5, 0) = 0x2222;
  // The end, 8, is exclusive, and colors[0] belongs to x = 5, not to x = 0.
  BlendColors565(&ctx_, 5, 8, colors);
  EXPECT_EQ(surface_.At(5, 0), 0x2222);
  EXPECT_EQ(surface_.At(6, 0), 0x9CF3);
  // Premultiplied red at alpha 127 over white.
  EXPECT_EQ(surface_.At(7, 0), 0xFC10);
}

TEST_F(PixelRoutines, BlendSpanAgreesWithPerPixelBlend) {
  Row(1);
  for (int x = 0; x < 16; ++x) surface_.At(x, 1) = static_cast<uint16_t>(x * 4099);
  std::vector<uint16_t> before;
  for (int x = 0; x < 16; ++x) before.push_back(surface_.At(x, 1));
  const RasterColor c = MakeRasterColor(40, 200, 90, 99);
  // This routine takes a row address, a start and a count, not an end, so it covers x = 2 to 13.
  BlendSpan565(ctx_.row_address(), 2, &c, 12);
  for (int x = 0; x < 16; ++x) {
    SCOPED_TRACE(x);
    uint16_t want = before[x];
    if (x >= 2 && x < 14) {
      const RasterColor d = ExpandPixel565(before[x]);
      want = PackColor565(ColorOver(c, d));
      // The lanes hold red_src + floor(red8 * (256 - a) / 256).
      EXPECT_EQ((want >> 11) & 31, ((c.red + d.red * (256 - 99) / 256) & 0xFF) >> 3);
    }
    EXPECT_EQ(surface_.At(x, 1), want);
  }
}

// Every span writer, at every start address parity and length, writes its
// run and nothing else.
TEST_F(PixelRoutines, SpansAtOddAndMisalignedAddressesLeaveNeighboursUntouched) {
  RasterFill fill = {};
  fill.Init(&ctx_);
  // The colour is set before Prepare. One prepared fill serves every run below, so it is released
  // only after the loops.
  fill.color = MakeRasterColor(0, 0, 255, 255);
  fill.Prepare();
  const uint16_t blue = 0x001F;
  for (int writer = 0; writer < 3; ++writer) {
    for (int start = 0; start < 6; ++start) {
      // A count of 0 must write nothing. The longest run, 5 + 9, ends at 14, which leaves pixels
      // to its right to check.
      for (int count = 0; count <= 9; ++count) {
        SCOPED_TRACE(testing::Message() << "writer " << writer << " start " << start
                                        << " count " << count);
        Row(0);
        for (int x = 0; x < 16; ++x) surface_.At(x, 0) = 0xFFFF;
        if (writer == 0) {
          // The first two writers take an exclusive end, the third an address and a count.
          FillSpanPair565(&fill, start, start + count);
        } else if (writer == 1) {
          FillSpan565(&ctx_, start, start + count, &fill.color);
        } else {
          FillHalfwords(&surface_.At(start, 0), blue, count);
        }
        for (int x = 0; x < 16; ++x) {
          EXPECT_EQ(surface_.At(x, 0), x >= start && x < start + count ? blue : 0xFFFF) << x;
        }
        EXPECT_TRUE(surface_.GuardsIntact());
      }
    }
  }
  // The surface rows start 4-byte aligned plus one pixel: start 1 is the
  // address that is 2 modulo 4 there.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&surface_.At(0, 0)) % 4, 0u);
  fill.Release();
}

TEST_F(PixelRoutines, BlankReadThenTransparentWriteIsTheColourOverWhite) {
  Row(0);
  RasterColor buffer[4];
  // The surface is not consulted: the buffer becomes white with alpha 0, so the blend below gives
  // the same 0xFC10 as blending onto a white pixel.
  ReadPixelsBlank(&ctx_, 0, 4, buffer);
  for (const RasterColor& c : buffer) {
    EXPECT_EQ(c.red, 255);
    EXPECT_EQ(c.alpha, 0);
  }
  surface_.At(0, 0) = 0;  // whatever was there does not count
  BlendColorOver(MakeRasterColor(255, 0, 0, 127), buffer, 4);
  WriteColors565(&ctx_, 0, 4, buffer);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(surface_.At(x, 0), 0xFC10) << x;
}

TEST_F(PixelRoutines, ReadAndWriteColorsRoundTrip) {
  Row(1);
  // From x = 13 the product exceeds 16 bits and the cast wraps it; the pixels only need to be
  // varied.
  for (int x = 0; x < 16; ++x) surface_.At(x, 1) = static_cast<uint16_t>(0x1357 * (x + 1));
  RasterColor buffer[16];
  ReadPixels565(&ctx_, 0, 16, buffer);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(buffer[x].alpha, 255);
  std::vector<uint16_t> before;
  for (int x = 0; x < 16; ++x) before.push_back(surface_.At(x, 1));
  WriteColors565(&ctx_, 0, 16, buffer);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(surface_.At(x, 1), before[x]);
}

TEST(ColorBuffers, OverOperatorsMatchTheFormulaForOddAndEvenCounts) {
  const RasterColor a = MakeRasterColor(200, 100, 50, 180);
  const RasterColor b = MakeRasterColor(10, 220, 30, 90);
  for (int count = 1; count <= 5; ++count) {
    SCOPED_TRACE(count);
    std::vector<RasterColor> src(count, a), dst(count, b);
    // The result lands in the second buffer. For alpha that is 180 + (90 x 76 >> 8) = 180 + 26 =
    // 206.
    CompositeColorsOver(src.data(), dst.data(), count);
    for (const RasterColor& c : dst) {
      EXPECT_EQ(c.red, a.red + (b.red * (256 - a.alpha) >> 8));
      EXPECT_EQ(c.alpha, a.alpha + (b.alpha * (256 - a.alpha) >> 8));
    }
    std::vector<RasterColor> d2(count, b);
    BlendColorOver(a, d2.data(), count);
    // The last element is checked because with an odd count it has no partner.
    EXPECT_EQ(d2.back().green, a.green + (b.green * (256 - a.alpha) >> 8));
    std::vector<RasterColor> d3(count, b);
    // Here the single colour lies underneath, so it is weighted by the buffer's alpha and not its
    // own.
    ColorsOverColor(a, d3.data(), count);
    EXPECT_EQ(d3.back().blue, b.blue + (a.blue * (256 - b.alpha) >> 8));
  }
}

TEST(PixelFormat, OnlyRgb565HasDepth) {
  EXPECT_EQ(PixelFormatDepth(0), 16);
  EXPECT_EQ(PixelFormatDepth(1), 0);
  EXPECT_EQ(PixelFormatDepth(-1), 0);
}

TEST(FillPixelRows, FillsTheRectangleOnly) {
  TestSurface s(8, 4, 0);
  // The destination is a byte pointer to pixel (1, 1), followed by 5 pixels across, 2 rows and the
  // row pitch in bytes. Columns 6 and 7 of the filled rows must stay 0.
  FillPixelRows(255, 255, 255, reinterpret_cast<uint8_t*>(&s.At(1, 1)), 5, 2, s.surface()->bytes_per_row(), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(s.At(x, y), (x >= 1 && x < 6 && y >= 1 && y < 3) ? 0xFFFF : 0) << x << "," << y;
  EXPECT_TRUE(s.GuardsIntact());
}

}  // namespace
