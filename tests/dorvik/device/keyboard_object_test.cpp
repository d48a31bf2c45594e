// The key devices through the real probe, open, poll and read paths: a
// by-id symlink tree pointing at FIFOs into which the tests write the
// devices' input_event records.
#include "dorvik/device/keyboard_object.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "dorvik/instance/client_settings.h"
#include "dorvik/device/sensor_object.h"
#include "tests/dorvik/device/device_fixture.h"

namespace {

using Key = RecordingClient::Key;

constexpr uint16_t kEvAbs = 3, kEvLed = 17;
constexpr int kDown = 16, kUp = 17, kPressEvent = 18;

ZQ_Object* Player(uintptr_t n) { return reinterpret_cast<ZQ_Object*>(n); }

std::string Press(uint16_t code, int32_t value = 1) { return InputEventBytes(kEvKey, code, value); }

class KeyTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    KeyboardObject::ResetForTest();
    SensorObject::ResetForTest();
    SensorObject::SetKeyClient(&client_);
    ASSERT_TRUE(root_.MakeDir("/dev/input/by-id"));
  }
  void TearDown() override {
    objects_.clear();
    KeyboardObject::ResetForTest();
    SensorObject::ResetForTest();
    DeviceTest::TearDown();
  }

  // A by-id (or by-path) link to ../target.
  void Link(const std::string& dir, const std::string& name, const std::string& target) {
    ASSERT_EQ(0, symlink(target.c_str(), root_.Path(dir + "/" + name).c_str()));
  }
  // The usual USB keyboard: its keys on event3, its media keys on event4.
  void PlugKeyboard() {
    ASSERT_TRUE(root_.MakeFifo("/dev/input/event3"));
    ASSERT_TRUE(root_.MakeFifo("/dev/input/event4"));
    ASSERT_GE(fifos_.Open("/dev/input/event3"), 0);
    ASSERT_GE(fifos_.Open("/dev/input/event4"), 0);
    Link("/dev/input/by-id", "usb-Foo-event-kbd", "../event3");
    ASSERT_EQ(3, KeyboardObject::ProbeKeyboardAvailable());
  }
  KeyboardObject* Make(uintptr_t player = 0x10) {
    objects_.emplace_back(new KeyboardObject(Player(player), &settings_, &client_));
    return objects_.back().get();
  }
  void Type(const std::string& bytes, const std::string& device = "/dev/input/event3") {
    ASSERT_TRUE(fifos_.Write(device, bytes));
  }
  std::vector<Key> Take() {
    std::vector<Key> out;
    out.swap(client_.keys);
    return out;
  }
  std::vector<uint16_t> Drain(KeyboardObject* k) {
    std::vector<uint16_t> out;
    while (uint16_t e = k->GetKey()) out.push_back(e);
    return out;
  }

  ClientSettings settings_;
  RecordingClient client_;
  FifoWriters fifos_{root_};
  std::vector<std::unique_ptr<KeyboardObject>> objects_;
};

// ---- Probing ----

TEST_F(KeyTest, AKeyboardLinkGivesTheKeyboardAndItsMediaInterface) {
  PlugKeyboard();
  EXPECT_STREQ("/dev/input/by-id/usb-Foo-event-kbd", KeyboardObject::KeyboardPath());
  EXPECT_STREQ("/dev/input/by-id/../event4", KeyboardObject::MediaPath());
  EXPECT_EQ(3, KeyboardObject::GetKeyboardAvailable());
  // Probing again finds the same and keeps the open devices.
  EXPECT_EQ(3, KeyboardObject::ProbeInputEventDevices());
}

