// Setting the clock (recorded under the private device root, never made),
// the time-zone script run through a fake on PATH, and the cached offset of
// local time with a wall clock in the test's hands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dorvik/process/child_command.h"
#include "dorvik/instance/client_object.h"
#include "dorvik/process/machine_changes.h"
#include "dorvik/process/si_time.h"
#include "tests/dorvik/log_capture.h"
#include "tests/support/fake_tools.h"
#include "tests/support/saved_time_zone.h"
#include "tests/support/temp_device_root.h"
#include "tests/support/test_clock.h"

namespace {

time_t g_wall = 1000000;
time_t FakeWall() { return g_wall; }

class TimeZone : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    ASSERT_TRUE(root_.ok());
    DorvikDebug::SetDisplayMask(0x3FF);
    saved_tz_.reset(new SavedTimeZone);
    ResetTimeZoneStateForTest();
    ClientObject::process().ResetForTest();
    clock_.reset(new TestClock(root_, 100000));
    SI_GetRawTime();
    Log();
  }
  void TearDown() override {
    saved_tz_.reset();
    ResetTimeZoneStateForTest();
    ClientObject::process().ResetForTest();
    clock_.reset();
    LogCapture::TearDown();
  }
  static void SetZone(const char* tz) { SavedTimeZone::Set(tz); }
  // The clock settings recorded so far, one "settime <seconds>" per line.
  std::string Changes() const { return root_.ReadFile(kMachineChangesLog); }
  void ClearChanges() const { root_.WriteFile(kMachineChangesLog, ""); }

  TempDeviceRoot root_;
  std::unique_ptr<TestClock> clock_;
  std::unique_ptr<SavedTimeZone> saved_tz_;
};

TEST_F(TimeZone, SetTimeDateTakesTheDateAsUtcInAnyZone) {
  struct Case {
    int year, month, day, hour, minute, second;
    long long want;
  };
  const Case cases[] = {
      {1970, 1, 1, 0, 0, 0, 0},
      {2000, 2, 29, 12, 0, 0, 951825600},
      {2038, 1, 19, 3, 14, 8, 2147483648LL},
      {1969, 12, 31, 0, 0, 0, -86400},
      {1969, 1, 1, 0, 0, 0, -31536000},
      {1968, 1, 1, 0, 0, 0, -63158400},
      {1968, 2, 28, 23, 59, 59, -58060801},
      {1968, 2, 29, 0, 0, 0, -58060800},  // the leap day itself
      {1968, 3, 1, 0, 0, 0, -57974400},
      {1901, 12, 14, 0, 0, 0, -2147472000},
      {1900, 1, 1, 0, 0, 0, -2208988800LL},  // 1900 has no leap day
      {1899, 12, 31, 0, 0, 0, -2209075200LL},
      {1600, 3, 1, 0, 0, 0, -11670912000LL},
  };
  const char* zones[] = {nullptr, "UTC", "America/New_York", "Asia/Kolkata", "Europe/Berlin"};
  for (const char* zone : zones) {
    SetZone(zone);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(zone ? zone : "(no TZ)") + " " + std::to_string(c.year) + "-" +
                   std::to_string(c.month) + "-" + std::to_string(c.day));
      ClearChanges();
      SI_SetTimeDate(c.year, c.month, c.day, c.hour, c.minute, c.second);
      EXPECT_EQ(Changes(), "settime " + std::to_string(c.want) + "\n");
      // The zone is put back as it was.
      const char* tz = getenv("TZ");
      EXPECT_EQ(tz != nullptr, zone != nullptr);
      if (tz && zone) {
        EXPECT_STREQ(tz, zone);
      }
    }
  }
  const std::string log = Log();
  EXPECT_NE(log.find("SI_SetTimeDate(1968-01-01 00:00:00) fy=1 ly=0 nly=1 driy=366 srid=86400 tyhe=1\n"),
            std::string::npos);
  EXPECT_NE(log.find("SI_SetTime(-63158400) - old time was 100000\nSI_SetTime(-63158400) diff = 0\n"),
            std::string::npos);
}

TEST_F(TimeZone, SetTimeDateKeepsALongZoneWhole) {
  // Longer than any fixed copy would hold.
  const std::string zone = "<" + std::string(300, 'A') + ">-3";
  SetZone(zone.c_str());
  SI_SetTimeDate(1970, 1, 2, 0, 0, 0);
  EXPECT_EQ(Changes(), "settime 86400\n");
  ASSERT_NE(getenv("TZ"), nullptr);
  EXPECT_EQ(std::string(getenv("TZ")), zone);
}

TEST_F(TimeZone, SetTimeDateRefusesAMonthOutOfRange) {
  for (int month : {0, 13, -1}) {
    SCOPED_TRACE(month);
    SI_SetTimeDate(1969, month, 1, 0, 0, 0);
    SI_SetTimeDate(2001, month, 1, 0, 0, 0);
  }
  EXPECT_EQ(Changes(), "");
  EXPECT_NE(Log().find("SI_SetTimeDate(1969-13-01 00:00:00) - month out of range\n"), std::string::npos);
}

TEST_F(TimeZone, SetTimeLogsTheCounterAndMarksTheOffsetStale) {
  SetZone("UTC");
  assureTimeZoneOffset();
  ASSERT_TRUE(TimeZoneOffsetValid());
  SI_SetTime(1234567890);
  EXPECT_FALSE(TimeZoneOffsetValid());
  EXPECT_EQ(Changes(), "settime 1234567890\n");
  EXPECT_EQ(Log(), "SI_SetTime(1234567890) - old time was 100000\nSI_SetTime(1234567890) diff = 0\n");
}

