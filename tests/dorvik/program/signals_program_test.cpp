// The real signal handlers in a process of their own: the stand-in main
// loop installs them and does the recorded work each pass, as the player's
// main loop will. Immediate exits (a repeated termination request, faults)
// and their statuses are seen from outside.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "tests/dorvik/program/program_fixture.h"

namespace {

class SignalsProgram : public ProgramTest {
 protected:
  // Sends the signal and waits for the line on the instance's standard error.
  bool SendAndSee(ChildProgram* instance, int signal, const std::string& line) {
    // A signal that could not be sent makes the helper false at once, without the wait of up to 5
    // s.
    return instance->Signal(signal) && instance->WaitForOutput(line, 5000, true);
  }
};

// Occurrences may overlap, since the search resumes one character after each hit: "aa" in "aaa"
// counts 2. An empty part would count text.size() + 1.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(SignalsProgram, ASecondSigtermIsIgnoredAndShutdownCompletes) {
  ChildProgram instance;
  // 93784 s is 86400 + 7200 + 180 + 4, so the report must read 1d 2h 3m. The expected text stops
  // before the seconds, which leaves almost a minute for a slow run. The 300 ms linger keeps the
  // shutdown open long enough for the second signal to arrive in it.
  ASSERT_TRUE(StartInstance(&instance, {"--linger-ms", "300", "--started-ago", "93784"}));
  ASSERT_TRUE(SendAndSee(&instance, SIGTERM, "dorvikSignalHandler(15) SIGTERM - requested termination\n"));
  ASSERT_TRUE(instance.Signal(SIGTERM));  // during the shutdown
  ASSERT_TRUE(instance.Wait(5000));
  EXPECT_EQ(instance.status(), 0);
  const std::string err = instance.Err();
  EXPECT_EQ(Count(err, "requested termination"), 1u) << err;
  EXPECT_EQ(err.find("exiting immediately"), std::string::npos) << err;
  EXPECT_NE(err.find("stand-in: shutdown\n"), std::string::npos) << err;
  // The report comes before the termination line, as the handler had it.
  const size_t report = err.find("Start time: ");
  // A missing report fails here too: find() then gives npos, the largest size_t, which is not less
  // than any position.
  EXPECT_LT(report, err.find("requested termination"));
  EXPECT_NE(err.find("Elapsed   : 1d 2h 3m "), std::string::npos) << err;
  EXPECT_FALSE(root_.Exists("/var/run/dorvikvorlaplayer.pid"));
}

TEST_F(SignalsProgram, ASecondSigintEndsAtOnce) {
  ChildProgram instance;
  // 3725 s is 1h 2m 5s, and no day part is expected. The long linger holds the process in its
  // shutdown, so the second SIGINT, not a normal end, has to finish it.
  ASSERT_TRUE(StartInstance(&instance, {"--linger-ms", "5000", "--started-ago", "3725"}));
  ASSERT_TRUE(SendAndSee(&instance, SIGINT, "dorvikSignalHandler(2) SIGINT - requested termination\n"));
  ASSERT_TRUE(instance.Signal(SIGINT));
  ASSERT_TRUE(instance.Wait(5000));
  EXPECT_EQ(instance.status(), 255);
  const std::string err = instance.Err();
  // The position is kept because the report is searched for from here on; a report written
  // earlier, at the first request, would not satisfy the checks below.
  const size_t line = err.find("dorvikSignalHandler(2) SIGINT - got request 2, exiting immediately!\n");
  ASSERT_NE(line, std::string::npos) << err;
  // The run-time report follows it, written without the logger.
  EXPECT_NE(err.find("Start time: ", line), std::string::npos) << err;
  EXPECT_NE(err.find("Elapsed   : 1h 2m ", line), std::string::npos) << err;
  EXPECT_EQ(err.find("stand-in: shutdown"), std::string::npos) << err;
  EXPECT_TRUE(root_.Exists("/var/run/dorvikvorlaplayer.pid")) << "no shutdown ran";
}