TEST_F(KeyTest, ProbingCases) {
  struct KeyCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // by-id name -> target
    std::vector<std::string> fifos;
    int found;
    int presence;
    const char* log;
  } cases[] = {
      {"non-USB joystick", {{"pci-Pad-event-joystick", "../event5"}}, {"event5"}, 0, 0,
       "ignoring non-USB joystick pci-Pad-event-joystick\n"},
      {"media alone", {{"usb-Foo-event-kbd", "../event3"}}, {"event4"}, 1, 0,
       "KeyboardObject::OpenInterface() unable to open /dev/input/by-id/usb-Foo-event-kbd, "
       "errno=2"},
      {"mouse", {{"usb-Rat-event-mouse", "../event6"}}, {"event6"}, 8, 8, ""},
      {"no kind", {{"usb-Foo-if01", "../event6"}}, {"event6"}, 0, 0, "ignoring usb-Foo-if01\n"},
      {"unknown kind", {{"usb-Foo-event-tablet", "../event6"}}, {"event6"}, 0, 0,
       "unknown event type tablet, ignoring\n"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardObject::ResetForTest();
    ASSERT_TRUE(RemoveTree(root_.Path("/dev/input")));
    ASSERT_TRUE(root_.MakeDir("/dev/input/by-id"));
    for (const auto& f : c.fifos) ASSERT_TRUE(root_.MakeFifo("/dev/input/" + f));
    for (const auto& l : c.links) Link("/dev/input/by-id", l.first, l.second);
    Log();
    EXPECT_EQ(c.found, KeyboardObject::ProbeInputEventDevices());
    EXPECT_EQ(c.presence, KeyboardObject::GetKeyboardAvailable());
    EXPECT_NE(std::string::npos, Log().find(c.log));
  }
}

TEST_F(KeyTest, AUsbJoystickMovesToTheLowestInterfaceOfByPath) {
  ASSERT_TRUE(root_.MakeDir("/dev/input/by-path"));
  ASSERT_TRUE(root_.MakeFifo("/dev/input/event5"));
  Link("/dev/input/by-id", "usb-Pad-event-joystick", "../event7");
  Link("/dev/input/by-path", "pci-1-event-joystick", "../event7");
  Link("/dev/input/by-path", "pci-1-event", "../event5");
  Link("/dev/input/by-path", "pci-2-event-kbd", "../event9");
  EXPECT_EQ(4, KeyboardObject::ProbeKeyboardAvailable());
  EXPECT_STREQ("/dev/input/by-path/../event5", KeyboardObject::JoystickPath());
}

TEST_F(KeyTest, TheInterfaceOptionReplacesProbing) {
  ASSERT_TRUE(RemoveTree(root_.Path("/dev/input/by-id")));
  ASSERT_TRUE(root_.MakeFifo("/dev/input/event2"));
  KeyboardObject::SetKbdEventInterface("/dev/input/event2");
  EXPECT_EQ(2, KeyboardObject::ProbeInputEventDevices());
  EXPECT_EQ(2, KeyboardObject::ProbeKeyboardAvailable());
  EXPECT_STREQ("/dev/input/event2", KeyboardObject::KeyboardPath());
}

TEST_F(KeyTest, AnUnreadableFolderOpensNothing) {
  ASSERT_TRUE(RemoveTree(root_.Path("/dev/input/by-id")));
  // A file where the folder should be.
  ASSERT_TRUE(root_.WriteFile("/dev/input/by-id", ""));
  EXPECT_EQ(-1, KeyboardObject::ProbeInputEventDevices());
  EXPECT_EQ(0, KeyboardObject::ProbeKeyboardAvailable());
  EXPECT_EQ(nullptr, KeyboardObject::KeyboardPath());
}

TEST_F(KeyTest, ALinkTargetThatFillsTheBufferIsAFailedRead) {
  ASSERT_TRUE(root_.MakeFifo("/dev/input/event3"));
  Link("/dev/input/by-id", "usb-Long-event-kbd", "../" + std::string(300, 'x') + "event3");
  Log();
  EXPECT_EQ(0, KeyboardObject::ProbeInputEventDevices());
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("readlink(/dev/input/by-id/usb-Long-event-kbd) failed"))
      << log;
  // No target, so no media interface was guessed.
  EXPECT_EQ(nullptr, KeyboardObject::MediaPath());
}

// ---- The pump ----