// Under the device root the clock set is kept as the machine clock's offset
// from the host's: the port's wall clock (its zone checks and the movie's
// Date) reads the time set, the host's clock and the millisecond counter
// stay where they were. A bad offset file reads as none.
TEST_F(TimeZone, UnderTheRootASetClockMovesOnlyThePortsWallClock) {
  const time_t target = time(nullptr) + 3600;
  SI_SetTime(target);
  EXPECT_EQ(Changes(), "settime " + std::to_string(target) + "\n");
  const int64_t offset = MachineClockOffset();
  EXPECT_GE(offset, 3599);
  EXPECT_LE(offset, 3600);
  EXPECT_LE(WallClock() - target, 1);
  EXPECT_GE(WallClock() - target, 0);
  EXPECT_LE(time(nullptr) + 3599, WallClock()) << "the host's own clock was not set";
  EXPECT_EQ(SI_GetRawTime(), 100000u) << "the counter measures durations only";
  SI_SetTime(target - 7200);
  EXPECT_LE(MachineClockOffset(), -3600);
  EXPECT_GE(MachineClockOffset(), -3601);
  for (const char* bad : {"", "x\n", "12x\n", "99999999999999\n", "-99999999999999\n"}) {
    ASSERT_TRUE(root_.WriteFile(kMachineClockOffsetFile, bad));
    EXPECT_EQ(MachineClockOffset(), 0) << bad;
  }
  ASSERT_TRUE(root_.WriteFile(kMachineClockOffsetFile, "-60\n"));
  EXPECT_EQ(MachineClockOffset(), -60);
}

TEST_F(TimeZone, AWallClockJumpOfMoreThanFourSecondsRereadsTheZone) {
  SetWallClockForTest(FakeWall);
  g_wall = 1000000;
  SetZone("UTC");
  assureTimeZoneOffset();
  EXPECT_EQ(TimeZoneOffset(), 0);
  EXPECT_EQ(ClientObject::process().LastHeartBeat(), 0u);
  // The zone changes behind the cache's back: only a stale cache sees it.
  SetZone("Asia/Kolkata");
  struct Step {
    int jump;
    long long want;
  };
  const Step steps[] = {{4, 0}, {-4, 0}, {1, 0}, {5, 19800000}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.jump);
    g_wall += s.jump;
    assureTimeZoneOffset();
    EXPECT_EQ(TimeZoneOffset(), s.want);
    EXPECT_TRUE(TimeZoneOffsetValid());
  }
  EXPECT_EQ(Log(),
            "si_object:assureTimeZoneOffset(): changed offset from 0 to 19800000, zone=IST offset=19800 dst=0\n");
  // The heartbeat is made due about a second from now.
  EXPECT_EQ(ClientObject::process().LastHeartBeat(), clock_->now() - 14000);

  SetZone("UTC");
  g_wall -= 5;
  assureTimeZoneOffset();
  EXPECT_EQ(TimeZoneOffset(), 0);
  EXPECT_NE(Log().find("changed offset from 19800000 to 0, zone=UTC offset=0 dst=0\n"), std::string::npos);
}

TEST_F(TimeZone, ZoneScriptRunsWithTheNameAsItsOneArgument) {
  FakeTools tools(root_.Path("/usr/dorvik/scripts"));
  ASSERT_TRUE(tools.Add("time_zone.sh", "zone set\n"));
  SetWallClockForTest(FakeWall);
  SetZone("UTC");
  const char* good[] = {"Europe/Berlin", "UTC", "Etc/GMT+5", "America/Argentina/Buenos_Aires",
                        "America/Port-au-Prince"};
  for (const char* zone : good) {
    SCOPED_TRACE(zone);
    tools.ClearCalls("time_zone.sh");
    assureTimeZoneOffset();
    ASSERT_TRUE(TimeZoneOffsetValid());
    EXPECT_EQ(SI_RunTimeZoneCommand(zone), 1);
    // The script runs as a child the loop serves.
    ASSERT_TRUE(ChildCommand::WaitAllForTest(20000));
    EXPECT_EQ(tools.Calls("time_zone.sh"), (std::vector<std::vector<std::string>>{{zone}}));
    EXPECT_FALSE(TimeZoneOffsetValid());
  }
  // Under the device root the script runs from the root's own folder.
  EXPECT_NE(Log().find("ChildCommand - running '" + tools.dir() + "/time_zone.sh Europe/Berlin', not waited for\n"),
            std::string::npos)
      << Log();

  // Nothing that a shell or a path could read more into.
  ASSERT_TRUE(tools.Add("a", "ran a\n"));
  ASSERT_TRUE(tools.Add("b", "ran b\n"));
  tools.ClearCalls("time_zone.sh");
  const std::string long_name(256, 'z');
  const char* bad[] = {"a;b", "../x", "x/..", "..", "", "/x", "x/", "a//b", "Europe/Berlin b", "a.b", "$(b)", "`b`",
                       "a|b", "a\nb", "--help", "-x", "-", "-Europe/Berlin", long_name.c_str(), nullptr};
  for (const char* zone : bad) {
    SCOPED_TRACE(zone ? zone : "(null)");
    assureTimeZoneOffset();
    EXPECT_EQ(SI_RunTimeZoneCommand(zone), 0);
    EXPECT_TRUE(TimeZoneOffsetValid());
  }
  ASSERT_TRUE(ChildCommand::WaitAllForTest(20000));
  EXPECT_TRUE(tools.Calls("time_zone.sh").empty());
  EXPECT_TRUE(tools.Calls("a").empty());
  EXPECT_TRUE(tools.Calls("b").empty());
  EXPECT_TRUE(IsSafeZoneName(std::string(255, 'z').c_str()));
}

}  // namespace