TEST_F(SignalsProgram, SighupReadsTheSoftEventFileOnlyWhenItIsThePlayers) {
  ChildProgram instance;
  ASSERT_TRUE(StartInstance(&instance));
  // No file: the reader's open failure and the no-event line, nothing else.
  ASSERT_TRUE(SendAndSee(&instance, SIGHUP,
                         "dorvikSignalHandler(1) SIGHUP (no event structure present) - use QDDebug flush to flush "
                         "cache\n"));
  EXPECT_NE(instance.Err().find("ClientObject::ReadFileData(/tmp/vorlaplayer.event) failed open errno=2 "),
            std::string::npos)
      << instance.Err();

  // Files the player must not trust: left alone, not read.
  const std::string event = "<event type=\"Test\" value=\"1\"/>";
  ASSERT_TRUE(root_.WriteFile("/tmp/elsewhere", event));
  ASSERT_EQ(symlink(root_.Path("/tmp/elsewhere").c_str(), root_.Path("/tmp/vorlaplayer.event").c_str()), 0);
  // On Linux errno 40 is ELOOP, what an open that refuses to follow a symbolic link returns. The
  // link's target holds a valid event, so the link itself is what gets refused.
  ASSERT_TRUE(SendAndSee(&instance, SIGHUP, "failed open errno=40 "));
  // The link has to go first, so that the next case is a regular file under this name and differs
  // from the accepted one in its mode alone.
  ASSERT_EQ(unlink(root_.Path("/tmp/vorlaplayer.event").c_str()), 0);
  ASSERT_TRUE(root_.WriteFile("/tmp/vorlaplayer.event", event));
  ASSERT_EQ(chmod(root_.Path("/tmp/vorlaplayer.event").c_str(), 0666), 0);
  ASSERT_TRUE(SendAndSee(&instance, SIGHUP, "ClientObject::ReadFileData(/tmp/vorlaplayer.event) - refused"));
  EXPECT_TRUE(root_.Exists("/tmp/vorlaplayer.event"));
  EXPECT_EQ(instance.Err().find("soft events"), std::string::npos) << instance.Err();

  // The player's own file: read, deleted, processed.
  ASSERT_EQ(chmod(root_.Path("/tmp/vorlaplayer.event").c_str(), 0644), 0);
  // The event text is 30 bytes long, and both the handler's line and the processing line must give
  // that size.
  ASSERT_TRUE(SendAndSee(&instance, SIGHUP, "stand-in: soft events (" + std::to_string(event.size()) + "): " + event));
  const std::string err = instance.Err();
  EXPECT_LT(err.find("SIGHUP - got " + std::to_string(event.size()) + " byte event structure\n"),
            err.find("stand-in: soft events"));
  EXPECT_FALSE(root_.Exists("/tmp/vorlaplayer.event"));
}

TEST_F(SignalsProgram, TwoSigusr1RestoreTheOutput) {
  ChildProgram instance;
  ASSERT_TRUE(StartInstance(&instance));
  ASSERT_TRUE(SendAndSee(&instance, SIGUSR1, "dorvikSignalHandler(10) SIGUSR1 - toggling syslog ON\n"));
  // The first toggle is announced on standard error because the log still goes there. The second
  // one's "toggling syslog off" falls in the system log's period, so its "now off" line is the
  // first sign on standard error that the output is back.
  ASSERT_TRUE(SendAndSee(&instance, SIGUSR1, "logging to syslog is now off\n"));
  // SIGPIPE serves as a probe here: its line must appear on standard error and be absent from the
  // system log.
  ASSERT_TRUE(SendAndSee(&instance, SIGPIPE, "dorvikSignalHandler(13) SIGPIPE received, new count = 1\n"));
  // Between the two toggles the log went to the system log only.
  const std::string err = instance.Err();
  EXPECT_EQ(err.find("logging to syslog is now ON"), std::string::npos) << err;
  EXPECT_EQ(err.find("toggling syslog off"), std::string::npos) << err;
  const std::string syslog = ReadWholeFile(root_.root() + "/syslog.log");
  EXPECT_NE(syslog.find("logging to syslog is now ON\n"), std::string::npos) << syslog;
  EXPECT_NE(syslog.find("SIGUSR1 - toggling syslog off\n"), std::string::npos) << syslog;
  EXPECT_EQ(syslog.find("SIGPIPE"), std::string::npos) << "back to standard error only:\n" << syslog;
}

TEST_F(SignalsProgram, ControlSignalsLogTheirWork) {
  // The reading 412 must come out as 4.1 in the power event: divided by 100 and shown with one
  // decimal.
  ASSERT_TRUE(root_.WriteFile("/proc/dorvik/battery-voltage", "412\n"));
  ChildProgram instance;
  ASSERT_TRUE(StartInstance(&instance));
  EXPECT_TRUE(SendAndSee(&instance, SIGUSR2,
                         "Error - unable to get global cache manager - caching may be disabled\n"));
  EXPECT_NE(instance.Err().find("dorvikSignalHandler(12) SIGUSR2 - dumping cache stats\n"), std::string::npos);
  EXPECT_TRUE(SendAndSee(&instance, SIGPWR,
                         "<event type=\"PowerStatus\" value=\"battery\" comment=\"4.1\"/>"));
  EXPECT_NE(instance.Err().find("dorvikSignalHandler(30) SIGPWR received\n"), std::string::npos);
  EXPECT_TRUE(SendAndSee(&instance, SIGPIPE, "SIGPIPE received, new count = 1\n"));
  EXPECT_TRUE(SendAndSee(&instance, SIGPIPE, "SIGPIPE received, new count = 2\n"));
  EXPECT_TRUE(SendAndSee(&instance, SIGALRM, "SIGALRM ignoring code 0\n"));
  // The default action of each signal sent so far would end the process, so still running shows
  // that handlers took them.
  EXPECT_TRUE(instance.running());
  ASSERT_TRUE(SendAndSee(&instance, SIGTERM, "requested termination"));
  ASSERT_TRUE(instance.Wait(5000));
  EXPECT_EQ(instance.status(), 0);
}