TEST_F(KeyTest, APressIsPushedAndOfferedCooked) {
  PlugKeyboard();
  KeyboardObject* k = Make();
  Type(KeyStroke(30) + InputEventBytes(0, 0, 0));
  k->Pump();
  EXPECT_EQ((std::vector<Key>{{0, 'a', 0}}), Take());
  EXPECT_EQ((std::vector<uint16_t>{30}), Drain(k));
  EXPECT_NE(std::string::npos, Log().find("offering cooked key a to vorla as 97\n"));
}

TEST_F(KeyTest, KeysAreOfferedAsTheEngineKnowsThem) {
  PlugKeyboard();
  KeyboardObject* k = Make();
  struct KeyCase {
    std::string keys;
    int offered;
  } cases[] = {
      {KeyStroke(72), 14},                            // keypad 8 without num lock: up
      {KeyStroke(103), 14},                           // up
      {KeyStroke(1), 19},                             // escape
      {KeyStroke(28), 13},                            // enter: its newline is not offered
      {Press(42) + KeyStroke(15) + Press(42, 0), 26}, // shift+tab
      {Press(29) + KeyStroke(28) + Press(29, 0), 31}, // ctrl+enter
      {Press(42) + KeyStroke(30) + Press(42, 0), 'A'},
      {Press(54) + KeyStroke(2) + Press(54, 0), '!'},
  };
  for (const KeyCase& c : cases) {
    Type(c.keys);
    k->Pump();
    EXPECT_EQ((std::vector<Key>{{0, c.offered, 0}}), Take()) << c.offered;
  }
  // Ctrl+a has no character and no key code: pushed, not offered.
  Drain(k);
  Type(Press(29) + KeyStroke(30) + Press(29, 0));
  k->Pump();
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ((std::vector<uint16_t>{29 | 0xA2 << 8, 30 | 0x22 << 8}), Drain(k));
}

TEST_F(KeyTest, LockStateComesFromTheLedsOnly) {
  PlugKeyboard();
  KeyboardObject* k = Make();
  // The lock keys themselves change nothing.
  Type(KeyStroke(69) + KeyStroke(58));
  k->Pump();
  EXPECT_EQ(0, KeyboardObject::ModifierState());
  Type(InputEventBytes(kEvLed, 0, 1) + KeyStroke(72));
  k->Pump();
  EXPECT_EQ(0x10, KeyboardObject::ModifierState());
  Type(InputEventBytes(kEvLed, 1, 1) + InputEventBytes(kEvLed, 0, 0) + KeyStroke(30) + KeyStroke(2));
  k->Pump();
  EXPECT_EQ(0x08, KeyboardObject::ModifierState());
  EXPECT_EQ((std::vector<Key>{{0, '8', 0}, {0, 'A', 0}, {0, '1', 0}}), Take());
  Type(InputEventBytes(kEvLed, 5, 1));
  k->Pump();
  EXPECT_NE(std::string::npos, Log().find("disregarding out of range LED code 5 value 1\n"));
}

TEST_F(KeyTest, ARefusedOfferEndsThatRead) {
  PlugKeyboard();
  KeyboardObject* k = Make();
  client_.press_result = 0;
  Type(KeyStroke(30) + KeyStroke(48));
  k->Pump();
  EXPECT_EQ((std::vector<Key>{{0, 'a', 0}}), Take());
  EXPECT_NE(std::string::npos,
            Log().find("KeyboardObject::Pump() - keyboard event offer failed, status code 0\n"));
  // The rest of that read is gone.
  EXPECT_EQ((std::vector<uint16_t>{30}), Drain(k));
}

TEST_F(KeyTest, AFullRingDropsItsOldestKeys) {
  PlugKeyboard();
  KeyboardObject* k = Make();
  std::string keys;
  for (int i = 0; i < 1030; ++i) keys += Press(static_cast<uint16_t>(i < 7 ? 16 + i : 30));
  Type(keys);
  k->Pump();
  EXPECT_EQ(1030u, Take().size());
  const std::string log = Log();
  // The 1024th key and the six after it each dropped the oldest.
  EXPECT_EQ(7, Count(log, "KeyboardObject::Push(1e,0) - buffer overflow!\n"));
  const std::vector<uint16_t> left = Drain(k);
  ASSERT_EQ(1023u, left.size());
  EXPECT_EQ(30, left[0]);
}

