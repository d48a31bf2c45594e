// Table 5's power, restart, time and settings selectors, called by movies of
// master and slave instances under a private device root with fake
// save_time and time_zone.sh on PATH: the clock and the power-off are
// recorded under the root, never carried out.
#include <cstdlib>
#include <string>
#include <vector>

#include "dorvik/net/http_curl_object.h"
#include "dorvik/process/si_time.h"
#include "tests/dorvik/device/table5_script_fixture.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/fake_tools.h"
#include "tests/support/saved_time_zone.h"

namespace {

using Calls = std::vector<std::vector<std::string>>;

// Scripts call the selectors through Run, which makes a fresh instance, plays one frame, waits for
// the child commands and deletes the instance. The tests then compare the returned traces, the log
// kept in log_, the files under the private root and the calls the fake tools recorded. The
// countdown, the quit and restart requests, the HTTP time-outs and TZ outlive the instance, so the
// fixture resets or saves them around a test. Privilege checks come in pairs: a slave holding all
// bits but one is refused, then a slave holding that bit alone succeeds.
class SystemNatives : public Table5ScriptTest {
 protected:
  void SetUp() override {
    Table5ScriptTest::SetUp();
    // A master that goes after a quit request destroys its engine too.
    options_->heapDestructionBypass = 0;
    ClientObject::loop().ResetForTest();
    ClientObject::ResetServicesForTest();
    ResetTimeZoneStateForTest();
    // Selectors 173 and 175 change these static values, which would otherwise leak into later
    // tests.
    saved_timeout_ = HTTPCurlObject::Timeout();
    saved_connect_timeout_ = HTTPCurlObject::ConnectTimeout();
    // Owned by the fixture and deleted in TearDown, while the root that holds the tools still
    // exists.
    tools_ = new FakeTools(root_.Path("/usr/dorvik/bin"));
    ASSERT_TRUE(tools_->Add("save_time"));
    ASSERT_TRUE(tools_->Add("time_zone.sh"));
  }
  void TearDown() override {
    delete tools_;
    HTTPCurlObject::SetTimeout(saved_timeout_);
    HTTPCurlObject::SetConnectTimeout(saved_connect_timeout_);
    ClientObject::ResetServicesForTest();
    ClientObject::loop().ResetForTest();
    ResetTimeZoneStateForTest();
    Table5ScriptTest::TearDown();
  }

  // A missing log reads as an empty string, so "" means that no clock change was recorded.
  std::string MachineChanges() const { return root_.ReadFile("/tmp/machine_changes.log"); }
  // Entries pile up over the runs of one test, so each expectation repeats the earlier commands
  // before the new one.
  std::string PowerLog() const { return root_.ReadFile("/tmp/poweroff.log"); }

