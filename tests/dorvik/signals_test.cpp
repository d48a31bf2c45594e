// The recorded-signal queue in this process: the real handlers record what
// arrives, ProcessPendingSignals does the work in arrival order with the
// same messages. (The exits and the handlers in a process of their own are
// in tests/dorvik/program.)
#include "dorvik/process/signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "dorvik/instance/client_object.h"
#include "dorvik/process/run_time_report.h"
#include "tests/dorvik/log_capture.h"
#include "tests/support/temp_device_root.h"

namespace {

// Entry i belongs to saved_[i], so SetUp and TearDown have to walk this same list. A signal that
// gets a handler but is missing here would keep that handler after the test.
const int kHandled[] = {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGPWR,
                        SIGSEGV, SIGILL, SIGFPE, SIGBUS, SIGABRT, SIGALRM};

// The services print into the same log as the signal messages, so one comparison of the log also
// shows when each service was called.
class RecordingServices : public SignalServices {
 public:
  void ProcessSoftEvents(const char* text, size_t length) override {
    // The copy goes by the length given, while the print below needs the text to end in a zero
    // byte.
    events.push_back(std::string(text, length));
    DorvikDebug::Print("events: %s\n", text);
  }
  bool DumpGlobalCacheStats() override {
    DorvikDebug::Print("cache dumped\n");
    return cache;
  }
  int BatteryVoltage() override { return voltage; }

  std::vector<std::string> events;
  bool cache = false;
  int voltage = 0;
};

class SignalsTest : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    DorvikDebug::SetDisplayMask(0x3FF);
    ASSERT_TRUE(root_.ok());
    // With no new action sigaction only reads the current one. This has to come before
    // InstallSignalHandlers, or TearDown would put the player's handlers back instead of the
    // original ones.
    for (size_t i = 0; i < sizeof kHandled / sizeof kHandled[0]; ++i) sigaction(kHandled[i], nullptr, &saved_[i]);
    ResetSignalStateForTest();
    InstallSignalHandlers(true);
  }
  void TearDown() override {
    // The old actions return before the state is reset, so a late signal is not recorded into the
    // fresh state.
    for (size_t i = 0; i < sizeof kHandled / sizeof kHandled[0]; ++i) sigaction(kHandled[i], &saved_[i], nullptr);
    ResetSignalStateForTest();
    ClientObject::process().ResetForTest();
    ResetRunTimesForTest();
    LogCapture::TearDown();
  }

  TempDeviceRoot root_;
  RecordingServices services_;
  struct sigaction saved_[sizeof kHandled / sizeof kHandled[0]];
};

TEST_F(SignalsTest, HandlersOnlyRecordTheWorkWaitsForTheMainLoop) {
  ASSERT_TRUE(root_.WriteFile("/tmp/vorlaplayer.event", "<event type=\"A\"/>"));
  raise(SIGPIPE);
  raise(SIGUSR2);
  raise(SIGHUP);
  raise(SIGPIPE);
  raise(SIGALRM);
  EXPECT_EQ(Log(false), "") << "nothing logged from a handler";
  EXPECT_TRUE(root_.Exists("/tmp/vorlaplayer.event"));
  // The count rises on arrival: it is 2 before any report has been made.
  EXPECT_EQ(BrokenPipes(), 2);

  ProcessPendingSignals(&services_);
  // The first report says 1 although two SIGPIPEs had arrived, so each record carries its own
  // count. The services answer false for the cache, which brings the error line. raise() sends to
  // its own thread, hence the code SI_TKILL, a negative number printed as unsigned.
  EXPECT_EQ(Log(),
            "dorvikSignalHandler(13) SIGPIPE received, new count = 1\n"
            "dorvikSignalHandler(12) SIGUSR2 - dumping cache stats\n"
            "cache dumped\n"
            "Error - unable to get global cache manager - caching may be disabled\n"
            "dorvikSignalHandler(1) SIGHUP - got 17 byte event structure\n"
            "events: <event type=\"A\"/>\n"
            "dorvikSignalHandler(13) SIGPIPE received, new count = 2\n"
            "SIGALRM ignoring code " + std::to_string(static_cast<unsigned>(SI_TKILL)) + "\n");
  // Handling SIGHUP takes the event file away, so the same event is not read twice.
  EXPECT_FALSE(root_.Exists("/tmp/vorlaplayer.event"));
  ProcessPendingSignals(&services_);
  EXPECT_EQ(Log(), "") << "each signal's work is done once";
}

