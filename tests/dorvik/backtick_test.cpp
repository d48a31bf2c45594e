// Shell commands through real child processes: what they print, how slow
// ones are reported, dropped or end the player, and that a dropped command's
// whole process group goes. The slow cases take 2 to 3 s each and are
// separate tests, so that they run side by side.
#include "dorvik/process/backtick.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "dorvik/instance/client_object.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/si_time.h"
#include "tests/dorvik/log_capture.h"
#include "tests/support/fake_tools.h"
#include "tests/support/temp_device_root.h"
#include "tests/support/test_clock.h"

namespace {

class Backtick : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    ASSERT_TRUE(root_.ok());
    DorvikDebug::SetDisplayMask(0x3FF);
    SetBacktickDebug(0);
    SetBacktickLongTimeout(kBacktickDefaultLongTimeout);
    SetBacktickLongTimeoutAction(kBacktickContinue);
    ClientObject::process().ResetForTest();
    ResetRawTimeSource();  // no timer device in the root: the system clock
    SI_GetRawTime();
    Log();
  }
  void TearDown() override {
    SetBacktickDebug(0);
    SetBacktickLongTimeout(kBacktickDefaultLongTimeout);
    SetBacktickLongTimeoutAction(kBacktickContinue);
    ClientObject::process().ResetForTest();
    ResetRawTimeSource();
    LogCapture::TearDown();
  }

  // Runs the command, returns its output and frees the block.
  static std::string Output(const char* command) {
    char* out = backtick(command);
    if (!out) return "<null>";
    std::string text = out;
    DV_FREE(out);
    return text;
  }
  static std::string OutputOf(const char* const* argv) {
    char* out = backtick_argv(argv);
    if (!out) return "<null>";
    std::string text = out;
    DV_FREE(out);
    return text;
  }
  static double Seconds() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec + tv.tv_usec / 1e6;
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // The seconds of the "final timeout" line, or -1.
  static double FinalTimeout(const std::string& log, const char* how) {
    const std::string mark = std::string("!!! Backtick ") + how + " with final timeout ";
    size_t at = log.find(mark);
    return at == std::string::npos ? -1 : strtod(log.c_str() + at + mark.size(), nullptr);
  }

  TempDeviceRoot root_;
};

TEST_F(Backtick, ReturnsWhatTheCommandPrints) {
  struct Case {
    const char* command;
    std::string want;
  };
  const Case cases[] = {
      {"printf '42\\n'", "42\n"},
      {"true", ""},
      {"echo hello; echo world", "hello\nworld\n"},
      {"no_such_command_anywhere 2>/dev/null", ""},
      {"cat", ""},  // its input is /dev/null, not the player's
      {"head -c 5000 /dev/zero | tr '\\000' a", std::string(5000, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(Output(c.command), c.want);
    const std::string log = Log();
    EXPECT_EQ(log.rfind(std::string("backtick('") + c.command + "')\n", 0), 0u) << log;
    EXPECT_EQ(log.find("TIMEOUT"), std::string::npos);
  }
  EXPECT_EQ(Output("printf '42\\n'").size(), 3u);
}

TEST_F(Backtick, DebugLevelsLogResultAndReads) {
  TestClock clock(root_, 1000);  // the duration shows as 0.000s
  SI_GetRawTime();
  Log();
  SetBacktickDebug(1);
  char* out = backtick("printf '42\\n'");
  ASSERT_NE(out, nullptr);
  // The command's output is outside text: its line break shows escaped.
  EXPECT_EQ(Log(), "backtick('printf '42\\n'')\nResult 0x" + Hex(out) + " (len=4) '42\\n' time 0.000s\n");
  DV_FREE(out);
  out = backtick("true");
  EXPECT_EQ(Log(), "backtick('true')\nResult 0x" + Hex(out) + " (len=0) '' time 0.000s\n");
  DV_FREE(out);
  SetBacktickDebug(2);
  out = backtick("printf ab");
  EXPECT_EQ(Log(), "backtick('printf ab')\ngot 2 bytes\ndata ab\ngot 0 bytes\nResult 0x" + Hex(out) +
                       " (len=3) 'ab' time 0.000s\n");
  DV_FREE(out);
}

TEST_F(Backtick, ArgumentsPassWithoutAShell) {
  FakeTools tools(root_.Path("/usr/dorvik/scripts"));
  ASSERT_TRUE(tools.Add("fake_tool", "done\n"));
  const char* argv[] = {"fake_tool", "a;b", "$HOME", "x y", "`id`", nullptr};
  EXPECT_EQ(OutputOf(argv), "done\n");
  ASSERT_EQ(tools.Calls("fake_tool").size(), 1u);
  EXPECT_EQ(tools.Calls("fake_tool")[0], (std::vector<std::string>{"a;b", "$HOME", "x y", "`id`"}));
  EXPECT_EQ(Log(), "backtick('fake_tool a;b $HOME x y `id`') (no shell)\n");

  const char* missing[] = {"no_such_tool_anywhere", "x", nullptr};
  EXPECT_EQ(OutputOf(missing), "");
  EXPECT_NE(Log().find("backtick ERROR: popen(\"no_such_tool_anywhere x\",\"r\") FAILED, errno = 2\n"),
            std::string::npos);
}

TEST_F(Backtick, OutputBeyondTheLimitDropsTheCommand) {
  const double start = Seconds();
  const std::string out = Output("yes");
  EXPECT_LT(Seconds() - start, 5.0);
  EXPECT_GT(out.size(), static_cast<size_t>(kBacktickMaxOutput) - kBacktickReadPiece);
  EXPECT_LE(out.size(), static_cast<size_t>(kBacktickMaxOutput));
  EXPECT_EQ(out.compare(0, 4, "y\ny\n"), 0);
  EXPECT_NE(Log().find("backtick - output of 'yes' exceeds "), std::string::npos);
  EXPECT_FALSE(ClientObject::process().QuitRequested());
}

TEST_F(Backtick, QuitRequestEndsTheCommandAtOnce) {
  ClientObject::RequestExit(false);
  const double start = Seconds();
  EXPECT_EQ(Output("sleep 20"), "");
  EXPECT_LT(Seconds() - start, 1.5);  // dropped, and its end not waited for long
  EXPECT_TRUE(ClientObject::process().QuitRequested());
  EXPECT_FALSE(ClientObject::process().RestartRequested());
}

TEST_F(Backtick, SlowCommandWarnsOnceAndCompletes) {
  SetBacktickLongTimeout(1);  // with action 0: one complaint, and it waits on
  const double start = Seconds();
  EXPECT_EQ(Output("sleep 3; echo done"), "done\n");
  EXPECT_GE(Seconds() - start, 2.9);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "backtick TIMEOUT: 2 seconds exceeded on sleep 3; echo done\n"), 1u) << log;
  EXPECT_EQ(Count(log, "backtick TIMEOUT: 1 seconds exceeded on sleep 3; echo done, still waiting!\n"), 1u) << log;
  // The long time-out is looked at only once the 2 s have passed.
  EXPECT_LT(log.find("2 seconds exceeded"), log.find("1 seconds exceeded"));
  const double late = FinalTimeout(log, "completed");
  EXPECT_GE(late, 2.5) << log;
  EXPECT_LT(late, 3.6) << log;
  EXPECT_FALSE(ClientObject::process().QuitRequested());
}

