// The key and wheel objects of real player instances: made with each
// instance, given the options by GlobalInit, found by the engine's handle
// and player, and their devices closed with the last instance.
#include <gtest/gtest.h>

#include <string>

#include "dorvik/device/keyboard_object.h"
#include "dorvik/device/mouse_wheel_object.h"
#include "dorvik/device/sensor_object.h"
#include "tests/dorvik/client_fixture.h"
#include "tests/dorvik/device/device_fixture.h"

namespace {

class ClientDevicesTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    SensorObject::ResetForTest();
  }
  void TearDown() override {
    while (ClientObject* c = ClientObject::Instances()) delete c;
    MouseWheelObject::GlobalCleanup();
    SensorObject::ResetForTest();
    ClientTest::TearDown();
  }
  FifoWriters fifos_{root_};
};

TEST_F(ClientDevicesTest, EveryInstanceHasItsKeyboardAndWheel) {
  ClientObject* master = Make(true);
  ClientObject* slave = Make(false);
  ASSERT_NE(nullptr, master->keyboard());
  ASSERT_NE(nullptr, master->mouseWheel());
  EXPECT_NE(master->keyboard(), slave->keyboard());
  EXPECT_EQ(master->keyboard(), KeyboardObject::ForPlayer(master->handle()));
  EXPECT_EQ(slave->keyboard(), KeyboardObject::ForPlayer(slave->GetPlatformPlayer()));
  ZQ_Object* gone = slave->handle();
  delete slave;
  EXPECT_EQ(nullptr, KeyboardObject::ForPlayer(gone));
}

TEST_F(ClientDevicesTest, TheOptionsReachTheKeyboardWheelAndSensors) {
  ASSERT_TRUE(root_.MakeFifo("/dev/input/event2"));
  ASSERT_TRUE(root_.MakeFifo("/dev/input/event9"));
  ASSERT_GE(fifos_.Open("/dev/input/event2"), 0);
  HostOptions::SetText(&options_->kbdEventInterface, "/dev/input/event2");
  HostOptions::SetText(&options_->wheelDevice, "/dev/input/event9");
  options_->fakeBentKeyCode = 59;
  ClientObject::GlobalInit();
  MouseWheelObject::GlobalInit();
  EXPECT_TRUE(MouseWheelObject::IsOpen());

  ClientObject* master = Make(true);
  EXPECT_NE(std::string::npos, Log().find("ClientObject::Initialize() - keyboard is present\n"));
  EXPECT_EQ(KeyboardObject::kHasKeyboard, KeyboardObject::GetKeyboardAvailable());

  // A key from the device goes to the instance's key routing (which offers
  // nothing yet), and the fake bend key to the sensors' bend key.
  ASSERT_TRUE(fifos_.Write("/dev/input/event2", InputEventBytes(1, 30, 1)));
  master->keyboard()->Pump();
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("offering cooked key a to vorla as 97\n")) << log;
  EXPECT_NE(std::string::npos, log.find("keyboard event offer failed, status code 0\n")) << log;
  ASSERT_TRUE(fifos_.Write("/dev/input/event2", InputEventBytes(1, 59, 1)));
  master->keyboard()->Pump();
  EXPECT_NE(std::string::npos,
            Log().find("SendBentKey() got bent transition to 1, sending key code 3 (3)"));

  delete master;
  EXPECT_EQ(0, KeyboardObject::GetKeyboardAvailable());
}

}  // namespace
