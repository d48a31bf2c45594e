// Movies built in code played by the engine driver through the real player:
// movie loading, the frame entry, the interpreter, the display list, the
// render traversal and the rasterizer, into a 320 x 240 RGB565 buffer.
#include <gtest/gtest.h>

#include <vector>

#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using swftest::CxForm;
using swftest::Matrix;
using swftest::RGBA;

constexpr int32_t kTw = swftest::kTwips;

swftest::Shape Square(int32_t x, int32_t y, int32_t size, RGBA color) {
  return swftest::Shape::FilledRect(x * kTw, y * kTw, (x + size) * kTw, (y + size) * kTw, color);
}

std::vector<uint8_t> Bytes(const swftest::Movie& movie) { return movie.Finish(); }

TEST(EndToEnd, BackgroundFillsTheWholeFrame) {
  swftest::Movie movie(6);
  movie.Background({0x33, 0x66, 0x99});
  movie.ShowFrame();
  EngineDriver driver;
  ASSERT_TRUE(driver.ok());
  ASSERT_TRUE(driver.Load(Bytes(movie)));
  const uint16_t status = driver.Step();
  EXPECT_EQ(1, status & 1) << "the frame buffer was updated";
  for (int32_t y = 0; y < driver.height(); ++y) {
    for (int32_t x = 0; x < driver.width(); ++x) ASSERT_EQ(0x3333, driver.Pixel(x, y)) << x << "," << y;
  }
  ASSERT_EQ(1u, driver.host().painted.size());
  ASSERT_EQ(1u, driver.host().painted[0].size());
  EXPECT_EQ(320, driver.host().painted[0][0].xmax);
  EXPECT_TRUE(driver.host().errors.empty());
}

TEST(EndToEnd, ColourTransformsOfPlacedShapes) {
  struct Case {
    const char* name;
    RGBA color;
    CxForm cxform;
    uint16_t want;
  } cases[] = {
      {"multipliers 512, 256, 128", RGBA(32, 64, 96), CxForm::Multiply(512, 256, 128), 0x4206},
      {"red at alpha multiplier 128 on white", RGBA(255, 0, 0), CxForm::Multiply(256, 256, 256, 128),
       0xFC10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    swftest::Movie movie(6);
    movie.DefineShape(1, Square(100, 80, 60, c.color));
    movie.PlaceObject2(1, 1).SetCxForm(c.cxform);
    movie.ShowFrame();
    EngineDriver driver;
    ASSERT_TRUE(driver.Load(Bytes(movie)));
    driver.Step();
    EXPECT_EQ(c.want, driver.Pixel(130, 110)) << "the centre of the square";
    EXPECT_EQ(0xFFFF, driver.Pixel(10, 10)) << "the white background";
    EXPECT_TRUE(driver.host().errors.empty());
  }
}

TEST(EndToEnd, DoActionTracesAppearInTheDriverOutput) {
  swftest::Movie movie(6);
  movie.DoAction().Push("first frame").Trace().Push(6, 7).Multiply().Trace();
  movie.ShowFrame();
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(Bytes(movie)));
  driver.Step();
  EXPECT_EQ((std::vector<std::string>{"first frame", "42"}), driver.TakeTraces());
  driver.Step();
  EXPECT_TRUE(driver.TakeTraces().empty()) << "the frame's actions ran once";
}

TEST(EndToEnd, AShapeMovedEachFrameRepaintsOnlyItsDirtyRectangles) {
  // The timeline moves the square 8 pixels to the right in every frame.
  constexpr int kMoves = 10;
  swftest::Movie movie(6);
  movie.Background({0, 0, 0});
  movie.DefineShape(1, Square(0, 0, 20, RGBA(0, 255, 0)));
  movie.PlaceObject2(1, 1).At(20 * kTw, 100 * kTw);
  movie.ShowFrame();
  for (int frame = 1; frame <= kMoves; ++frame) {
    movie.MoveObject2(1).At((20 + 8 * frame) * kTw, 100 * kTw);
    movie.ShowFrame();
  }
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(Bytes(movie)));
  driver.Step();
  ASSERT_EQ(0x07E0, driver.Pixel(30, 110));
  // Pixels far from the square that no repaint may touch.
  driver.SetPixel(300, 10, 0x1234);
  driver.SetPixel(5, 230, 0x4321);
  driver.SetPixel(200, 110, 0x5678);
  for (int frame = 1; frame <= kMoves; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(1, driver.Step() & 1);
    const int32_t left = 20 + 8 * frame;
    EXPECT_EQ(0x07E0, driver.Pixel(left + 10, 110));
    EXPECT_EQ(0x07E0, driver.Pixel(left, 100)) << "the top left corner";
    EXPECT_EQ(0x0000, driver.Pixel(left - 2, 110)) << "the old place is repainted";
    const std::vector<IntRect>& painted = driver.host().painted.back();
    ASSERT_FALSE(painted.empty());
    for (const IntRect& r : painted) {
      EXPECT_GE(r.xmin, left - 8 - 3);
      EXPECT_LE(r.xmax, left + 20 + 3);
      EXPECT_GE(r.ymin, 100 - 3);
      EXPECT_LE(r.ymax, 120 + 3);
    }
    const IntRect& bounds = driver.host().update_rects.back();
    EXPECT_LE(bounds.xmin, left - 8);
    EXPECT_GE(bounds.xmax, left + 20);
  }
  EXPECT_EQ(0x1234, driver.Pixel(300, 10));
  EXPECT_EQ(0x4321, driver.Pixel(5, 230));
  EXPECT_EQ(0x5678, driver.Pixel(200, 110));
  EXPECT_TRUE(driver.host().errors.empty());
}