TEST_F(SignalsTest, AFirstTerminationRequestSetsTheQuitFlagAndIsReportedNextPass) {
  // A start ten seconds back gives the run-time report an elapsed time to print.
  SetRunStartTime(time(nullptr) - 10);
  EXPECT_EQ(TerminationGraceLeftMs(), -1) << "no request, no time running";
  raise(SIGTERM);
  // The script's time to finish runs from the arrival.
  const int left = TerminationGraceLeftMs();
  EXPECT_GT(left, 0);
  EXPECT_LE(left, kTerminationGraceMs);
  EXPECT_FALSE(TerminationGraceOver());
  EXPECT_TRUE(ClientObject::process().QuitRequested());
  EXPECT_FALSE(ClientObject::process().RestartRequested());
  EXPECT_EQ(TerminationRequests(), 1);
  struct sigaction now;
  // ProcessPendingSignals has not run yet, so the switch to SIG_IGN was made on arrival.
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN) << "a second SIGTERM is ignored";
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, &dorvikSignalHandler) << "a SIGINT would still end the player at once";
  EXPECT_EQ(Log(false), "");

  ProcessPendingSignals(&services_);
  const std::string log = Log();
  const size_t start = log.find("Start time: ");
  const size_t elapsed = log.find("Elapsed   : ");
  const size_t line = log.find("dorvikSignalHandler(15) SIGTERM - requested termination\n");
  ASSERT_NE(line, std::string::npos) << log;
  // find() gives npos, the largest value, for a missing text, so these two comparisons also fail
  // when either report line is absent.
  EXPECT_LT(start, elapsed);
  EXPECT_LT(elapsed, line) << "the report first, as the handler had it";
}

TEST_F(SignalsTest, PowerAndSoftEventsReachTheServices) {
  services_.voltage = 412;
  services_.cache = true;
  raise(SIGPWR);
  raise(SIGUSR2);
  raise(SIGHUP);  // no event file
  ProcessPendingSignals(&services_);
  ASSERT_EQ(services_.events.size(), 1u);
  // A voltage of 412 is reported as 4.1, that is 4.12 with one decimal. The SIGHUP adds no second
  // event because there is no file to read.
  EXPECT_EQ(services_.events[0], "<event type=\"PowerStatus\" value=\"battery\" comment=\"4.1\"/>");
  const std::string log = Log();
  EXPECT_EQ(log.find("unable to get global cache manager"), std::string::npos) << log;
  EXPECT_NE(log.find("dorvikSignalHandler(30) SIGPWR received\n"), std::string::npos);
  EXPECT_NE(log.find("ClientObject::ReadFileData(/tmp/vorlaplayer.event) failed open errno=2 (No such file or "
                     "directory)\ndorvikSignalHandler(1) SIGHUP (no event structure present) - use QDDebug flush to "
                     "flush cache\n"),
            std::string::npos)
      << log;

  // Without services: nothing to hand the events to, no cache.
  raise(SIGUSR2);
  // Null services are allowed and end in the same message as a cache dump that answers false.
  ProcessPendingSignals(nullptr);
  EXPECT_NE(Log().find("unable to get global cache manager"), std::string::npos);
}

TEST_F(SignalsTest, MoreSignalsThanTheQueueHoldsKeepTheNewest) {
  for (int i = 0; i < 70; ++i) raise(SIGPIPE);
  // Of 70 signals 64 are kept and the oldest 6 dropped, so the reports run from count 7 to 70. The
  // line end in the searches keeps "= 6" from matching "= 60".
  ProcessPendingSignals(&services_);
  const std::string log = Log();
  EXPECT_NE(log.find("dorvikSignalHandler() - 6 signals arrived faster than they were handled\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("new count = 6\n"), std::string::npos);
  EXPECT_NE(log.find("new count = 7\n"), std::string::npos);
  EXPECT_NE(log.find("new count = 70\n"), std::string::npos);
}

}  // namespace
