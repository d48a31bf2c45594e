// The Date table's device hooks played by a movie inside a real player
// instance: reading the zone file (320), setting the zone (321) and the
// system clock (322). Setting is the master instance's alone; the zone name
// from the script reaches the time-zone script as one argument, never a
// shell, and only when it is a plain zone path. The clock is only recorded
// (private device root), and TZ comes back after each test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dorvik/process/child_command.h"
#include "dorvik/process/machine_changes.h"
#include "dorvik/process/si_time.h"
#include "tests/dorvik/client_fixture.h"
#include "tests/support/fake_tools.h"
#include "tests/support/saved_time_zone.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using Calls = std::vector<std::vector<std::string>>;


class DateDeviceHooks : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    saved_tz_.reset(new SavedTimeZone);
    SavedTimeZone::Set("UTC");
    ResetTimeZoneStateForTest();
    tools_.reset(new FakeTools(root_.Path("/usr/dorvik/scripts")));
    ASSERT_TRUE(tools_->Add("time_zone.sh", "zone set\n"));
    ASSERT_TRUE(tools_->Add("save_time", "saved\n"));
  }
  void TearDown() override {
    tools_.reset();
    saved_tz_.reset();
    ResetTimeZoneStateForTest();
    ClientTest::TearDown();
  }
  // Plays the script's frame in a new instance; the log of the run.
  std::string Run(bool master, const std::string& script) {
    ClientObject* c = Make(master);
    EXPECT_NE(nullptr, c->handle());
    swftest::Movie movie(7);
    std::string error;
    EXPECT_TRUE(swftest::WriteScript(&movie.DoAction(), script, &error)) << error;
    movie.ShowFrame();
    EXPECT_TRUE(GiveMovie(c, movie.Finish()));
    Log();
    CallEI_PlayAndUpdate(c->handle(), 1);
    // save_time and the zone script run as children the loop serves.
    EXPECT_TRUE(ChildCommand::WaitAllForTest(20000));
    return Log();
  }

  std::unique_ptr<FakeTools> tools_;
  std::unique_ptr<SavedTimeZone> saved_tz_;
};

TEST_F(DateDeviceHooks, TheZoneFileIsReadWithoutItsNewline) {
  ASSERT_TRUE(root_.WriteFile("/etc/timezone", "Europe/Berlin\n"));
  const std::string log = Run(false, R"(
    z = ASnative(103, 320);
    trace("[" + z() + "]");
    trace(z(1));
  )");
  EXPECT_TRUE(Contains(log, "timezone: got /etc/timezone = Europe/Berlin\n")) << log;
  EXPECT_TRUE(Contains(log, "TRACE: [Europe/Berlin]\n")) << log;
  EXPECT_TRUE(Contains(log, "TRACE: undefined\n")) << log;
}

TEST_F(DateDeviceHooks, AMissingZoneFileReadsEmpty) {
  const std::string log = Run(false, R"(
    z = ASnative(103, 320);
    trace("[" + z() + "]");
  )");
  EXPECT_TRUE(Contains(log, "TRACE: []\n")) << log;
}

TEST_F(DateDeviceHooks, OnlyTheMasterSetsZoneAndClock) {
  const std::string log = Run(false, R"(
    s = ASnative(103, 321);
    s("Europe/Paris");
    d = new Date(0);
    d.c = ASnative(103, 322);
    d.c();
    trace(d.getTime());
  )");
  EXPECT_TRUE(Contains(log, "SetTimezone() not allowed (1)\n")) << log;
  EXPECT_TRUE(Contains(log, "SetSystemTime() not allowed (0)\n")) << log;
  EXPECT_FALSE(Contains(log, "DateProc: got timezone set")) << log;
  EXPECT_TRUE(tools_->Calls("time_zone.sh").empty());
  EXPECT_TRUE(tools_->Calls("save_time").empty());
  EXPECT_STREQ("UTC", getenv("TZ"));
  EXPECT_EQ("", root_.ReadFile(kMachineChangesLog));
}

TEST_F(DateDeviceHooks, TheMasterSetsAZoneByName) {
  const std::string log = Run(true, R"(
    s = ASnative(103, 321);
    s("Europe/Paris");
  )");
  EXPECT_TRUE(Contains(log, "DateProc: got timezone set\n")) << log;
  EXPECT_EQ(tools_->Calls("time_zone.sh"), (Calls{{"Europe/Paris"}}));
  EXPECT_STREQ(":/usr/share/zoneinfo/Europe/Paris", getenv("TZ"));
  EXPECT_TRUE(TimeZoneOffsetValid());
}

TEST_F(DateDeviceHooks, NamesAShellOrAPathWouldReadMoreIntoAreRefused) {
  ASSERT_TRUE(tools_->Add("b", "ran b\n"));
  const std::string log = Run(true, R"js(
    s = ASnative(103, 321);
    s("../x");
    s("a;b");
    s("$(b)");
    s("Europe/Paris", "second argument");
  )js");
  EXPECT_TRUE(Contains(log, "SI_RunTimeZoneCommand(../x) - not a zone name, nothing run\n")) << log;
  EXPECT_TRUE(Contains(log, "SI_RunTimeZoneCommand(a;b) - not a zone name, nothing run\n")) << log;
  EXPECT_TRUE(tools_->Calls("time_zone.sh").empty());
  EXPECT_TRUE(tools_->Calls("b").empty());
  EXPECT_STREQ("UTC", getenv("TZ"));
}

TEST_F(DateDeviceHooks, TheMasterSetsTheClockFromAUtcDate) {
  const std::string log = Run(true, R"(
    d = new Date(Date.UTC(2024, 1, 29, 12, 30, 15));
    d.c = ASnative(103, 322);
    d.c();
    trace(d.getTime());
    n = new Date(0);
    n.setTime(0 / 0);
    n.c = d.c;
    n.c();
  )");
  EXPECT_TRUE(Contains(log, "TRACE: 1709209815000\n")) << log;
  EXPECT_EQ("settime 1709209815\n", root_.ReadFile(kMachineChangesLog));
  EXPECT_EQ(tools_->Calls("save_time"), (Calls{{}}));
}

}  // namespace
