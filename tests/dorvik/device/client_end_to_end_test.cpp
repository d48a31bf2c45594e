// A player instance end to end: the instance makes its engine through the
// port's system interface, the movie plays in the engine, and its display
// surface puts the frame into the frame-buffer file, which fb2png shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dorvik/instance/call_ei.h"
#include "dorvik/device/display_object.h"
#include "dorvik/device/keyboard_object.h"
#include "player/host/host_input.h"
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

// ---- Keys from the keyboard ----

class KeyboardEndToEnd : public ClientEndToEnd {
 protected:
  void SetUp() override {
    ClientEndToEnd::SetUp();
    // A USB keyboard: its keys on event3, its media keys on event4, write
    // ends held open so the reads find a writer.
    ASSERT_TRUE(root_.MakeDir("/dev/input/by-id"));
    ASSERT_TRUE(root_.MakeFifo("/dev/input/event3"));
    ASSERT_TRUE(root_.MakeFifo("/dev/input/event4"));
    ASSERT_GE(fifos_.Open("/dev/input/event3"), 0);
    ASSERT_GE(fifos_.Open("/dev/input/event4"), 0);
    ASSERT_EQ(0, symlink("../event3", root_.Path("/dev/input/by-id/usb-Foo-event-kbd").c_str()));
    ASSERT_EQ(3, KeyboardObject::ProbeKeyboardAvailable());
  }
  void TearDown() override {
    ClientObject::process().SetInputRouteMask(3);
    ClientEndToEnd::TearDown();
  }
  // An instance playing its first frame.
  ClientObject* Start(bool master) {
    ClientObject* c = Make(master);
    if (!GiveMovie(c, RedRectangleMovie())) return nullptr;
    Step(c);
    return c;
  }
  // A key's press and release as the keyboard writes them.
  void Type(uint16_t code) {
    ASSERT_TRUE(fifos_.Write("/dev/input/event3", InputEventBytes(1, code, 1) +
                                                     InputEventBytes(1, code, 0) +
                                                     InputEventBytes(0, 0, 0)));
  }
  // Whether the engine's key entry points last saw the key's up (a key
  // press ends with it).
  static bool EngineSawPress(ClientObject* c, uint16_t key) {
    const HostInputState& state = c->GetPlatformPlayer()->input_state();
    return state.last_key_type() == kHostKeyUp &&
           state.LastKeyWas(EI_KeyRecord{nullptr, key}, KeyTypeBit(kHostKeyUp));
  }

  FifoWriters fifos_{root_};
};

TEST_F(KeyboardEndToEnd, ATypedKeyReachesTheEnginesThroughTheInstancesStep) {
  ClientObject* master = Start(true);
  ClientObject* slave = Start(false);
  ASSERT_TRUE(master && slave);

  // The slave's step pumps the keyboard: 'a' is cooked and offered to both.
  Type(30);
  slave->Pump();
  EXPECT_TRUE(EngineSawPress(master, 'a'));
  EXPECT_TRUE(EngineSawPress(slave, 'a'));
  EXPECT_NE(Log().find("KeyboardObject::Pump() - offering cooked key a to vorla as 97\n"),
            std::string::npos);

  // Routed to the slave only, an arrow (a key without a character).
  ClientObject::process().SetInputRouteMask(2);
  Type(106);
  master->Pump();
  EXPECT_TRUE(EngineSawPress(master, 'a')) << "the master saw nothing new";
  EXPECT_TRUE(EngineSawPress(slave, DeviceKey::kRight));
  EXPECT_NE(Log().find("offering raw code 6a to vorla as 2\n"), std::string::npos);
}

}  // namespace