  SavedTimeZone saved_zone_;
  FakeTools* tools_ = nullptr;
  int saved_timeout_ = 0;
  int saved_connect_timeout_ = 0;
};

TEST_F(SystemNatives, TheClockIsSetToWholeSecondsTruncatedTowardZero) {
  ASSERT_TRUE(root_.MakeDir("/tmp"));
  struct Case {
    const char* ms;
    const char* recorded;
  };
  // Division drops the fraction on both sides of zero: -1500 ms gives -1, where rounding down
  // would give -2, and -999 gives 0. The last value does not fit in 32 bits, so the milliseconds
  // must stay wide until they are divided.
  const Case cases[] = {
      {"1000999", "settime 1000\n"},
      {"-1500", "settime -1\n"},
      {"-999", "settime 0\n"},
      {"1700000000123", "settime 1700000000\n"},
  };
  int runs = 0;
  for (const Case& c : cases) {
    // Without this the second case would read "settime 1000" ahead of its own line.
    unlink(root_.Path("/tmp/machine_changes.log").c_str());
    // Made invalid first, so that a valid offset afterwards can only come from this run.
    invalidateTimeZoneOffset();
    Run(true, std::string("ASnative(5, 176)(") + c.ms + ");");
    EXPECT_EQ(MachineChanges(), c.recorded) << c.ms;
    EXPECT_TRUE(TimeZoneOffsetValid()) << "the zone offset is refreshed after the clock";
    // The tool's calls are not cleared between cases, so the expected count grows by one each
    // time, up to 4.
    EXPECT_EQ(tools_->Calls("save_time").size(), static_cast<size_t>(++runs));
  }
  EXPECT_EQ(tools_->Calls("save_time")[0], std::vector<std::string>{});
  // A slave needs the clock bit.
  unlink(root_.Path("/tmp/machine_changes.log").c_str());
  // All bits but 0x4000 are set, so no other privilege can stand in for it. The refusal must come
  // before both the clock and save_time are touched, which is why the count stays at runs.
  Run(false, "ASnative(5, 176)(5000);", ~0x4000u);
  EXPECT_TRUE(Refused(176));
  EXPECT_EQ(MachineChanges(), "");
  EXPECT_EQ(tools_->Calls("save_time").size(), static_cast<size_t>(runs));
  Run(false, "ASnative(5, 176)(5000);", 0x4000);
  EXPECT_EQ(MachineChanges(), "settime 5\n");
}

TEST_F(SystemNatives, TheZoneFileLosesOneTrailingNewlineAndIsEmptyWhenMissing) {
  // Traces the type, the length and the text in that order; the checks below index into them.
  const std::string script = "z = ASnative(5, 177)(); trace(typeof z); trace(z.length); trace(z);";
  // A missing file still gives a string of length 0, not undefined.
  EXPECT_EQ(Run(false, script), (Strings{"string", "0", ""})) << "no file";
  ASSERT_TRUE(root_.WriteFile("/etc/timezone", "Europe/Paris\n"));
  EXPECT_EQ(Run(false, script), (Strings{"string", "12", "Europe/Paris"}));
  ASSERT_TRUE(root_.WriteFile("/etc/timezone", "UTC\n\n"));
  // The file holds five characters; losing one newline leaves "UTC" and the other newline, hence
  // 4.
  EXPECT_EQ(Run(false, script)[1], "4");
  ASSERT_TRUE(root_.WriteFile("/etc/timezone", "Asia/Tokyo"));
  EXPECT_EQ(Run(false, script)[2], "Asia/Tokyo");
}

TEST_F(SystemNatives, TheZoneNameIsCheckedBeforeTheScriptAndTZ) {
  SavedTimeZone::Set("UTC");
  struct Case {
    const char* name;
    bool accepted;
  };
  // The refused names climb out of the zone folder, carry shell characters, are empty, or start
  // with a dash that a command could take for an option. Port-au-Prince shows that a dash inside a
  // name is fine.
  const Case cases[] = {
      {"..", false},          {"../../etc/passwd", false},
      {"Europe/../x", false}, {"Europe/Paris;rm -rf x", false},
      {"$(id)", false},       {"", false},
      {"--help", false},      {"-Europe/Paris", false},
      {"Europe/Paris", true}, {"America/Port-au-Prince", true},
  };
  for (const Case& c : cases) {
    tools_->ClearCalls("time_zone.sh");
    // Set again for each case, so a refused name can be shown to leave TZ alone.
    SavedTimeZone::Set("UTC");
    Run(true, std::string("ASnative(5, 178)(\"") + c.name + "\");");
    const char* tz = getenv("TZ");
    // Stops here on null, since building a std::string from it below would be undefined.
    ASSERT_NE(tz, nullptr);
    if (c.accepted) {
      EXPECT_EQ(tools_->Calls("time_zone.sh"), (Calls{{c.name}})) << c.name;
      EXPECT_EQ(std::string(tz), std::string(":/usr/share/zoneinfo/") + c.name);
      EXPECT_TRUE(TimeZoneOffsetValid());
    } else {
      EXPECT_TRUE(tools_->Calls("time_zone.sh").empty()) << c.name;
      EXPECT_EQ(std::string(tz), "UTC") << c.name;
      EXPECT_TRUE(Logged(std::string("ASnative(5,178) refused zone name ") + c.name)) << log_;
    }
  }
  // The gate, and exactly one argument.
  SavedTimeZone::Set("UTC");
  tools_->ClearCalls("time_zone.sh");
  Run(false, "ASnative(5, 178)(\"Asia/Tokyo\");", ~0x4000u);
  EXPECT_TRUE(Refused(178));
  // A master passes the privilege check, so here it is the second argument that keeps the script
  // from being run.
  Run(true, "ASnative(5, 178)(\"Asia/Tokyo\", 1);");
  EXPECT_TRUE(tools_->Calls("time_zone.sh").empty());
  EXPECT_EQ(std::string(getenv("TZ")), "UTC");
  Run(false, "ASnative(5, 178)(\"Asia/Tokyo\");", 0x4000);
  EXPECT_EQ(tools_->Calls("time_zone.sh"), (Calls{{"Asia/Tokyo"}}));
}

TEST_F(SystemNatives, PowerOffGoesToTheMasterWithZeroAsTheDefaultValue) {
  ASSERT_TRUE(root_.MakeDir("/tmp"));
  Run(true, "ASnative(5, 40)(2);");
  EXPECT_TRUE(Logged("ClientObject::PowerOff(2,0) - immediate power down requested")) << log_;
  // The missing second argument shows up as 0 in the log, and with 0 the command carries no -a
  // option; 7 below adds "-a 7".
  EXPECT_EQ(PowerLog(), "sync; sync; vkq.sh -s\n");
  Run(true, "ASnative(5, 40)(2, 7);");
  EXPECT_EQ(PowerLog(), "sync; sync; vkq.sh -s\nsync; sync; vkq.sh -a 7 -s\n");
  // At exit: the program is asked to end, the power-off waits for it.
  Run(true, "ASnative(5, 40)(1);");
  EXPECT_TRUE(ClientObject::process().QuitRequested());
  EXPECT_FALSE(ClientObject::process().RestartRequested());
  EXPECT_EQ(PowerLog(), "sync; sync; vkq.sh -s\nsync; sync; vkq.sh -a 7 -s\n");
  // The instance that asked is already deleted, so the pending request is kept outside it. Running
  // it by hand adds the third command, again without -a because the value was left out.
  ClientObject::ExecuteDeferredPowerOptions();
  EXPECT_EQ(PowerLog(),
            "sync; sync; vkq.sh -s\nsync; sync; vkq.sh -a 7 -s\nsync; sync; vkq.sh -s\n");
}

TEST_F(SystemNatives, ASlaveWithThePowerBitPowersOffThroughTheMaster) {
  ASSERT_TRUE(root_.MakeDir("/tmp"));
  Run(false, "ASnative(5, 40)(2, 3);", ~0x8u);
  EXPECT_TRUE(Refused(40));
  // Run deletes its own instance, so a master is made here for the slave's request to go through.
  Make(true);
  Run(false, "ASnative(5, 40)(2, 3);", 0x8);
  EXPECT_EQ(PowerLog(), "sync; sync; vkq.sh -a 3 -s\n");
}

TEST_F(SystemNatives, ForcedRestartsAndTheCountdown) {
  ClientObject::loop().SetSecondsLeftForTest(42);
  EXPECT_EQ(Run(true, "ASnative(5, 120)(); trace(ASnative(5, 121)());"), Strings{"42"});
  EXPECT_FALSE(ClientObject::process().QuitRequested()) << "before the countdown ends 120 does nothing";
  EXPECT_FALSE(Logged("forced restart"));
  ClientObject::loop().SetSecondsLeftForTest(-3);
  // Even with all bits set a slave is refused 120, so that selector goes by the kind of instance,
  // while 121 still answers.
  EXPECT_EQ(Run(false, "ASnative(5, 120)(); trace(ASnative(5, 121)());", ~0u), Strings{"-3"})
      << "121 for anyone";
  EXPECT_TRUE(Refused(120)) << "120 is the master's";
  EXPECT_FALSE(ClientObject::process().QuitRequested());
  Run(true, "ASnative(5, 120)();");
  EXPECT_TRUE(Logged("ASnative(5,120) forced restart has -3 seconds remaining, terminating!"))
      << log_;
  EXPECT_TRUE(ClientObject::process().QuitRequested());
  // Both flags are set for a restart; a power-off at exit sets the quit request alone.
  EXPECT_TRUE(ClientObject::process().RestartRequested());
}

TEST_F(SystemNatives, ImmediateRestartNeedsItsBit) {
  Run(false, "ASnative(5, 122)();", ~0x2000u);
  EXPECT_TRUE(Refused(122));
  EXPECT_FALSE(ClientObject::process().RestartRequested());
  // Unlike 120, this selector opens to a slave through its bit, and no countdown is set up for it.
  Run(false, "ASnative(5, 122)();", 0x2000);
  EXPECT_TRUE(Logged("ASnative(5,122) forced immediate restart, terminating!"));
  EXPECT_TRUE(ClientObject::process().QuitRequested());
  EXPECT_TRUE(ClientObject::process().RestartRequested());
}

TEST_F(SystemNatives, TheRedirectEventNameIsSetReplacedAndCleared) {
  std::vector<int> notices;
  // The checks sit in the hook because the event name belongs to the instance, which is deleted
  // before Run returns.
  Run(true, "ASnative(5, 420)(\"first\"); ASnative(5, 420)(\"redirected\");", 0,
      [&](ClientObject* c) {
        EXPECT_STREQ(c->events().redirectEventName(), "redirected");
        // Drains what the frame logged, so the text found below must come from the notice.
        Log();
        notices.push_back(
            InstanceEvents::HttpRedirectNotice(c->handle(), 7, "http://127.0.0.1/next"));
        EXPECT_NE(Log().find("type=redirected value=7 comments=http://127.0.0.1/next"),
                  std::string::npos);
      });
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0], 0);
  // Calling 420 with no argument removes the name set just before.
  Run(false, "ASnative(5, 420)(\"r\"); ASnative(5, 420)();", 0, [&](ClientObject* c) {
    EXPECT_EQ(c->events().redirectEventName(), nullptr);
    notices.push_back(InstanceEvents::HttpRedirectNotice(c->handle(), 8, "http://127.0.0.1/other"));
  });
  EXPECT_EQ(notices[1], 0) << "without a name nothing is raised";
}

