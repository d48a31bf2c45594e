// The key devices through the real probe, open, poll and read paths: a
// by-id symlink tree pointing at FIFOs into which the tests write the
// devices' input_event records.
#include "dorvik/device/keyboard_object.h"

#include <time.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "dorvik/device/input_order.h"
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

// ---- Keys and the touch screen in one pump (input_order.h) ----
//
// The touch screen and the keys read in one pump reach the instance in the
// order they happened: by the time the kernel stamped each input_event
// record with, and, for the tsdev touch screen (whose samples carry no
// time), by when the port read the sample.

namespace inputorder {

using Strings = std::vector<std::string>;

// The wall clock in microseconds, the clock of input_event stamps.
int64_t NowMicros() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

std::string Record(int64_t micros, uint16_t type, uint16_t code, int32_t value) {
  struct {
    uint32_t seconds, microseconds;
    uint16_t type, code;
    int32_t value;
  } rec = {static_cast<uint32_t>(micros / 1000000), static_cast<uint32_t>(micros % 1000000), type, code, value};
  static_assert(sizeof rec == 16, "input_event");
  return std::string(reinterpret_cast<const char*>(&rec), sizeof rec);
}

// A key stroke (press, release, sync) at a time.
std::string Stroke(int64_t micros, uint16_t code) {
  return Record(micros, 1, code, 1) + Record(micros, 1, code, 0) + Record(micros, 0, 0, 0);
}

// A touch sample of the input-event interface at a time.
std::string EventSample(int64_t micros, int x, int y, int pressure) {
  return Record(micros, 3, 0, x) + Record(micros, 3, 1, y) + Record(micros, 3, 24, pressure) +
         Record(micros, 0, 0, 0);
}

std::string TsdevSample(int x, int y, int pressure) {
  const int16_t words[4] = {static_cast<int16_t>(pressure), static_cast<int16_t>(x), static_cast<int16_t>(y), 0};
  return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

ZQ_Object* Player() { return reinterpret_cast<ZQ_Object*>(0x10); }

// Scan codes and what the instance is offered for them.
constexpr uint16_t kA = 30, kB = 48, kC = 46;
const char* const kPressA = "press 97";
const char* const kPressB = "press 98";
const char* const kPressC = "press 99";
// A tap at (50, 60): down (with its move) and up.
const Strings kTap = {"mouse 32 50,60", "mouse 34 50,60", "mouse 33 50,60"};

class InputOrder : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    KeyboardObject::ResetForTest();
    ASSERT_TRUE(root_.MakeFifo("/dev/input/event2"));
    ASSERT_TRUE(root_.MakeFifo("/dev/input/event0"));
    ASSERT_TRUE(root_.MakeFifo("/dev/ts"));
    ASSERT_TRUE(root_.WriteFile("/psp/ts_settings", "0,320,0,240,0\n"));
    ASSERT_TRUE(root_.WriteFile("/psp/ts_hid_settings", "0,320,0,240\n"));
    ASSERT_GE(fifos_.Open("/dev/input/event2"), 0);
    KeyboardObject::SetKbdEventInterface("/dev/input/event2");
  }
  void TearDown() override {
    keys_.reset();
    touch_.reset();
    KeyboardObject::ResetForTest();
    DeviceTest::TearDown();
  }
  void Make(bool event_touch) {
    TouchscreenObject::SetUseDeprecatedTS(event_touch ? 0 : 1);
    ASSERT_GE(fifos_.Open(event_touch ? "/dev/input/event0" : "/dev/ts"), 0);
    touch_.reset(new TouchscreenObject(Player(), &settings_, &client_));
    keys_.reset(new KeyboardObject(Player(), &settings_, &client_));
    ASSERT_NE(KeyboardObject::ProbeKeyboardAvailable(), 0);
  }
  void Type(const std::string& bytes) { ASSERT_TRUE(fifos_.Write("/dev/input/event2", bytes)); }
  void Touch(const std::string& device, const std::string& bytes) { ASSERT_TRUE(fifos_.Write(device, bytes)); }
  Strings Pump() {
    PumpInputInOrder(touch_.get(), keys_.get());
    Strings out;
    out.swap(client_.order);
    return out;
  }

