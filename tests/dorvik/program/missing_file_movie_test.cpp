// The built-in movie shown for a movie file that cannot be read, played
// through the real engine: red text on black, centred on the stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dorvik/files/movie_file.h"
#include "tests/support/engine/engine_driver.h"

namespace {

TEST(MissingFileMovie, ShowsRedTextOnBlack) {
  size_t size = 0;
  const uint8_t* bytes = MissingFileMovie(&size);
  ASSERT_GT(size, 8u);
  EXPECT_EQ(bytes[0], 'F');
  EXPECT_EQ(bytes[3], 6) << "version 6";
  EXPECT_EQ(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24, size);

  enginetest::EngineDriver driver;
  ASSERT_TRUE(driver.ok());
  ASSERT_TRUE(driver.Load(std::vector<uint8_t>(bytes, bytes + size)));
  driver.Step();
  const std::vector<uint16_t>& pixels = driver.pixels();
  ASSERT_EQ(pixels.size(), 320u * 240u);
  int red = 0, other = 0;
  int left = 320, right = -1, top = 240, bottom = -1;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint16_t p = pixels[static_cast<size_t>(y) * 320 + x];
      if (p == 0x0000) continue;
      if (p != 0xF800) {
        ++other;
        continue;
      }
      ++red;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  EXPECT_EQ(other, 0) << "only black and red";
  // Fourteen letters of block cells: a line of text, not a speck or a slab.
  EXPECT_GT(red, 1000);
  EXPECT_LT(red, 320 * 30);
  EXPECT_GT(right - left, 150);
  EXPECT_LT(bottom - top, 30);
  EXPECT_LE(std::abs(left - (319 - right)), 2) << "centred across: " << left << ".." << right;
  EXPECT_LE(std::abs(top - (239 - bottom)), 2) << "centred down: " << top << ".." << bottom;
  // The gaps between the words ("File not found"): columns without red.
  int gaps = 0;
  bool in_gap = false;
  for (int x = left; x <= right; ++x) {
    bool any = false;
    for (int y = top; y <= bottom && !any; ++y) any = pixels[static_cast<size_t>(y) * 320 + x] == 0xF800;
    if (!any && !in_gap) ++gaps;
    in_gap = !any;
  }
  EXPECT_EQ(gaps, 11) << "twelve letters in three words";
}

}  // namespace
