// Player instances for tests: a private device root with the two frame
// buffers and the touch FIFO, the port's log captured at every level, the
// instances' options in the test's hands, and the process-wide state of the
// instance list, the frame buffer, the touch screen, the keys and the wheel
// at their start.
#ifndef TESTS_DORVIK_CLIENT_FIXTURE_H_
#define TESTS_DORVIK_CLIENT_FIXTURE_H_

#include <gtest/gtest.h>

#include <vector>

#include "dorvik/instance/call_ei.h"
#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/device/frame_buffer.h"
#include "dorvik/device/keyboard_object.h"
#include "dorvik/device/mouse_wheel_object.h"
#include "dorvik/device/touchscreen_object.h"
#include "dorvik/process/host_options.h"
#include "player/core/movies/movie.h"
#include "player/host/platform_player.h"
#include "tests/dorvik/log_capture.h"
#include "tests/support/temp_device_root.h"

class ClientTest : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    DorvikDebug::SetDisplayMask(0x3FF);
    ASSERT_TRUE(root_.ok());
    ASSERT_TRUE(root_.WriteFile("/dev/fb0", ""));
    ASSERT_TRUE(root_.WriteFile("/dev/fb1", ""));
    ASSERT_TRUE(root_.MakeFifo("/dev/ts"));
    // The memory figures the main loop's monitor reads: plenty free.
    ASSERT_TRUE(root_.MakeDir("/proc"));
    ASSERT_TRUE(root_.WriteFile("/proc/meminfo", "MemFree: 30000 kB\nBuffers: 2000 kB\nCached: 10000 kB\n"));
    FrameBuffer::ResetGlobalsForTest();
    TouchscreenObject::ResetForTest();
    KeyboardObject::ResetForTest();
    MouseWheelObject::ResetForTest();
    ClientObject::process().ResetForTest();
    ClientObject::ResetInstanceListForTest();
    options_ = new HostOptions;
    ClientObject::SetHostOptions(options_);
  }
  void TearDown() override {
    while (ClientObject* c = ClientObject::Instances()) delete c;
    ClientObject::SetPlayerCreatedHookForTest(nullptr);
    ClientObject::SetHostOptions(nullptr);
    delete options_;
    ClientObject::process().ResetForTest();
    ClientObject::ResetInstanceListForTest();
    TouchscreenObject::ResetForTest();
    KeyboardObject::ResetForTest();
    MouseWheelObject::ResetForTest();
    FrameBuffer::ResetGlobalsForTest();
    LogCapture::TearDown();
  }

  // A new instance over fresh settings.
  ClientObject* Make(bool master) {
    ClientSettings* s = new ClientSettings;
    s->master = master;
    return new ClientObject(s);
  }

  // Hands the root movie to the instance's engine through its entry point,
  // as the port does. Until the security manager gives the root movie its
  // context, the fixture does, so that its actions run.
  bool GiveMovie(ClientObject* c, std::vector<uint8_t> bytes) {
    static const char kUrl[] = "file:///movie.swf";
    const EI_Text url = {kUrl, kTextCodePage, sizeof kUrl - 1};
    if (CallEI_SetSWFBuffer(c->handle(), &url, bytes.data(), static_cast<uint32_t>(bytes.size()),
                            0, 1, 1) != 1) {
      return false;
    }
    return true;
  }

  TempDeviceRoot root_;
  HostOptions* options_ = nullptr;
};

// A player handle that no client owns.
inline ZQ_Object* Stranger() { return reinterpret_cast<ZQ_Object*>(0x7a10); }

#endif  // TESTS_DORVIK_CLIENT_FIXTURE_H_
