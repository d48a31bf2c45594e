/*
 * Checks that a 16-bit frame written as a PNG reads back pixel for pixel, and that writer and
 * reader return false on bad input. Each test keeps its files in its own TempDeviceRoot.
 */
#include "tests/support/rgb565_png.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/temp_device_root.h"

namespace {

TEST(Rgb565PngTest, FramesSurviveTheRoundTrip) {
  TempDeviceRoot root;
  const std::string path = root.root() + "/frame.png";
  // Three columns of padding per row must not reach the file.
  const int32_t width = 5, height = 3, stride = 16;
  // The stride is in bytes: 16 bytes make 8 pixels a row, 24 in all. Columns 5 to 7 keep 0xDEAD,
  // which is not among the values below, so padding taken for pixels fails the comparison.
  std::vector<uint16_t> frame(stride / 2 * height, 0xDEAD);
  const uint16_t values[] = {0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0x3333, 0x4206, 0xFC10};
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) frame[y * stride / 2 + x] = values[(x + y) % 8];
  }
  ASSERT_TRUE(WriteRgb565Png(path, frame.data(), width, height, stride));
  std::vector<uint16_t> back;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(ReadPngAsRgb565(path, &back, &w, &h));
  ASSERT_EQ(width, w);
  ASSERT_EQ(height, h);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // The frame read back is packed, so its rows are width pixels apart, not stride / 2.
      EXPECT_EQ(values[(x + y) % 8], back[y * width + x]) << x << "," << y;
    }
  }
}

TEST(Rgb565PngTest, RefusesBadArguments) {
  TempDeviceRoot root;
  uint16_t pixel = 0;
  EXPECT_FALSE(WriteRgb565Png(root.root() + "/a.png", nullptr, 1, 1, 2));
  EXPECT_FALSE(WriteRgb565Png(root.root() + "/a.png", &pixel, 0, 1, 2));
  // Two pixels need 4 bytes, more than the stride of 2.
  EXPECT_FALSE(WriteRgb565Png(root.root() + "/a.png", &pixel, 2, 1, 2));
  EXPECT_FALSE(WriteRgb565Png(root.root() + "/no/such/folder/a.png", &pixel, 1, 1, 2));
  std::vector<uint16_t> back;
  int32_t w = 0, h = 0;
  EXPECT_FALSE(ReadPngAsRgb565(root.root() + "/missing.png", &back, &w, &h));
  const std::string junk = root.root() + "/junk.png";
  FILE* f = std::fopen(junk.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fputs("not a png", f);
  std::fclose(f);
  EXPECT_FALSE(ReadPngAsRgb565(junk, &back, &w, &h));
}

}  // namespace
