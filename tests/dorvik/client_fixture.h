// Player instances for tests: a private device root with the two frame
// buffers and the touch FIFO, the port's log captured at every level, the
// instances' options in the test's hands, and the process-wide state of the
// instance list, the frame buffer and the touch screen at their start.
#ifndef TESTS_DORVIK_CLIENT_FIXTURE_H_
#define TESTS_DORVIK_CLIENT_FIXTURE_H_

#include <gtest/gtest.h>

#include "dorvik/client_object.h"
#include "dorvik/client_settings.h"
#include "dorvik/device/frame_buffer.h"
#include "dorvik/device/touchscreen_object.h"
#include "dorvik/host_options.h"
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
    FrameBuffer::ResetGlobalsForTest();
    TouchscreenObject::ResetForTest();
    ClientObject::ResetProcessStateForTest();
    ClientObject::ResetInstanceListForTest();
    options_ = new HostOptions;
    ClientObject::SetHostOptions(options_);
  }
  void TearDown() override {
    while (ClientObject* c = ClientObject::Instances()) delete c;
    ClientObject::SetPlayerCreatedHookForTest(nullptr);
    ClientObject::SetHostOptions(nullptr);
    delete options_;
    ClientObject::ResetProcessStateForTest();
    ClientObject::ResetInstanceListForTest();
    TouchscreenObject::ResetForTest();
    FrameBuffer::ResetGlobalsForTest();
    LogCapture::TearDown();
  }

  // A new instance over fresh settings.
  ClientObject* Make(bool master) {
    ClientSettings* s = new ClientSettings;
    s->master = master;
    return new ClientObject(s);
  }

  TempDeviceRoot root_;
  HostOptions* options_ = nullptr;
};

#endif  // TESTS_DORVIK_CLIENT_FIXTURE_H_