  ClientSettings settings_;
  RecordingClient client_;
  FifoWriters fifos_{root_};
  std::unique_ptr<TouchscreenObject> touch_;
  std::unique_ptr<KeyboardObject> keys_;
};

Strings Join(std::initializer_list<Strings> parts) {
  Strings out;
  for (const Strings& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Keys and a tap of the input-event interface, all waiting for one pump,
// come in the order of their stamps, whichever device holds them; a key
// stamped as the tap goes after it.
TEST_F(InputOrder, EventInterfaceTouchesAndKeysComeByTheirStamps) {
  Make(true);
  const int64_t t = NowMicros() - 1000000;
  Type(Stroke(t, kA) + Stroke(t + 10000, kB) + Stroke(t + 40000, kC) + Stroke(t + 60000, kA));
  Touch("/dev/input/event0", EventSample(t + 40000, 50, 60, 500) + EventSample(t + 50000, 50, 60, 0));
  EXPECT_EQ(Pump(), Join({{kPressA, kPressB}, {kTap[0], kTap[1]}, {kPressC}, {kTap[2]}, {kPressA}}));
  // Each device alone as before.
  Type(Stroke(t, kB));
  EXPECT_EQ(Pump(), Strings{kPressB});
  Touch("/dev/input/event0", EventSample(t, 50, 60, 500) + EventSample(t, 50, 60, 0));
  EXPECT_EQ(Pump(), kTap);
}

// The tsdev touch screen's samples carry no time: they count from when the
// pump read them, after the keys typed before that and before the keys
// stamped later.
TEST_F(InputOrder, TsdevTouchesComeAfterTheKeysTypedBeforeTheyWereRead) {
  Make(false);
  const int64_t t = NowMicros();
  Type(Stroke(t - 40000, kA) + Stroke(t - 1000, kB) + Stroke(t + 60 * 1000000LL, kC));
  Touch("/dev/ts", TsdevSample(50, 60, 500) + TsdevSample(50, 60, 0));
  EXPECT_EQ(Pump(), Join({{kPressA, kPressB}, kTap, {kPressC}}));
}

// Each key offered runs a step of the instance, which takes time: a tap and
// a key that come meanwhile are read before anything else is delivered, and
// go in their order, the tap first.
TEST_F(InputOrder, WhatComesWhileAKeyIsHandledIsReadBeforeTheNextIsChosen) {
  Make(true);
  const int64_t t = NowMicros() - 1000000;
  Type(Stroke(t, kA));
  client_.during_press = [&] {
    Touch("/dev/input/event0", EventSample(t + 50, 50, 60, 500) + EventSample(t + 60, 50, 60, 0));
    Type(Stroke(t + 70, kB));
  };
  EXPECT_EQ(Pump(), Join({{kPressA}, kTap, {kPressB}}));
}

// More keys than one read takes (64 records) before a tap: the tap waits
// for all of them.
TEST_F(InputOrder, ATapWaitsForEveryKeyTypedBeforeItHoweverManyReadsTheyTake) {
  Make(true);
  const int64_t t = NowMicros() - 1000000;
  std::string keys;
  Strings expected;
  for (int i = 0; i < 40; ++i) {
    keys += Stroke(t + i, i % 2 ? kA : kB);
    expected.push_back(i % 2 ? kPressA : kPressB);
  }
  Type(keys + Stroke(t + 100, kC));
  Touch("/dev/input/event0", EventSample(t + 50, 50, 60, 500) + EventSample(t + 60, 50, 60, 0));
  expected.insert(expected.end(), kTap.begin(), kTap.end());
  expected.push_back(kPressC);
  EXPECT_EQ(Pump(), expected);
}

}  // namespace inputorder
