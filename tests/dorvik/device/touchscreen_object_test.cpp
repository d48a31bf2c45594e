// The touch screen read from FIFOs into which the tests write the device's
// own records: 8-byte tsdev samples on /dev/ts, 16-byte input_event records
// on /dev/input/event0.
#include "dorvik/device/touchscreen_object.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dorvik/instance/client_settings.h"
#include "tests/dorvik/device/device_fixture.h"

namespace {

using Event = RecordingClient::Event;
using Key = RecordingClient::Key;

// A sample that starts a stroke shows up as two events at the same position, a kPress and then a
// kMove, so a single touch in these tests is expected as a pair.
constexpr int kPress = 32, kRelease = 33, kMove = 34;

// The number only stands in for a player's address. No object lies behind it, so it can be
// compared or printed but not dereferenced.
ZQ_Object* Player(uintptr_t n) { return reinterpret_cast<ZQ_Object*>(n); }

struct Sample {
  int pressure;
  int x;
  int y;
};

// The words go out in host byte order as pressure, x, y and a zero, 4 * 2 = 8 bytes. Each value is
// narrowed to 16 bits, so test coordinates must stay below 32768.
std::string TsdevRecord(const Sample& s) {
  int16_t words[4] = {static_cast<int16_t>(s.pressure), static_cast<int16_t>(s.x),
                      static_cast<int16_t>(s.y), 0};
  return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

std::string InputRecord(uint16_t type, uint16_t code, int32_t value) {
  return InputEventBytes(type, code, value);
}

// One input-event sample: position and pressure, then the sync record.
std::string InputSample(const Sample& s) {
  // The reader keeps each value until a later record replaces it, so a sample may leave out what
  // has not changed. This helper sends position and pressure anyway, which makes every sample
  // independent of the one before.
  return InputRecord(3, 0, s.x) + InputRecord(3, 1, s.y) + InputRecord(3, 24, s.pressure) +
         InputRecord(0, 0, 0);
}

// Samples written by Touch or Feed wait in a FIFO until Pump reads them, maps them through the
// calibration and hands mouse events to client_, where Take collects them. The device nodes and
// settings files must exist before Make, because constructing the object opens the device and
// loads the calibration. A test that wants other files or another device has to arrange that
// between SetUp and Make.
class TouchTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(root_.MakeFifo("/dev/ts"));
    ASSERT_TRUE(root_.MakeFifo("/dev/input/event0"));
    // Raw values are pixels: x = 320 * raw / 320.
    ASSERT_TRUE(root_.WriteFile("/psp/ts_settings", "0,320,0,240,0\n"));
    // Four fields are the legacy form, which leaves the swap flag as it was. The event interface
    // test looks for the "[legacy]" log line that this file causes.
    ASSERT_TRUE(root_.WriteFile("/psp/ts_hid_settings", "0,320,0,240\n"));
  }
  void TearDown() override {
    for (int fd : writers_) close(fd);
    DeviceTest::TearDown();
  }

  // The object gets pointers to settings_ and client_. It is held by a local of the test body, so
  // it is destroyed before these fixture members are.
  std::unique_ptr<TouchscreenObject> Make(uintptr_t player = 0x10) {
    return std::unique_ptr<TouchscreenObject>(
        new TouchscreenObject(Player(player), &settings_, &client_));
  }