TEST_F(SignalsProgram, FaultsEndTheProcessWithTheirStatus) {
  struct Case {
    int signal;
    int status;
    const char* lines[3];
  };
  // The signals come from kill(), not from a real fault, hence si_code 0 (SI_USER). SIGSEGV alone
  // ends with 254.
  const Case cases[] = {
      {SIGILL, 255, {"DorvikSigAction() got SIGILL, exiting immediately!\n", "siginfo.si_errno=0, si_code=0\n",
                     "offending address is 0x"}},
      {SIGFPE, 255, {"DorvikSigAction() got SIGFPE, exiting immediately!\n", "siginfo.si_errno=0, si_code=0\n",
                     "offending address is 0x"}},
      {SIGBUS, 255, {"DorvikSigAction() got SIGBUS, exiting immediately!\n", "si_code=0\n", "Start time: "}},
      {SIGSEGV, 254, {"DorvikSigAction() got SIGSEGV, exiting immediately!\n",
                      "siginfo.si_errno=0, si_code=0 (SEGV_ACCERR)\n", "R0 ("}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    // Each case needs a new process, as the signal ends it. Later starts must also cope with the
    // pid file the previous instance left behind.
    ChildProgram instance;
    ASSERT_TRUE(StartInstance(&instance));
    ASSERT_TRUE(instance.Signal(c.signal));
    ASSERT_TRUE(instance.Wait(5000));
    EXPECT_EQ(instance.status(), c.status);
    const std::string err = instance.Err();
    size_t at = 0;
    for (const char* line : c.lines) {
      const size_t found = err.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << " in order in\n" << err;
      // A line that is missing leaves the position where it was, so the remaining lines are still
      // checked.
      if (found != std::string::npos) at = found;
    }
    EXPECT_NE(err.find("Start time: "), std::string::npos) << err;
    EXPECT_TRUE(root_.Exists("/var/run/dorvikvorlaplayer.pid")) << "no shutdown ran";
  }
}

TEST_F(SignalsProgram, TheFaultDumpShowsThisMachinesRegisters) {
  ChildProgram instance;
  ASSERT_TRUE(StartInstance(&instance));
  ASSERT_TRUE(instance.Signal(SIGSEGV));
  ASSERT_TRUE(instance.Wait(5000));
  const std::string err = instance.Err();
#if defined(__x86_64__)
  // Entries 17 and 18 have no register name on this machine but must still be printed, with empty
  // brackets. Each text is searched for from the start, so their order is not checked.
  const char* const named[] = {"R0 (rax) = 0x", "R7 (rsp) = 0x", "R15 (r15) = 0x", "R16 (rip) = 0x", "R17 () = 0x",
                               "R18 () = 0x"};
  for (const char* line : named) EXPECT_NE(err.find(line), std::string::npos) << line << " in\n" << err;
#else
  EXPECT_NE(err.find("R0 ("), std::string::npos) << err;
#endif
  EXPECT_NE(err.find("offending address is 0x"), std::string::npos) << err;
  EXPECT_NE(err.find(", file handle "), std::string::npos) << err;
}

TEST_F(SignalsProgram, SigabrtWritesTwoLinesStraightToStandardError) {
  ChildProgram instance;
  ASSERT_TRUE(StartInstance(&instance, {"--started-ago", "100"}));
  ASSERT_TRUE(instance.Signal(SIGABRT));
  ASSERT_TRUE(instance.Wait(5000));
  EXPECT_EQ(instance.status(), 255);
  // Nothing follows the two lines: no report, no logger.
  const std::string err = instance.Err();
  const size_t at = err.find("DorvikSigAction()");
  // Must stop the test here: substr() with npos would throw.
  ASSERT_NE(at, std::string::npos) << err;
  // Comparing the whole rest of the output, not searching in it, is what catches anything written
  // after the second line.
  EXPECT_EQ(err.substr(at),
            "DorvikSigAction() - got SIGABRT, exiting immediately!\n"
            "terminating immediately via _exit()\n");
}

}  // namespace
