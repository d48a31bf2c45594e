// The wheel device as a FIFO carrying input_event records; the engine's
// wheel entry is replaced by a recorder.
#include "dorvik/device/mouse_wheel_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dorvik/instance/client_settings.h"
#include "tests/dorvik/device/device_fixture.h"

namespace {

// Linux input event types EV_REL and EV_ABS. Code 8 is the wheel under both, so one constant
// serves the relative and the absolute tests.
constexpr uint16_t kEvRel = 2, kEvAbs = 3, kWheel = 8;
const char kDevice[] = "/dev/input/event9";

// One recorded call of the engine's wheel entry. The comparison and the stream operator let whole
// vectors be compared and printed by EXPECT_EQ.
struct Offer {
  ZQ_Object* handle;
  int32_t x;
  int32_t y;
  int32_t delta;
  bool operator==(const Offer& o) const {
    return handle == o.handle && x == o.x && y == o.y && delta == o.delta;
  }
};
std::ostream& operator<<(std::ostream& os, const Offer& o) {
  return os << "(" << o.handle << " " << o.x << "," << o.y << " " << o.delta << ")";
}

std::vector<Offer> g_offers;
// What the recorder returns to the caller; 0 counts as a failed offer.
int32_t g_result = 1;

int32_t RecordOffer(ZQ_Object* handle, int32_t x, int32_t y, int32_t delta) {
  g_offers.push_back(Offer{handle, x, y, delta});
  return g_result;
}

// Makes a handle out of a plain number to tell instances apart. The recorder only stores it and
// never follows it.
ZQ_Object* Player(uintptr_t n) { return reinterpret_cast<ZQ_Object*>(n); }

// MouseWheelObject keeps its device in static state shared by the instances, so it is reset on
// both sides of each test. Tests write events with Send(), let Pump() read them, and collect the
// resulting offers with Take().
class WheelTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    MouseWheelObject::ResetForTest();
    MouseWheelObject::SetOfferForTest(RecordOffer);
    g_offers.clear();
    g_result = 1;
    ASSERT_TRUE(root_.MakeFifo(kDevice));
    // The FIFO must exist with its writer open before Open() hands the path to the wheel code.
    ASSERT_GE(fifos_.Open(kDevice), 0);
  }
  void TearDown() override {
    // Takes the recorder out again so that no later test reports into g_offers.
    MouseWheelObject::SetOfferForTest(nullptr);
    MouseWheelObject::ResetForTest();
    DeviceTest::TearDown();
  }
  void Open() {
    // The path must be set first: GlobalInit() without one opens nothing.
    MouseWheelObject::SetDevice(kDevice);
    MouseWheelObject::GlobalInit();
    ASSERT_TRUE(MouseWheelObject::IsOpen());
  }
  std::unique_ptr<MouseWheelObject> Make(uintptr_t player) {
    return std::unique_ptr<MouseWheelObject>(new MouseWheelObject(Player(player), &settings_));
  }
  void Send(uint16_t type, uint16_t code, int32_t value) {
    ASSERT_TRUE(fifos_.Write(kDevice, InputEventBytes(type, code, value)));
  }
  // Empties the record as it returns it, so each check sees only the offers since the last one.
  std::vector<Offer> Take() {
    std::vector<Offer> out;
    out.swap(g_offers);
    return out;
  }

  ClientSettings settings_;
  FifoWriters fifos_{root_};
};

TEST_F(WheelTest, EveryInstanceGetsTheDeltasAtItsOwnPace) {
  Open();
  // The capability query fails on a FIFO; the device is kept.
  EXPECT_NE(std::string::npos, Log().find("GlobalInit() - unable to get input event capabilities"));
  auto first = Make(0x10);
  auto second = Make(0x20);
  Send(kEvRel, kWheel, 1);
  Send(kEvRel, kWheel, 2);
  first->Pump();
  // The two deltas 1 and 2 arrive as one offer of 3. The second instance still gets the same 3
  // later, because reading them for the first didn't use them up.
  EXPECT_EQ((std::vector<Offer>{{Player(0x10), 0, 0, 3}}), Take());
  first->Pump();
  EXPECT_TRUE(Take().empty());
  second->Pump();
  EXPECT_EQ((std::vector<Offer>{{Player(0x20), 0, 0, 3}}), Take());
}

TEST_F(WheelTest, AnIdleInstanceGetsTheNewest63Deltas) {
  Open();
  auto busy = Make(0x10);
  auto idle = Make(0x20);
  int newest = 0;
  for (int i = 1; i <= 70; ++i) {
    Send(kEvRel, kWheel, i);
    busy->Pump();
    // Of the 70 deltas the newest 63 are 8 to 70, so the first 7 are left out. Their sum, 78 * 63
    // / 2 = 2457, is what the idle instance must get in one offer.
    if (i > 7) newest += i;
  }
  EXPECT_EQ(70u, Take().size());
  idle->Pump();
  EXPECT_EQ((std::vector<Offer>{{Player(0x20), 0, 0, newest}}), Take());
  // A later instance starts at the oldest delta still held.
  auto late = Make(0x30);
  late->Pump();
  EXPECT_EQ((std::vector<Offer>{{Player(0x30), 0, 0, newest}}), Take());
}