TEST_F(SystemNatives, HttpTimeOutsAreTheMastersToSet) {
  EXPECT_EQ(Run(true,
                "ASnative(5, 173)(25); ASnative(5, 175)(40); trace(ASnative(5, 172)()); "
                "trace(ASnative(5, 174)());"),
            (Strings{"25", "40"}));
  // The slave's setters are refused despite all bits, yet its getters still read the 25 and 40
  // left by the deleted master.
  EXPECT_EQ(Run(false,
                "ASnative(5, 173)(1); ASnative(5, 175)(2); trace(ASnative(5, 172)()); "
                "trace(ASnative(5, 174)());",
                ~0u),
            (Strings{"25", "40"}));
  EXPECT_TRUE(Refused(173));
  EXPECT_TRUE(Refused(175));
  EXPECT_EQ(HTTPCurlObject::ConnectTimeout(), 25);
  EXPECT_EQ(HTTPCurlObject::Timeout(), 40);
}

TEST_F(SystemNatives, CapabilitiesFollowTheCallersBits) {
  // With no bits PowerOff is 0 but getrawx is 1, an unknown name is 0, and a call without a name
  // gives undefined.
  EXPECT_EQ(Run(false,
                "trace(ASnative(5, 170)(\"PowerOff\")); trace(ASnative(5, 170)(\"getrawx\")); "
                "trace(ASnative(5, 170)(\"nosuchthing\")); trace(ASnative(5, 170)());"),
            (Strings{"0", "1", "0", "undefined"}));
  // 0x8 is the bit that selector 40 asks for; the master below needs no bit.
  EXPECT_EQ(Run(false, "trace(ASnative(5, 170)(\"PowerOff\"));", 0x8), Strings{"1"});
  EXPECT_EQ(Run(true, "trace(ASnative(5, 170)(\"PowerOff\"));"), Strings{"1"});
}