  // Writes bytes into a device FIFO (opened once, kept open).
  void Feed(const std::string& device, const std::string& bytes) {
    // The reference makes the descriptor opened below stay in the fixture. A device name other
    // than /dev/ts shares the event_ slot, so one test can feed only one such device.
    int& fd = device == "/dev/ts" ? ts_ : event_;
    if (fd < 0) {
      // On Linux, opening a FIFO for both reading and writing succeeds even with no reader yet,
      // and the held write end keeps the object from seeing an end of file between feeds.
      // Non-blocking mode turns a full FIFO into a failed write instead of a hung test.
      fd = open(root_.Path(device).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      writers_.push_back(fd);
    }
    // The bytes must fit in one write. The largest batch here, 300 tsdev samples, is 2400 bytes. A
    // failed ASSERT leaves only this helper, not the calling test.
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void Touch(const std::vector<Sample>& samples) {
    std::string bytes;
    for (const Sample& s : samples) bytes += TsdevRecord(s);
    Feed("/dev/ts", bytes);
  }
  // The mouse events offered since the last call.
  std::vector<Event> Take() {
    // Swapping with an empty vector also clears the client's list, so each call starts from
    // nothing. Recorded keys are not touched; the quadrant test reads and clears those itself.
    std::vector<Event> out;
    out.swap(client_.events);
    return out;
  }

  ClientSettings settings_;
  RecordingClient client_;
  int ts_ = -1;
  int event_ = -1;
  std::vector<int> writers_;
};

// Each x differs from the one before, so duplicate removal cannot merge the samples, and a
// delivered x tells which sample it was: Moves(20, 20, 50) runs from 20 to 39.
std::vector<Sample> Moves(int n, int x0, int y) {
  std::vector<Sample> out;
  for (int i = 0; i < n; ++i) out.push_back(Sample{500, x0 + i, y});
  return out;
}

// All 21 samples are read in one pump, but only the oldest, at (100, 100), is delivered. The moves
// at x 110 to 129 are discarded, including the newest.
TEST_F(TouchTest, DefaultsDeliverThePressAloneOfAPressAndTwentyMoves) {
  std::unique_ptr<TouchscreenObject> t = Make();
  std::vector<Sample> stroke = {{500, 100, 100}};
  for (const Sample& s : Moves(20, 110, 120)) stroke.push_back(s);
  Touch(stroke);
  t->Pump();
  EXPECT_EQ(Take(), (std::vector<Event>{{100, 100, kPress}, {100, 100, kMove}}));
  EXPECT_NE(
      Log().find("TouchscreenObject::Pump() processing first-ever event @100,100 pressure=500\n"),
      std::string::npos);
  // Mid-stroke, only the oldest sample of each pump gets through.
  Touch(Moves(20, 130, 120));
  t->Pump();
  EXPECT_EQ(Take(), (std::vector<Event>{{130, 120, kMove}}));
  t->Pump();
  EXPECT_TRUE(Take().empty()) << "nothing read, nothing delivered";
}

TEST_F(TouchTest, PolicyZeroKeepsTheOldestAndTheNewestFive) {
  TouchscreenObject::SetDiscardPolicy(0);
  std::unique_ptr<TouchscreenObject> t = Make();
  // The press gets a pump of its own, so that the batch after it holds nothing but moves and the
  // limit can be counted on them alone.
  Touch({{500, 10, 10}});
  t->Pump();
  EXPECT_EQ(Take(), (std::vector<Event>{{10, 10, kPress}, {10, 10, kMove}}));
  // The first-event flag stays set under policy 0: the limit is 5 + 1.
  Touch(Moves(20, 20, 50));
  t->Pump();
  EXPECT_EQ(Take(), (std::vector<Event>{{20, 50, kMove},
                                        {35, 50, kMove},
                                        {36, 50, kMove},
                                        {37, 50, kMove},
                                        {38, 50, kMove},
                                        {39, 50, kMove}}));
  // The oldest sample comes on top of the limit. With a limit of 2, x 60 to 79 gives 60 and then
  // the newest two, 78 and 79.
  TouchscreenObject::SetMaxPerCycle(2);
  Touch(Moves(20, 60, 50));
  t->Pump();
  EXPECT_EQ(Take(), (std::vector<Event>{{60, 50, kMove}, {78, 50, kMove}, {79, 50, kMove}}));
}

// Under policy 2 a move far enough from the last delivered position is kept,
// unless the sample before it was a move too.
TEST_F(TouchTest, PolicyTwoKeepsMovesMoreThanTenPixelsAway) {
  // Each case begins with (100, 100) as the last delivered position. In the last case 111 is 11
  // pixels away and would pass on distance alone, but the sample at 101 before it was also a move,
  // so it is dropped.
  struct Case {
    const char* name;
    std::vector<Sample> samples;
    std::vector<Event> want;
  } cases[] = {
      {"11 pixels",
       {{500, 100, 100}, {500, 111, 100}},
       {{100, 100, kPress}, {100, 100, kMove}, {111, 100, kMove}}},
      {"10 pixels", {{500, 100, 100}, {500, 110, 100}}, {{100, 100, kPress}, {100, 100, kMove}}},
      {"11 pixels down",
       {{500, 100, 100}, {500, 100, 89}},
       {{100, 100, kPress}, {100, 100, kMove}, {100, 89, kMove}}},
      {"11 pixels after a move",
       {{500, 100, 100}, {500, 101, 100}, {500, 111, 100}},
       {{100, 100, kPress}, {100, 100, kMove}}},
  };
  TouchscreenObject::SetDiscardPolicy(2);
  std::unique_ptr<TouchscreenObject> t = Make();
  // A first stroke leaves the last delivered position at (100, 100).
  Touch({{500, 100, 100}, {0, 100, 100}});
  t->Pump();
  ASSERT_EQ(Take(),
            (std::vector<Event>{{100, 100, kPress}, {100, 100, kMove}, {100, 100, kRelease}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Touch(c.samples);
    t->Pump();
    EXPECT_EQ(Take(), c.want);
    // The release re-anchors the last position at (100, 100).
    Touch({{0, 100, 100}});
    // The release needs its own pump, so that it ends the stroke without changing how the case's
    // samples are thinned out. Only its kind is checked, because cases end their strokes at
    // different positions.
    t->Pump();
    std::vector<Event> release = Take();
    ASSERT_EQ(release.size(), 1u);
    ASSERT_EQ(release[0].kind, kRelease);
  }
}

TEST_F(TouchTest, AReleaseComesAtTheLastDeliveredPosition) {
  std::unique_ptr<TouchscreenObject> t = Make();
  Touch({{500, 100, 100}});
  t->Pump();
  // The lift reports raw (200, 200), but the client sees the release at (100, 100), so a stroke
  // never ends at a point it was not moved to.
  Touch({{0, 200, 200}});
  t->Pump();
  EXPECT_EQ(Take(),
            (std::vector<Event>{{100, 100, kPress}, {100, 100, kMove}, {100, 100, kRelease}}));
}

TEST_F(TouchTest, RepeatedMovesCollapseOnlyWithRemovalOn) {
  for (int removal : {1, 0}) {
    SCOPED_TRACE(removal);
    // The reset leaves no device open, so it has to come before Make, which opens it again. The
    // removal setting follows the reset and is in force for the whole round.
    TouchscreenObject::ResetForTest();
    TouchscreenObject::SetDupeRemoval(removal);
    std::unique_ptr<TouchscreenObject> t = Make();
    for (const Sample& s :
         std::vector<Sample>{{500, 50, 50}, {500, 60, 60}, {500, 60, 60}, {500, 60, 60}}) {
      // One sample per pump is needed here: in a single batch the default policy would discard the
      // repeats before duplicate removal could be seen at work.
      Touch({s});
      t->Pump();
    }
    std::vector<Event> want = {{50, 50, kPress}, {50, 50, kMove}, {60, 60, kMove}};
    // With removal off, the two further samples at (60, 60) each add a move, five events instead
    // of three.
    if (!removal) want.insert(want.end(), {{60, 60, kMove}, {60, 60, kMove}});
    EXPECT_EQ(Take(), want);
  }
}

TEST_F(TouchTest, PositionsAreClampedToTheScreen) {
  std::unique_ptr<TouchscreenObject> t = Make();
  // x = 320 * (raw - 10) / 320.
  TouchscreenObject::SetSettings(10, 320, 10, 240, 0);
  // The cases form one stroke and their order matters: "last y=100" in the third is the y
  // delivered by the second. Raw x 7 gives 7 - 10 = -3 and becomes 0; raw y 400 gives 390 and
  // becomes 239.
  struct Case {
    Sample raw;
    Event want;
    const char* logged;
  } cases[] = {
      {{500, 7, 110},
       {0, 100, kPress},
       "TouchscreenObject::Pump()[nx=1] got negative x=-3, using x=0 (last x=0)\n"},
      {{500, 330, 110},
       {319, 100, kMove},
       "TouchscreenObject::Pump()[oobx=1] got out of bounds x=320, using width-1=319\n"},
      {{500, 110, 5},
       {100, 0, kMove},
       "TouchscreenObject::Pump()[ny=1] got negative y=-5, using y=0 (last y=100)\n"},
      {{500, 110, 400},
       {100, 239, kMove},
       "TouchscreenObject::Pump()[ooby=1] got out of bounds y=390, using height-1=239\n"},
  };
  Log();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    Touch({c.raw});
    t->Pump();
    std::vector<Event> got = Take();
    ASSERT_FALSE(got.empty());
    // Only the first event is compared, since the first case starts the stroke and delivers a move
    // behind its press.
    EXPECT_EQ(got[0], c.want);
    EXPECT_NE(Log().find(c.logged), std::string::npos);
  }
}

TEST_F(TouchTest, QuadrantKeysFollowTheTouchedTriangle) {
  TouchscreenObject::SetQuadKeyMapping(1);
  std::unique_ptr<TouchscreenObject> t = Make();
  Touch({{500, 10, 120}});
  t->Pump();
  EXPECT_EQ(client_.keys, (std::vector<Key>{{0, 1, 18}}));
  // The same triangle again sends nothing ...
  Touch({{500, 12, 121}});
  t->Pump();
  EXPECT_EQ(client_.keys.size(), 1u);
  // ... until a pump that delivers nothing.
  t->Pump();
  Touch({{500, 14, 120}});
  t->Pump();
  EXPECT_EQ(client_.keys, (std::vector<Key>{{0, 1, 18}, {0, 1, 18}}));

  // The screen's two diagonals cut it into left, right, top and bottom triangles, giving keys 1,
  // 2, 14 and 15. Points on a diagonal count as bottom: (80, 60) lies on one because 80 * 240 = 60
  // * 320.
  struct Case {
    int x, y, key;
  } cases[] = {
      {10, 120, 1},   {310, 120, 2},  {160, 10, 14},
      {160, 230, 15}, {160, 120, 15},  // on the diagonals
      {80, 60, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    // The idle pump makes the object forget the last triangle. Without it the three cases in a row
    // that expect key 15 would send it only once.
    t->Pump();
    client_.keys.clear();
    Touch({{500, c.x, c.y}});
    t->Pump();
    EXPECT_EQ(client_.keys, (std::vector<Key>{{0, c.key, 18}}));
  }
}

TEST_F(TouchTest, MaxPerCycleStaysWithinOneTo256) {
  // The setting carries over from case to case: 0 is refused and leaves the 7 set before it, while
  // 300 is cut to 256.
  struct Case {
    int n;
    int want;
    const char* logged;
  } cases[] = {
      {7, 7, ""},
      {0, 7, "TouchscreenObject::SetMaxPerCycle(0) - ignoring invalid setting\n"},
      {300, 256, "TouchscreenObject::SetMaxPerCycle(300) - value exceeds maximum 256, using 256\n"},
      {256, 256, ""},
      {1, 1, ""},
  };
  Log();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    TouchscreenObject::SetMaxPerCycle(c.n);
    EXPECT_EQ(TouchscreenObject::MaxPerCycle(), c.want);
    EXPECT_EQ(Log(), c.logged);
  }
}

TEST_F(TouchTest, TheEventInterfaceOnAFifoIsKeptDespiteTheFailedQuery) {
  // The choice of device has to be made before Make, which opens the device and picks the settings
  // file that belongs to it.
  TouchscreenObject::SetUseDeprecatedTS(0);
  std::unique_ptr<TouchscreenObject> t = Make();
  const std::string log = Log();
  EXPECT_NE(log.find("TouchscreenObject::AssureTouchscreen() - unable to get input event "
                     "capabilities, falling back "
                     "to /dev/ts - errno = 25 (Inappropriate ioctl for device)\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Ignoring the error and continuing anyway\n"), std::string::npos);
  EXPECT_NE(log.find("TouchscreenObject::AssureTouchscreen() /dev/input/event0 fd = " +
                     std::to_string(TouchscreenObject::Descriptor()) + "\n"),
            std::string::npos);
  EXPECT_STREQ(TouchscreenObject::DevicePathInUse(), "/dev/input/event0");
  EXPECT_STREQ(TouchscreenObject::SettingsFile(), "/psp/ts_hid_settings");
  EXPECT_NE(log.find("[legacy] offsetX:0, scaleX:320, offsetY:0, scaleY:240"), std::string::npos);

  // Both samples are read in one pump and only (40, 50) is delivered. The raw position still
  // follows the discarded second sample, which is why LastRawX is 60 at the end.
  Feed("/dev/input/event0", InputSample({600, 40, 50}) + InputSample({600, 60, 70}));
  t->Pump();
  Feed("/dev/input/event0", InputSample({0, 90, 90}));
  t->Pump();
  EXPECT_EQ(Take(), (std::vector<Event>{{40, 50, kPress}, {40, 50, kMove}, {40, 50, kRelease}}));
  // Pressure 0 zeroed the raw position: the last position stands.
  EXPECT_EQ(TouchscreenObject::LastRawX(), 60);
}

TEST_F(TouchTest, ASampleCutOffByTheEndOfTheDataGoesOnAtTheNextPump) {
  TouchscreenObject::SetUseDeprecatedTS(0);
  std::unique_ptr<TouchscreenObject> t = Make();
  // Position alone does not make a sample. It is kept across the pump and delivered once the
  // pressure and sync records arrive.
  Feed("/dev/input/event0", InputRecord(3, 0, 30) + InputRecord(3, 1, 40));
  t->Pump();
  EXPECT_TRUE(Take().empty());
  Feed("/dev/input/event0", InputRecord(3, 24, 1) + InputRecord(0, 0, 0));
  t->Pump();
  EXPECT_EQ(Take(), (std::vector<Event>{{30, 40, kPress}, {30, 40, kMove}}));
  // Other types and codes are skipped; a short record is reported on
  // standard output and skipped.
  Feed("/dev/input/event0", InputRecord(1, 330, 1) + InputRecord(3, 0, 77) + InputRecord(3, 47, 3) +
                                InputRecord(0, 0, 0) + std::string(10, 'x'));
  // This message goes to standard output and not to the log, so the capture must start before the
  // pump.
  testing::internal::CaptureStdout();
  t->Pump();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Pump - short read of input event, expected 16 bytes, got 10 - discarding!\n");
  // Only x was sent anew. The y of 40 and the pressure come from the previous sample.
  EXPECT_EQ(Take(), (std::vector<Event>{{77, 40, kMove}}));
}

TEST_F(TouchTest, AnEventPathThatCannotBeOpenedFallsBackToTsdev) {
  SetTouchscreenEventInterface("/dev/input/event3");
  TouchscreenObject::SetUseDeprecatedTS(0);
  // These values differ from those in both files SetUp wrote, so reading them back proves that the
  // tsdev file was loaded after the fallback. The touch below then maps as 320 * (205 - 5) / 640 =
  // 100 and 240 * (105 - 5) / 480 = 50.
  ASSERT_TRUE(root_.WriteFile("/psp/ts_settings", "5,640,5,480,0\n"));
  std::unique_ptr<TouchscreenObject> t = Make();
  const std::string log = Log();
  EXPECT_NE(log.find("TouchscreenObject::AssureTouchscreen() - open(/dev/input/event3) failed, "
                     "falling back to "
                     "/dev/ts - errno = 2 (No such file or directory)\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("TouchscreenObject::AssureTouchscreen() /dev/ts fd = "), std::string::npos);
  EXPECT_EQ(TouchscreenObject::UseDeprecatedTS(), 1);
  EXPECT_STREQ(TouchscreenObject::SettingsFile(), "/psp/ts_settings");
  const TouchscreenCalibration c = TouchscreenObject::Settings();
  EXPECT_EQ(c.offsetX, 5);
  EXPECT_EQ(c.scaleX, 640);
  Touch({{500, 205, 105}});
  t->Pump();
  EXPECT_EQ(Take(), (std::vector<Event>{{100, 50, kPress}, {100, 50, kMove}}));
}

TEST_F(TouchTest, NoTsdevEndsTheProcess) {
  ASSERT_TRUE(RemoveTree(root_.Path("/dev/ts")));
  // EXPECT_EXIT runs the block in a child process and matches what that child writes to standard
  // error. The log file is therefore dropped inside the block, and the test process keeps its own.
  EXPECT_EXIT(
      {
        DorvikDebug::SetLogFile(nullptr);
        Make();
      },
      ::testing::ExitedWithCode(255),
      "TouchscreenObject::AssureTouchscreen\\(\\) - could not open /dev/ts, cannot continue. Errno "
      "= 2 \\(No such "
      "file or directory\\)\n");
}

TEST_F(TouchTest, TheDeviceIsOpenedOnceForAllObjects) {
  std::unique_ptr<TouchscreenObject> a = Make(0x10);
  const int fd = TouchscreenObject::Descriptor();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  std::unique_ptr<TouchscreenObject> b = Make(0x20);
  EXPECT_EQ(TouchscreenObject::Descriptor(), fd);
  EXPECT_EQ(Count(Log(), "AssureTouchscreen() /dev/ts fd"), 1);
  // A new object goes to the head of the list, and destroying it makes the older one the head
  // again. The descriptor belongs to no single object, so it outlives b.
  EXPECT_EQ(TouchscreenObject::Instances(), b.get());
  EXPECT_EQ(TouchscreenObject::ForPlayer(Player(0x10)), a.get());
  EXPECT_EQ(TouchscreenObject::ForPlayer(Player(0x30)), nullptr);
  EXPECT_EQ(Log(), "TouchscreenObject::ForPlayer() can't find touchscreen for player 0x30\n");
  b.reset();
  EXPECT_EQ(TouchscreenObject::Instances(), a.get());
  EXPECT_EQ(TouchscreenObject::Descriptor(), fd) << "the device stays open";
}

TEST_F(TouchTest, ShortTsdevRecordsAreDropped) {
  std::unique_ptr<TouchscreenObject> t = Make();
  Log();
  Feed("/dev/ts", std::string(5, '\0'));
  t->Pump();
  EXPECT_EQ(Log(),
            "TouchscreenObject::Pump() - short read of tsdev event, expected 8 bytes, got 5 - "
            "discarding!\n");
  EXPECT_TRUE(Take().empty());
}

// A device read that gets nothing (here the end of a regular file) ends the
// drain; the next pump polls again and returns.
TEST_F(TouchTest, AReadThatGetsNothingEndsThePump) {
  // The FIFO has to go first, or the bytes would be written into it instead of making a regular
  // file. Poll reports a regular file as readable even at its end, so only the empty read can stop
  // the drain; if it did not, this test would hang.
  ASSERT_TRUE(RemoveTree(root_.Path("/dev/ts")));
  ASSERT_TRUE(root_.WriteFile("/dev/ts", TsdevRecord({500, 70, 80}) + TsdevRecord({500, 71, 80})));
  std::unique_ptr<TouchscreenObject> t = Make();
  t->Pump();
  EXPECT_EQ(Take(), (std::vector<Event>{{70, 80, kPress}, {70, 80, kMove}}));
  for (int i = 0; i < 3; ++i) t->Pump();
  EXPECT_TRUE(Take().empty());
}

TEST_F(TouchTest, AFullQueueLosesItsOldestSamples) {
  TouchscreenObject::SetDiscardPolicy(0);
  std::unique_ptr<TouchscreenObject> t = Make();
  Touch({{500, 1, 1}});
  t->Pump();
  Take();
  Log();
  std::vector<Sample> many;
  for (int i = 0; i < 300; ++i) many.push_back(Sample{500, 1 + i % 300, 2});
  Touch(many);
  t->Pump();
  const std::string log = Log();
  // Of the 300 samples, 300 - 255 = 45 are lost, yet only five overflow lines are logged. Sample i
  // has x = 1 + i, so the oldest one left, sample 45, appears at x 46.
  EXPECT_EQ(Count(log, "queue overflow["), 5);
  EXPECT_NE(log.find("TouchscreenObject::Pump() queue overflow[5]\n"), std::string::npos);
  // 255 samples stay: the oldest of them (sample 45) and the newest five.
  EXPECT_EQ(Take(), (std::vector<Event>{{46, 2, kMove},
                                        {296, 2, kMove},
                                        {297, 2, kMove},
                                        {298, 2, kMove},
                                        {299, 2, kMove},
                                        {300, 2, kMove}}));
}

TEST_F(TouchTest, SamplesMapThroughTheCalibration) {
  // The last two cases both end at (200, 50). With removal on, the second of them would deliver
  // nothing and leave no event to check.
  TouchscreenObject::SetDupeRemoval(0);
  std::unique_ptr<TouchscreenObject> t = Make();
  // The cases run as one stroke, and the last two rely on the position left by the case before. In
  // the first, 320 * (2150 - 200) / 3900 = 160; in the second, y comes to 240 and is clamped to
  // 239.
  struct Case {
    TouchscreenCalibration cal;
    Sample raw;
    int want_x, want_y;
    int raw_x, raw_y;  // kept: the device's values before the exchange
  } cases[] = {
      {{200, 3900, 200, 3900, 0}, {500, 2150, 2150}, 160, 120, 2150, 2150},
      {{200, 3900, 200, 3900, 0}, {500, 200, 4100}, 0, 239, 200, 4100},
      {{0, 320, 0, 240, 1}, {500, 30, 200}, 200, 30, 30, 200},
      // Raw x 0 after the exchange: x stays, and so does the kept raw x; raw
      // y (the device's x) is kept as the device's y, 0.
      {{0, 320, 0, 240, 1}, {500, 50, 0}, 200, 50, 30, 0},
      // A zero scale maps nothing.
      {{0, 0, 0, 0, 0}, {500, 90, 90}, 200, 50, 90, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.raw.x) + "," + std::to_string(c.raw.y));
    TouchscreenObject::SetSettings(c.cal.offsetX, c.cal.scaleX, c.cal.offsetY, c.cal.scaleY,
                                   c.cal.xySwapped);
    Touch({c.raw});
    t->Pump();
    std::vector<Event> got = Take();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].x, c.want_x);
    EXPECT_EQ(got[0].y, c.want_y);
    EXPECT_EQ(TouchscreenObject::LastRawX(), c.raw_x);
    EXPECT_EQ(TouchscreenObject::LastRawY(), c.raw_y);
  }
}

TEST_F(TouchTest, DebugBitsLogDeliveriesAndTheStroke) {
  TouchscreenObject::SetDebugBits(0x130);
  TouchscreenObject::SetDiscardPolicy(0);
  std::unique_ptr<TouchscreenObject> t = Make();
  client_.result = 1;
  Log();
  // Five samples are within the policy 0 limit of 5 + 1, so none is discarded and the repeated
  // (11, 20) is removed as a duplicate only. The lift at raw (0, 0) is released at (12, 21).
  Touch({{500, 10, 20}, {500, 11, 20}, {500, 11, 20}, {500, 12, 21}, {0, 0, 0}});
  t->Pump();
  const std::string log = Log();
  EXPECT_NE(log.find("TouchscreenObject::Pump() mouse DOWN (10,20) result 1 route 3\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("TouchscreenObject::Pump() mouse UP (12,21) result 1 route 3\n"),
            std::string::npos);
  EXPECT_NE(log.find("move   0-4: (10,20d)=1 (10,20m)=1 (11,20m)=1 (12,21m)=1 (12,21u)=1\n"),
            std::string::npos);
  EXPECT_NE(log.find("1 duplicate move events eliminated\n"), std::string::npos);
  EXPECT_EQ(Take(), (std::vector<Event>{{10, 20, kPress},
                                        {10, 20, kMove},
                                        {11, 20, kMove},
                                        {12, 21, kMove},
                                        {12, 21, kRelease}}));
}

TEST_F(TouchTest, AClosedDeviceIsReportedEvery240Pumps) {
  std::unique_ptr<TouchscreenObject> t = Make();
  // Resetting after Make leaves a live object whose device is closed.
  TouchscreenObject::ResetForTest();
  Log();
  // Reports fall on pumps 1, 241 and 481, so 481 is the smallest number of pumps that shows three.
  for (int i = 0; i < 481; ++i) t->Pump();
  EXPECT_EQ(Count(Log(), "TouchscreenObject::Pump() g_ts = -1\n"), 3);
}

// Repeated warnings are logged a bounded number of times however long the
// player runs.
TEST_F(TouchTest, RepeatedWarningsAreBounded) {
  TouchscreenObject::SetDiscardPolicy(7);
  // Every round maps to the same point: raw x 5 gives 5 - 10 = -5, clamped to 0. With removal on,
  // the repeats would vanish and the event count at the end would not hold.
  TouchscreenObject::SetDupeRemoval(0);
  std::unique_ptr<TouchscreenObject> t = Make();
  TouchscreenObject::SetSettings(10, 320, 0, 240, 0);
  Touch({{500, 5, 100}});
  t->Pump();
  Log();
  for (int i = 0; i < 150; ++i) {
    Touch({{500, 5, 100}, {500, 6, 100}});
    t->Pump();
  }
  const std::string log = Log();
  EXPECT_EQ(Count(log, "got illegal value 7 for TSDiscardPolicy\n"), 1);
  EXPECT_EQ(Count(log, "got negative x="), 99) << "100 in all, the first before";
  EXPECT_NE(log.find("[nx=100] got negative x=-5"), std::string::npos);
  // An unknown policy keeps nothing beyond the oldest sample of a pump.
  EXPECT_EQ(Take().size(), 2u + 150u);
}

}  // namespace
