// A player instance end to end: the instance makes its engine through the
// port's system interface, the movie plays in the engine, and its display
// surface puts the frame into the frame-buffer file, which fb2png shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorvik/call_ei.h"
#include "dorvik/device/display_object.h"
#include "tests/dorvik/client_fixture.h"
#include "tests/dorvik/device/device_fixture.h"
#include "tests/support/rgb565_png.h"
#include "tests/support/run_program.h"
#include "tests/support/swf_builder.h"

namespace {

class ClientEndToEnd : public ClientTest {
 protected:
  // One step of the instance as the main loop makes it: play, then copy
  // what changed to the screen in the instance's mode. The dirty rectangle.
  EI_Rect Step(ClientObject* c) {
    EI_Rect dirty = {0, 0, 0, 0};
    if (CallEI_PlayAndUpdate(c->handle(), 1) & 1) {
      CallEI_GetUpdateRect(c->handle(), &dirty);
      c->display()->Update(ScreenRect{dirty.xmin, dirty.xmax, dirty.ymin, dirty.ymax},
                           c->screenMode());
    }
    return dirty;
  }
};

TEST_F(ClientEndToEnd, TheInstancesFrameReachesTheFrameBufferFile) {
  ClientObject* c = Make(true);
  ASSERT_EQ(c->display()->frameBufferIndex(), 0);
  ASSERT_TRUE(GiveMovie(c, RedRectangleMovie()));
  const EI_Rect dirty = Step(c);
  EXPECT_LT(dirty.xmin, dirty.xmax) << "the first frame was drawn";

  EXPECT_TRUE(ShowsRedRectangle(root_.Path("/dev/fb0"), root_.Path("/frame.png")));

  // A repaint the display asks for goes to the engine through the instance:
  // the next step redraws the whole screen.
  const EI_Rect idle = Step(c);
  EXPECT_GE(idle.xmin, idle.xmax) << "nothing changed";
  c->display()->Redraw();
  const EI_Rect full = Step(c);
  EXPECT_EQ(full.xmin, 0);
  EXPECT_EQ(full.xmax, 320);
  EXPECT_EQ(full.ymin, 0);
  EXPECT_EQ(full.ymax, 240);
}

}  // namespace
