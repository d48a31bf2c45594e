// A movie's frame from the engine to the frame-buffer device: the engine
// renders into a display surface's buffer, Update puts the dirty rectangle
// into <root>/dev/fb0, and fb2png shows what a person would see.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dorvik/instance/client_settings.h"
#include "dorvik/device/display_object.h"
#include "player/core/core_player.h"
#include "player/display/pixel_surface.h"
#include "tests/dorvik/device/device_fixture.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/rgb565_png.h"
#include "tests/support/run_program.h"
#include "tests/support/swf_builder.h"
#include "tests/support/temp_device_root.h"

namespace {

TEST(DisplayEndToEnd, AMovieFrameReachesTheFrameBufferFile) {
  enginetest::EngineDriver driver;
  ASSERT_TRUE(driver.ok());
  ASSERT_TRUE(driver.Load(RedRectangleMovie()));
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

  EXPECT_TRUE(ShowsRedRectangle(fb_file, std::string(root) + "/frame.png"));
}

}  // namespace