TEST_F(KeyTest, InvalidCodesAreCountedAndLoggedTenTimes) {
  PlugKeyboard();
  KeyboardObject* k = Make();
  std::string keys;
  for (int i = 0; i < 12; ++i) keys += Press(200);
  Type(keys);
  k->Pump();
  EXPECT_EQ(12, KeyboardObject::InvalidCodeCount());
  EXPECT_EQ(10, Count(Log(), "disregarding invalid code c8 for event type 1"));
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(0, k->GetKey());
}

TEST_F(KeyTest, MediaKeysGoToTheirRingOnly) {
  PlugKeyboard();
  KeyboardObject* k = Make();
  Type(KeyStroke(30));
  Type(KeyStroke(113) + KeyStroke(115), "/dev/input/event4");
  k->Pump();
  EXPECT_EQ((std::vector<Key>{{0, 'a', 0}}), Take());
  EXPECT_EQ(2, k->SetEventMask(3));
  EXPECT_EQ((std::vector<uint16_t>{113, 115, 30}), Drain(k));
  // Keys of the keyboard's own device that are media keys go there too.
  Type(KeyStroke(114));
  k->Pump();
  EXPECT_TRUE(Take().empty());
  k->SetEventMask(2);
  EXPECT_EQ(0, k->GetKey());
  k->SetEventMask(1);
  EXPECT_EQ(114, k->GetKey());
}

TEST_F(KeyTest, OnlyWholeRecordsAreProcessed) {
  PlugKeyboard();
  KeyboardObject* k = Make();
  Type(KeyStroke(30) + std::string(8, '\x01'));
  k->Pump();
  EXPECT_EQ((std::vector<Key>{{0, 'a', 0}}), Take());
  // The rest alone is a short read, which ends the pump.
  Type(std::string(8, '\x01'));
  k->Pump();
  EXPECT_NE(std::string::npos, Log().find("got short read of 8 bytes, min = 16\n"));
  EXPECT_TRUE(Take().empty());
}

TEST_F(KeyTest, TheFakeBendKeyReportsPressRepeatAndRelease) {
  PlugKeyboard();
  KeyboardObject* k = Make();
  KeyboardObject::SetFakeBentKey(59, 0);
  Type(Press(59, 1) + Press(59, 2) + Press(59, 2) + Press(59, 0));
  k->Pump();
  EXPECT_EQ((std::vector<Key>{{0, 3, kDown},
                              {0, 3, kPressEvent},
                              {0, 3, kDown},
                              {0, 3, kPressEvent},
                              {0, 3, kUp}}),
            Take());
}

TEST_F(KeyTest, TheFakeBendKeyNeedsItsModifiers) {
  PlugKeyboard();
  KeyboardObject* k = Make();
  KeyboardObject::SetFakeBentKey(59, 0x02);
  Type(KeyStroke(59));
  k->Pump();
  EXPECT_TRUE(Take().empty());
  Type(Press(29) + Press(59));
  k->Pump();
  EXPECT_EQ((std::vector<Key>{{0, 3, kDown}, {0, 3, kPressEvent}}), Take());
}

TEST_F(KeyTest, TheMaintenanceCombinationTogglesComposeModeAndStillOffersTheKey) {
  PlugKeyboard();
  KeyboardObject* k = Make();
  Type(Press(97) + Press(100) + Press(54) + KeyStroke(106));
  k->Pump();
  EXPECT_EQ(0x47, KeyboardObject::ModifierState());
  EXPECT_TRUE(KeyboardObject::ComposeMode());
  EXPECT_NE(std::string::npos,
            Log().find("Magic cookie in KeyboardObject::Pump() - compose mode ON\n"));
  EXPECT_EQ((std::vector<Key>{{0, 2, 0}}), Take());
  Type(KeyStroke(103) + KeyStroke(103) + KeyStroke(108));
  k->Pump();
  EXPECT_EQ(1, KeyboardObject::DebugLevel());
}