TEST_F(SystemNatives, FSCommand2QueriesAndTheirArgumentCount) {
  // The query puts its answer in the variable named by the second argument and returns 0. An
  // unknown query returns -1, while a wrong argument count gives undefined and a log line.
  EXPECT_EQ(Run(false,
                "r = ASnative(5, 42)(\"GetTotalPlayerMemory\", \"mem\"); trace(r); trace(mem > 0); "
                "trace(ASnative(5, 42)(\"NoSuchQuery\", \"v\")); trace(ASnative(5, 42)(\"gc\"));"),
            (Strings{"0", "true", "-1", "undefined"}));
  EXPECT_TRUE(Logged("FSCommand2() alternate interface requires 2 arguments")) << log_;
}

TEST_F(SystemNatives, TheMastersStatusEventsArePolledByKind) {
  const std::string script =
      "trace(ASnative(5, 171)(\"powerstatus\", \"v\", \"c\")); trace(v); trace(c); "
      "trace(ASnative(5, 171)(\"powerstatus\", \"v\", \"c\")); trace(ASnative(5, "
      "171)(\"powerstatus\", 1));";
  // Passed as the before hook, so both events are waiting when the frame runs.
  const auto two_events = [](ClientObject* c) {
    c->ProcessSoftEvent("powerstatus", "low", "battery");
    c->ProcessSoftEvent("powerstatus", "critical", "battery 3%");
  };
  // The first poll returns the count, 2, and fills v and c from the later event; it also empties
  // the queue, so the second poll returns 0. The malformed call gives undefined.
  EXPECT_EQ(Run(true, script, 0, nullptr, two_events),
            (Strings{"2", "critical", "battery 3%", "0", "undefined"}));
  // The refused calls leave v and c unset, so these trace as undefined too.
  EXPECT_EQ(Run(false, script, ~0u, nullptr, two_events),
            (Strings{"undefined", "undefined", "undefined", "undefined", "undefined"}));
  EXPECT_TRUE(Refused(171)) << "the master's alone";
}

