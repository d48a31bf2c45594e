// A movie's frame from the engine to the frame-buffer device: the engine
// renders into a display surface's buffer, Update puts the dirty rectangle
// into <root>/dev/fb0, and fb2png shows what a person would see.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dorvik/client_settings.h"
#include "dorvik/device/display_object.h"
#include "player/core/core_player.h"
#include "player/host/pixel_surface.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/dorvik/device/device_fixture.h"
#include "tests/support/rgb565_png.h"
#include "tests/support/run_program.h"
#include "tests/support/swf_builder.h"
#include "tests/support/temp_device_root.h"

namespace {

constexpr int32_t kTw = swftest::kTwips;

TEST(DisplayEndToEnd, AMovieFrameReachesTheFrameBufferFile) {
  swftest::Movie movie(6);
  movie.Background({0, 0, 255});
  movie.DefineShape(
      1, swftest::Shape::FilledRect(100 * kTw, 80 * kTw, 160 * kTw, 140 * kTw, {255, 0, 0}));
  movie.PlaceObject2(1, 1);
  movie.ShowFrame();

  enginetest::EngineDriver driver;
  ASSERT_TRUE(driver.ok());
  ASSERT_TRUE(driver.Load(movie.Finish()));
  // The driver's device root holds the frame-buffer stand-in.
  const char* root = getenv("DORVIK_ROOT");
  ASSERT_NE(root, nullptr);
  const std::string fb_file = std::string(root) + "/dev/fb0";
  ASSERT_TRUE(MakeDirs(std::string(root) + "/dev"));
  ASSERT_TRUE(WriteWholeFile(fb_file, ""));

  ClientSettings settings;
  DisplayObject display(reinterpret_cast<ZQ_Object*>(0x10), &settings, nullptr);
  ASSERT_NE(display.frameBuffer(), nullptr);
  // What the host's display-buffer entry does: the surface's buffer becomes
  // the player's, rows of width * 2 bytes.
  PixelSurface surface(driver.player(), reinterpret_cast<uint8_t*>(display.displayBuffer()), 0,
                       display.width(), display.height(), display.width() * 2);
  driver.player()->SetDisplaySurface(&surface);

  EXPECT_EQ(driver.Step() & 1, 1) << "the frame was drawn";
  ASSERT_EQ(driver.host().update_rects.size(), 1u);
  const IntRect dirty = driver.host().update_rects[0];
  EXPECT_EQ(
      display.Update(ScreenRect{static_cast<int16_t>(dirty.xmin), static_cast<int16_t>(dirty.xmax),
                                static_cast<int16_t>(dirty.ymin), static_cast<int16_t>(dirty.ymax)},
                     DisplayObject::kModeDirty),
      1);
  driver.player()->SetDisplaySurface(nullptr);

  const std::string png = std::string(root) + "/frame.png";
  ASSERT_EQ(RunProgram({DV_FB2PNG_TOOL, fb_file, "320", "240", png}), 0);
  std::vector<uint16_t> shown;
  int32_t width = 0, height = 0;
  ASSERT_TRUE(ReadPngAsRgb565(png, &shown, &width, &height));
  ASSERT_EQ(width, 320);
  ASSERT_EQ(height, 240);
  EXPECT_EQ(WrongPixels(shown, width, height, ScreenRect{100, 160, 80, 140}, 0xF800, 0x001F), 0);
}

}  // namespace