TEST_F(Backtick, AbortDropsASilentCommandAndItsWholeGroup) {
  // Orphans of the dropped group come to this process, which can then see
  // that they ended (and reap them).
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  SetBacktickLongTimeout(1);
  SetBacktickLongTimeoutAction(kBacktickAbort);
  const std::string pid_file = root_.Path("/group.pid");
  const std::string command = "echo $$ > " + pid_file + "; echo early; (sleep 30; echo never) & sleep 30";
  const double start = Seconds();
  EXPECT_EQ(Output(command.c_str()), "early\n");  // what came before the drop
  const double took = Seconds() - start;
  EXPECT_GE(took, 1.9);  // acts once the 2 s have passed
  EXPECT_LT(took, 4.0);
  const std::string log = Log();
  EXPECT_NE(log.find("backtick TIMEOUT: 1 seconds exceeded on " + command + ", aborting!\n"), std::string::npos)
      << log;
  EXPECT_GE(FinalTimeout(log, "aborted"), 2.0) << log;
  EXPECT_FALSE(ClientObject::process().QuitRequested());

  const pid_t group = static_cast<pid_t>(atoi(root_.ReadFile("/group.pid").c_str()));
  ASSERT_GT(group, 1);
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    int status;
    while (waitpid(-group, &status, WNOHANG) > 0) {
    }
    gone = kill(-group, 0) != 0 && errno == ESRCH;
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone) << "process group " << group << " still has members";
}

TEST_F(Backtick, ExitActionEndsThePlayer) {
  SetBacktickLongTimeout(1);
  SetBacktickLongTimeoutAction(kBacktickExit);
  const double start = Seconds();
  EXPECT_EQ(Output("sleep 30"), "");
  EXPECT_LT(Seconds() - start, 4.0);
  const std::string log = Log();
  EXPECT_NE(log.find("backtick TIMEOUT: 1 seconds exceeded on sleep 30, exiting vorlaplayer!!!\n"), std::string::npos)
      << log;
  EXPECT_GE(FinalTimeout(log, "aborted"), 2.0) << log;
  EXPECT_TRUE(ClientObject::process().QuitRequested());
  EXPECT_FALSE(ClientObject::process().RestartRequested());
}

TEST_F(Backtick, ChildrenInheritNoDescriptorOfThePort) {
  TestClock clock(root_);
  EXPECT_EQ(SI_GetRawTime(), clock.now());  // the timer device is open
  DorvikDebug::SetLogFileName((root_.root() + "/player.log").c_str(), true);
  DorvikDebug::Print("opened\n");
  const std::string listing = Output("ls -l /proc/$$/fd");
  DorvikDebug::SetLogFile(file_);
  ASSERT_NE(listing.find(" 0 -> /dev/null"), std::string::npos) << listing;
  ASSERT_NE(listing.find(" 1 -> pipe:"), std::string::npos) << listing;
  // Nothing under the root (timer, log), and no pipe but its own output.
  EXPECT_EQ(listing.find(root_.root()), std::string::npos) << listing;
  for (size_t at = listing.find("-> pipe:"); at != std::string::npos; at = listing.find("-> pipe:", at + 1)) {
    size_t line = listing.rfind('\n', at);
    const std::string before = listing.substr(line == std::string::npos ? 0 : line + 1, at - line);
    EXPECT_TRUE(before.find(" 1 ") != std::string::npos || before.find(" 2 ") != std::string::npos) << before;
  }
}

TEST_F(Backtick, SetCloseOnExecSetsAndClears) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0);
  SetCloseOnExec(fds[0], true);
  EXPECT_EQ(fcntl(fds[0], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  SetCloseOnExec(fds[0], false);
  EXPECT_EQ(fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0);
  close(fds[0]);
  close(fds[1]);
  SetCloseOnExec(fds[0], true);  // closed: nothing happens, nothing reported
  EXPECT_EQ(Log(), "");
}

}  // namespace