TEST(EndToEnd, TheStageIsMappedOntoTheDisplayByTheScaleMode) {
  // A 160 x 120 stage on the 320 x 240 display, with a white square at
  // 10..20 pixels of the stage on black.
  struct Case {
    const char* name;
    uint32_t flags;
    int32_t x0, x1, y0, y1;  // where the square lands on the display
  } cases[] = {
      {"show all doubles it", 0, 20, 40, 20, 40},
      {"no scale keeps its size, centred", 3, 90, 100, 70, 80},
      {"no scale aligned top left", 3 | 0x10 | 0x40, 10, 20, 10, 20},
      {"no scale aligned bottom right", 3 | 0x20 | 0x80, 170, 180, 130, 140},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    swftest::Movie movie(6);
    movie.SetFrameSize(swftest::PixelRect(160, 120));
    movie.Background({0, 0, 0});
    movie.DefineShape(1, Square(10, 10, 10, RGBA(255, 255, 255)));
    movie.PlaceObject2(1, 1);
    movie.ShowFrame();
    enginetest::DriverOptions options;
    options.scale_flags = c.flags;
    EngineDriver driver(options);
    ASSERT_TRUE(driver.Load(Bytes(movie)));
    driver.Step();
    EXPECT_EQ(0xFFFF, driver.Pixel(c.x0, c.y0));
    EXPECT_EQ(0xFFFF, driver.Pixel(c.x1 - 1, c.y1 - 1));
    EXPECT_EQ(0x0000, driver.Pixel(c.x0 - 1, c.y0));
    EXPECT_EQ(0x0000, driver.Pixel(c.x1, c.y0));
    EXPECT_EQ(0x0000, driver.Pixel(c.x0, c.y1));
  }
}

TEST(EndToEnd, NothingChangedNothingPainted) {
  swftest::Movie movie(6);
  movie.DefineShape(1, Square(10, 10, 30, RGBA(0, 0, 255)));
  movie.PlaceObject2(1, 1);
  movie.ShowFrame().ShowFrame();
  EngineDriver driver;
  ASSERT_TRUE(driver.Load(Bytes(movie)));
  EXPECT_EQ(1, driver.Step() & 1);
  driver.SetPixel(20, 20, 0x1111);
  EXPECT_EQ(0, driver.Step() & 1) << "no update reported";
  EXPECT_EQ(0x1111, driver.Pixel(20, 20));
  ASSERT_EQ(2u, driver.host().painted.size());
  EXPECT_TRUE(driver.host().painted[1].empty());
}

TEST(EndToEnd, AntialiasedShapesAtEachLevel) {
  for (int level = 0; level <= 2; ++level) {
    SCOPED_TRACE(level);
    swftest::Movie movie(8);
    swftest::Shape triangle;
    triangle.SetFill1(triangle.AddFill(RGBA(0, 0, 0)))
        .MoveTo(20 * kTw, 20 * kTw)
        .LineTo(300 * kTw, 20 * kTw)
        .LineTo(20 * kTw, 220 * kTw)
        .LineTo(20 * kTw, 20 * kTw);
    movie.DefineShape(1, triangle);
    movie.PlaceObject2(1, 1);
    movie.ShowFrame();
    enginetest::DriverOptions options;
    options.antialias_level = level;
    EngineDriver driver(options);
    ASSERT_TRUE(driver.Load(Bytes(movie)));
    driver.Step();
    EXPECT_EQ(0x0000, driver.Pixel(40, 40));
    EXPECT_EQ(0xFFFF, driver.Pixel(250, 200));
    int partial = 0;
    for (int32_t x = 0; x < driver.width(); ++x) {
      const uint16_t p = driver.Pixel(x, 120);
      if (p != 0 && p != 0xFFFF) ++partial;
    }
    if (level == 0) {
      EXPECT_EQ(0, partial);
    } else {
      EXPECT_GT(partial, 0) << "the slanted edge is blended";
    }
  }
}

TEST(EndToEnd, MovieDataComesFromHostMemoryUnits) {
  swftest::Movie movie(6);
  movie.Tag(77, swftest::Bytes(70000, 'x'));  // a large metadata tag
  movie.ShowFrame();
  EngineDriver driver;
  EXPECT_EQ(0, driver.host().host_units_taken);
  ASSERT_TRUE(driver.Load(Bytes(movie)));
  driver.Run(2);
  // The copy of the movie lies in 32 KB units the host handed out.
  EXPECT_GE(driver.host().host_units_taken, 3);
  EXPECT_EQ(0, driver.host().host_units_returned);
}

TEST(EndToEnd, CorruptMoviesAreRefusedOrReportedNotCrashed) {
  EngineDriver driver;
  EXPECT_FALSE(driver.Load(std::vector<uint8_t>{'F', 'W', 'S'}));
  EXPECT_FALSE(driver.Load(std::vector<uint8_t>(64, 0x41)));
  swftest::Movie movie(6);
  movie.DefineShape(1, Square(10, 10, 30, RGBA(0, 0, 255)));
  movie.PlaceObject2(1, 1);
  movie.ShowFrame();
  std::vector<uint8_t> bytes = Bytes(movie);
  // Cut the shape's records short.
  for (size_t cut = 30; cut + 4 < bytes.size(); cut += 7) {
    std::vector<uint8_t> broken(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    EngineDriver d;
    if (d.Load(broken)) d.Run(2);
  }
}

}  // namespace