TEST_F(WheelTest, AnAbsoluteWheelOffersItsValueWhenItChanges) {
  Open();
  // The capability query fails on a FIFO, so the test passes ChooseMode() a bitmap by hand, with
  // only bit 3 set.
  unsigned long bits[1] = {1ul << kEvAbs};
  MouseWheelObject::ChooseMode(bits);
  ASSERT_TRUE(MouseWheelObject::AbsoluteMode());
  auto w = Make(0x10);
  for (int v : {5, 5, 7}) {
    Send(kEvAbs, kWheel, v);
    w->Pump();
  }
  // The repeated 5 gives no offer, and the 7 is offered as 7, not as the difference of 2.
  EXPECT_EQ((std::vector<Offer>{{Player(0x10), 0, 0, 5}, {Player(0x10), 0, 0, 7}}), Take());
}

TEST_F(WheelTest, TheCapabilityBitsChooseTheMode) {
  Open();
  // With both bits set, relative mode wins.
  unsigned long relative[1] = {1ul << kEvRel | 1ul << kEvAbs};
  MouseWheelObject::ChooseMode(relative);
  EXPECT_FALSE(MouseWheelObject::AbsoluteMode());
  EXPECT_NE(std::string::npos, Log().find("supports relative positioning\n"));
  // Only bit 0 is set, so neither kind is reported. The mode stays relative and the log says that
  // the device lacks support.
  unsigned long neither[1] = {1ul};
  MouseWheelObject::ChooseMode(neither);
  EXPECT_FALSE(MouseWheelObject::AbsoluteMode());
  EXPECT_NE(std::string::npos,
            Log().find("input event device /dev/input/event9 does not support relative"));
}

TEST_F(WheelTest, PointerMovesGoWithTheOffer) {
  Open();
  auto w = Make(0x10);
  // Codes 0 and 1 are the x and y axes. The x of -1 reaches the offer as its low 16 bits, 65535,
  // while the wheel's -2 keeps its sign. The unknown code 6 is logged and doesn't hold up the
  // offer.
  Send(kEvRel, 0, -1);
  Send(kEvRel, 1, 40);
  Send(kEvRel, kWheel, -2);
  Send(kEvRel, 6, 1);
  w->Pump();
  EXPECT_EQ((std::vector<Offer>{{Player(0x10), 65535, 40, -2}}), Take());
  EXPECT_NE(std::string::npos, Log().find("GlobalPump() got unhandled code 6 for EV_REL event"));
}

TEST_F(WheelTest, WithoutADeviceThePumpsDoNothing) {
  // No SetDevice() came before, so the device stays closed and the event written below stays
  // unread in the FIFO.
  MouseWheelObject::GlobalInit();
  EXPECT_FALSE(MouseWheelObject::IsOpen());
  auto w = Make(0x10);
  Send(kEvRel, kWheel, 1);
  w->Pump();
  MouseWheelObject::GlobalPump();
  EXPECT_TRUE(Take().empty());
}

TEST_F(WheelTest, AGoneWriterEndsTheReadInsteadOfSpinning) {
  Open();
  auto w = Make(0x10);
  Send(kEvRel, kWheel, 4);
  // Once the last writer is gone, a read on a FIFO returns end of file instead of waiting. The
  // pump must take that as the end of its loop, yet still deliver the 4 written earlier, and only
  // once.
  fifos_.Close(kDevice);
  w->Pump();
  w->Pump();
  EXPECT_EQ((std::vector<Offer>{{Player(0x10), 0, 0, 4}}), Take());
}

TEST_F(WheelTest, FailedOffersWarnTwentyTimes) {
  Open();
  auto w = Make(0x10);
  // Each of the 25 offers fails but is still made; only the warnings stop after 20, which keeps a
  // lasting failure from flooding the log.
  g_result = 0;
  for (int i = 0; i < 25; ++i) {
    Send(kEvRel, kWheel, 1);
    w->Pump();
  }
  EXPECT_EQ(25u, Take().size());
  EXPECT_EQ(20, Count(Log(), "MouseWheelObject::Pump() - EI_OfferMouseWheel(0,0,1) failed\n"));
}

TEST_F(WheelTest, CleanupClosesTheDevice) {
  Open();
  MouseWheelObject::GlobalCleanup();
  EXPECT_FALSE(MouseWheelObject::IsOpen());
  // GlobalInit() alone doesn't bring the device back after a cleanup.
  MouseWheelObject::GlobalInit();
  EXPECT_FALSE(MouseWheelObject::IsOpen());
}

}  // namespace
