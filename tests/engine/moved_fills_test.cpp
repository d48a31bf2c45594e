// A shape that only moves keeps its cached edges and fills and shifts them:
// every frame of a shape moved by script, by timeline placements of its
// sprite, or placed on the root and moved there, by whole pixels, by
// fractions of a pixel, partly off the display and back, at every quality,
// is pixel for pixel the frame drawn from scratch, whatever fills it
// (moved_fill_movies.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/engine/frames_from_scratch.h"
#include "tests/support/moved_fill_movies.h"

namespace {

using swftest::FillMover;

// Twips: by whole pixels, by fractions of a pixel (7 and 1 twips), partly
// off the left edge and back, and staying put.
const std::vector<std::pair<int32_t, int32_t>> kFillSpots = {
    {1200, 1200}, {2000, 1200}, {2007, 1452}, {2008, 1453}, {2408, 1853},
    {3608, 2793}, {-392, 2013}, {408, 2013},  {1230, 1205}, {1230, 1205}};
const int kFillSteps = static_cast<int>(kFillSpots.size());
constexpr int32_t kFillRadius = 50 * 20;

// Pixels that are not the stage's colour: the shape shows.
int ShownPixels(const std::vector<uint16_t>& frame) {
  int n = 0;
  for (uint16_t p : frame) n += p != swftest::kMovedFillsBackground ? 1 : 0;
  return n;
}

TEST(MovedFills, EachFrameOfAMovedShapeIsTheFrameDrawnFromScratch) {
  for (const swftest::MovedFillCase& f : swftest::MovedFillCases()) {
    for (const swftest::FillMoverCase& m : swftest::FillMoverCases()) {
      if (swftest::FillDrawnByScript(f.fill) && m.mover == FillMover::kRootShape) continue;
      const swftest::Bytes movie = swftest::MovingFillsMovie({{f.fill, m.mover, kFillSpots}}, kFillRadius, false);
      for (int quality : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << f.name << ", " << m.name << ", quality " << quality);
        enginetest::DriverOptions options;
        options.antialias_level = quality;
        const enginetest::PlayedFrames kept = enginetest::PlayFrames(movie, options, kFillSteps, false);
        const enginetest::PlayedFrames fresh = enginetest::PlayFrames(movie, options, kFillSteps, true);
        ASSERT_EQ(kept.frames.size(), kFillSpots.size());
        ASSERT_EQ(fresh.frames.size(), kFillSpots.size());
        EXPECT_FALSE(kept.errors);
        EXPECT_FALSE(fresh.errors);
        // The moves kept and shifted the shape; from scratch nothing was kept.
        EXPECT_GE(kept.shapes_shifted, 4u);
        EXPECT_EQ(fresh.shapes_shifted, 0u);
        for (int i = 0; i < kFillSteps; ++i) {
          EXPECT_GT(ShownPixels(fresh.frames[i]), 1000) << "frame " << i << " shows the shape";
          std::string first;
          EXPECT_EQ(enginetest::DifferingPixels(kept.frames[i], fresh.frames[i], 320, &first), 0)
              << "frame " << i << ", first " << first;
        }
      }
    }
  }
}

}  // namespace