// A player of the engine alone, hosted by no instance of the port.
class SystemNativesWithoutAnInstance : public LogCapture {};

TEST_F(SystemNativesWithoutAnInstance, FSCommand2AnswersMinusOneAndTheInstanceSelectorsDoNothing) {
  // The countdown belongs to the shared loop and not to an instance, which is why 121 can still
  // answer 77.
  ClientObject::loop().SetSecondsLeftForTest(77);
  enginetest::EngineDriver driver;
  ASSERT_TRUE(driver.ok());
  // The driver's host takes the port's log for its own; it comes back here.
  DorvikDebug::SetLogFile(file_);
  DorvikDebug::SetDisplayMask(0x3FF);
  swftest::Movie movie(7);
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(
      &movie.DoAction(),
      "trace(ASnative(5, 42)(\"gc\", \"v\")); trace(ASnative(5, 170)(\"getrawx\")); "
      "trace(ASnative(5, 420)(\"r\")); trace(ASnative(5, 121)());",
      &error))
      << error;
  movie.ShowFrame();
  ASSERT_TRUE(driver.Load(movie.Finish()));
  driver.Step();
  // Reading the log drains it, so one copy serves both checks below.
  const std::string log = Log();
  EXPECT_EQ(swftest::TraceLines(log),
            (std::vector<std::string>{"-1", "undefined", "undefined", "77"}));
  // This fixture has no TearDown of its own to put the shared countdown back.
  ClientObject::loop().ResetForTest();
  EXPECT_NE(
      log.find(
          "FSCommand2() (alt) error: cannot find client object from platform player instance 0x"),
      std::string::npos)
      << log;
}

}  // namespace
