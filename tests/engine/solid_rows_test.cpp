// Antialiased batches whose fills are all opaque and solid are resolved
// through per-pixel colour sums instead of coverage runs: a screen of text,
// and opaque shapes of lines and curves scaled, turned and moved by
// fractions of a pixel over each other, give the same pixels both ways at
// quality 1 and 2, frame by frame; a translucent fill in the batch sends it
// through the runs.
#include <gtest/gtest.h>

#include <vector>

#include "player/display/display_list.h"
#include "player/display/raster_context.h"
#include "tests/engine/text_screen_movie.h"
#include "tests/support/engine/engine_driver.h"

namespace {

constexpr int kFrames = 6;

// Opaque rings, triangles and rounded boxes (and, when asked, one
// translucent pane over the whole stage) moved by a few twips a frame, scaled and turned.
std::vector<uint8_t> OpaqueShapesMovie(bool with_translucent) {
  swftest::Movie movie(8);
  movie.Background({10, 20, 30});
  for (int k = 0; k < 3; ++k) {
    swftest::Shape s;
    s.SetFill1(s.AddFill(swftest::RGBA(static_cast<uint8_t>(60 + 70 * k), static_cast<uint8_t>(200 - 50 * k), 90)));
    if (k == 0) {
      s = textscreen::Ring(k + 3, 1);
      s.SetFill1(s.AddFill(swftest::RGBA(230, 200, 40)));
    } else if (k == 1) {
      s.MoveTo(0, 0).LineTo(537, 111).LineTo(93, 611).LineTo(0, 0);
    } else {
      s.MoveTo(100, 0).LineTo(300, 0).CurveTo(400, 0, 400, 100).LineTo(400, 300)
          .CurveTo(400, 400, 300, 400).LineTo(100, 400).CurveTo(0, 400, 0, 300)
          .LineTo(0, 100).CurveTo(0, 0, 100, 0);
    }
    movie.DefineShape3(static_cast<uint16_t>(k + 1), s);
  }
  swftest::Shape glass;
  glass.SetFill1(glass.AddFill(swftest::RGBA(255, 255, 255, 90)));
  glass.Rectangle(0, 0, 6400, 4800);
  movie.DefineShape3(4, glass);
  constexpr int kPlaced = 40;
  for (int frame = 0; frame < kFrames; ++frame) {
    for (int i = 0; i < kPlaced; ++i) {
      const double scale = 0.6 + 0.07 * (i % 9);
      const double turn = 0.11 * (i % 5);
      const int32_t x = (i * 733 + frame * (3 + i % 11)) % 6000;
      const int32_t y = (i * 419 + frame * (7 + i % 3)) % 4400;
      const swftest::Matrix m = swftest::Matrix::Full(scale, turn, -turn, scale, x, y);
      const uint16_t depth = static_cast<uint16_t>(i + 1);
      if (frame == 0) {
        movie.PlaceObject2(static_cast<uint16_t>(i % 3 + 1), depth).SetMatrix(m);
      } else {
        movie.MoveObject2(depth).SetMatrix(m);
      }
    }
    if (frame == 0 && with_translucent) movie.PlaceObject2(4, kPlaced + 1).At(0, 0);
    movie.ShowFrame();
  }
  return movie.Finish();
}

struct Played {
  std::vector<std::vector<uint16_t>> frames;
  uint32_t solid_batches = 0;
  bool errors = true;
};

Played Play(const std::vector<uint8_t>& swf, int quality, bool solid_rows) {
  enginetest::DriverOptions options;
  options.antialias_level = quality;
  enginetest::EngineDriver driver(options);
  Played out;
  if (!driver.ok() || !driver.display_list()->raster()) return out;
  driver.display_list()->raster()->set_solid_rows_allowed(solid_rows);
  if (!driver.Load(swf)) return out;
  for (int i = 0; i < kFrames; ++i) {
    driver.Step();
    out.frames.push_back(driver.pixels());
  }
  out.solid_batches = driver.display_list()->raster()->solid_batches();
  out.errors = !driver.host().errors.empty();
  return out;
}

TEST(SolidRows, OpaqueBatchesResolvedFromPixelSumsMatchTheCoverageRuns) {
  struct Case {
    const char* name;
    std::vector<uint8_t> swf;
    bool solid;  // the batches qualify
  };
  const Case cases[] = {
      {"text", textscreen::TextScreenMovie(), true},
      {"text font3 61%", textscreen::TextScreenMovie(true, 61), true},
      {"text 137%", textscreen::TextScreenMovie(false, 137), true},
      {"opaque shapes", OpaqueShapesMovie(false), true},
      {"shapes under glass", OpaqueShapesMovie(true), false},
  };
  for (const Case& c : cases) {
    for (int quality = 1; quality <= 2; ++quality) {
      SCOPED_TRACE(testing::Message() << c.name << " quality " << quality);
      const Played runs = Play(c.swf, quality, false);
      const Played sums = Play(c.swf, quality, true);
      ASSERT_EQ(runs.frames.size(), static_cast<size_t>(kFrames));
      ASSERT_EQ(sums.frames.size(), static_cast<size_t>(kFrames));
      EXPECT_FALSE(runs.errors);
      EXPECT_FALSE(sums.errors);
      EXPECT_EQ(runs.solid_batches, 0u);
      if (c.solid) {
        EXPECT_GT(sums.solid_batches, 0u);
      } else {
        EXPECT_EQ(sums.solid_batches, 0u);
      }
      for (int f = 0; f < kFrames; ++f) {
        EXPECT_TRUE(sums.frames[f] == runs.frames[f]) << "frame " << f << " differs";
      }
    }
  }
}

}  // namespace