TEST_F(KeyTest, MouseButtonsAndJoystickBits) {
  ASSERT_TRUE(root_.MakeFifo("/dev/input/event6"));
  ASSERT_TRUE(root_.MakeFifo("/dev/input/event7"));
  Link("/dev/input/by-id", "usb-Rat-event-mouse", "../event6");
  Link("/dev/input/by-id", "usb-Pad-event-joystick", "../event7");
  EXPECT_EQ(12, KeyboardObject::ProbeKeyboardAvailable());
  KeyboardObject* k = Make();
  Type(Press(272) + Press(273) + Press(276) + Press(276, 0), "/dev/input/event6");
  Type(Press(256) + InputEventBytes(kEvAbs, 16, -1) + InputEventBytes(kEvAbs, 17, 1) +
           Press(278, 1),
       "/dev/input/event7");
  k->Pump();
  EXPECT_EQ(1 | 4, KeyboardObject::MouseButtons());
  EXPECT_EQ(16 | 32 | 128, KeyboardObject::JoystickBits());
  EXPECT_EQ(0x01010116u, KeyboardObject::PopJoystick());
  EXPECT_EQ(0u, KeyboardObject::PopJoystick());
  EXPECT_EQ(0u, KeyboardObject::PopMouse());
  // The hat back in the middle.
  Type(InputEventBytes(kEvAbs, 17, 0), "/dev/input/event7");
  k->Pump();
  EXPECT_EQ(16 | 32, KeyboardObject::JoystickBits());
}

TEST_F(KeyTest, KeysReadBeforeAFailedMediaReadAreKept) {
  PlugKeyboard();
  KeyboardObject* k = Make();
  Type(KeyStroke(30));
  // The media writer goes: its read gets the end of the data.
  fifos_.Close("/dev/input/event4");
  k->Pump();
  EXPECT_NE(std::string::npos, Log().find("got short read of 0 bytes for media/pwr, min = 16\n"));
  EXPECT_EQ((std::vector<Key>{{0, 'a', 0}}), Take());
}

TEST_F(KeyTest, AReadErrorClosesTheKeyboard) {
  // A folder opens read-only, polls readable and fails every read.
  ASSERT_TRUE(root_.MakeDir("/dev/input/kbd-folder"));
  KeyboardObject::SetKbdEventInterface("/dev/input/kbd-folder");
  ASSERT_EQ(2, KeyboardObject::ProbeKeyboardAvailable());
  KeyboardObject* k = Make();
  k->Pump();
  EXPECT_NE(std::string::npos,
            Log().find("KeyboardObject::Pump() got error 21 (Is a directory) on read, closing "
                       "event interface\n"));
  EXPECT_EQ(0, KeyboardObject::GetKeyboardAvailable());
  // Closed, the next pump does nothing.
  k->Pump();
  EXPECT_EQ("", Log());
}

// ---- Objects ----

TEST_F(KeyTest, TheLastObjectClosesTheDevices) {
  PlugKeyboard();
  KeyboardObject* a = Make(0x10);
  KeyboardObject* b = Make(0x20);
  EXPECT_EQ(b, KeyboardObject::ForPlayer(Player(0x20)));
  EXPECT_EQ(a, KeyboardObject::ForPlayer(Player(0x10)));
  EXPECT_EQ(nullptr, KeyboardObject::ForPlayer(Player(0x30)));
  EXPECT_NE(std::string::npos, Log().find("can't find instance for zqobj 0x30\n"));
  objects_.erase(objects_.begin());
  EXPECT_EQ(3, KeyboardObject::GetKeyboardAvailable());
  objects_.clear();
  EXPECT_NE(std::string::npos, Log().find("closing event interface (last entry)\n"));
  EXPECT_EQ(0, KeyboardObject::GetKeyboardAvailable());
}

TEST_F(KeyTest, AClosedWriterEndsThePumpAndKeepsTheKeys) {
  PlugKeyboard();
  KeyboardObject* k = Make();
  Type(KeyStroke(30));
  fifos_.Close("/dev/input/event3");
  k->Pump();
  EXPECT_EQ((std::vector<Key>{{0, 'a', 0}}), Take());
  k->Pump();
  EXPECT_TRUE(Take().empty());
}

}  // namespace
