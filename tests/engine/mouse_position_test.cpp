// _xmouse and _ymouse played end to end: the host's pointer moves through
// the player's input router, and a frame script reads the position on the
// stage and in a moved, scaled clip's own space; a device without a mouse
// reads 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/host/entry_points.h"
#include "player/host/host_input.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using swftest::kTw;

std::vector<uint8_t> PositionMovie() {
  swftest::Movie movie(6);
  // The test screen's size: device pixels are stage pixels.
  movie.SetFrameSize(swftest::PixelRect(320, 240));
  movie.DefineSprite(5).ShowFrame();
  movie.PlaceObject2(5, 1).SetName("c").SetMatrix(swftest::Matrix::Scale(2, 4, 50 * kTw, 20 * kTw));
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(),
                                   "onEnterFrame = function () {"
                                   "  trace(_xmouse + \" \" + _ymouse + \" \""
                                   "        + c._xmouse + \" \" + c._ymouse);"
                                   "};",
                                   &error))
      << error;
  movie.ShowFrame();
  return movie.Finish();
}

// The last line a few steps traced ("" when none).
std::string LastTrace(EngineDriver* driver) {
  driver->Run(4);
  const std::vector<std::string> traced = driver->TakeTraces();
  return traced.empty() ? "" : traced.back();
}

TEST(MousePosition, ThePointerInTheStagesAndAClipsSpace) {
  struct Case {
    uint32_t capabilities;
    const char* at_start;
    const char* after_move;
  };
  // 0x10 is the mouse bit of the device's capabilities. The pointer starts
  // at the stage's top-left corner.
  const Case cases[] = {{0x98, "0 0 -25 -5", "90 60 20 10"}, {0x88, "0 0 0 0", "0 0 0 0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capabilities);
    EngineDriver driver;
    driver.system_host().device_capabilities = c.capabilities;
    ASSERT_TRUE(driver.Load(PositionMovie()));
    EXPECT_EQ(LastTrace(&driver), c.at_start);
    EI_MouseEvent(driver.handle(), 90, 60, kHostMouseMove);
    EXPECT_EQ(LastTrace(&driver), c.after_move);
  }
}

}  // namespace
