// The media-daemon link against a fake zorbeqd under a private device root:
// command lines and serials, starting the daemon and spacing the starts,
// responses matched by serial, and the restart sequence of an unanswered
// command or ping, with the test's clock driving every deadline.
#include "dorvik/device/zorbeq_object.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dorvik/instance/client_object.h"
#include "dorvik/process/host_options.h"
#include "tests/dorvik/device/device_fixture.h"
#include "tests/dorvik/device/zorbeq_fixture.h"
#include "tests/dorvik/log_capture.h"

namespace {

using Strings = std::vector<std::string>;

class ZorbeqLink : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    DorvikDebug::SetDisplayMask(0x3FF);
    ASSERT_TRUE(root_.ok());
    setup_.reset(new ZorbeqDaemonSetup(root_));
    clock_ = &setup_->clock;
    tools_ = &setup_->tools;
    daemon_ = &setup_->daemon;
    ASSERT_TRUE(tools_->Add("killall"));
    ASSERT_TRUE(daemon_->ok());
    ClientObject::SetHostOptions(&options_);
  }
  void TearDown() override {
    ClientObject::SetHostOptions(nullptr);
    setup_.reset();
    LogCapture::TearDown();
  }

  // The link up to a daemon started by the test, the greeting commands
  // answered and their checks run.
  pid_t Linked() {
    const pid_t pid = setup_->Linked();
    ZorbeqObject::Pump();
    EXPECT_EQ(ZorbeqObject::PendingActions(), 0);
    return pid;
  }

  void PumpAfter(uint32_t ms) {
    clock_->Advance(ms);
    ZorbeqObject::Pump();
  }

  std::string MachineChanges() const { return root_.ReadFile("/tmp/machine_changes.log"); }

  TempDeviceRoot root_;
  HostOptions options_;
  std::unique_ptr<ZorbeqDaemonSetup> setup_;
  TestClock* clock_ = nullptr;
  FakeTools* tools_ = nullptr;
  FakeZorbeqd* daemon_ = nullptr;
};

TEST_F(ZorbeqLink, CommandsGoOutAsNumberedLines) {
  const pid_t pid = Linked();
  EXPECT_EQ(daemon_->Commands(),
            (Strings{"[1000] vorlaplayer startup", "[1001] option songloop 1"}));
  EXPECT_NE(Log().find("ZorbeqObject::GlobalInit() - media player active pid " +
                       std::to_string(pid) + "\n"),
            std::string::npos);

  // The song loop already sent is not sent again; a playlist of nothing
  // sends nothing.
  EXPECT_EQ(ZorbeqObject::SetSongLoop(1), 1);
  const char* none[] = {"u"};
  EXPECT_EQ(ZorbeqObject::Playlist(0, none, nullptr), -1);
  EXPECT_EQ(ZorbeqObject::NextSerial(), 1002);

  struct Case {
    std::function<int()> send;
    int result;
    Strings lines;
  };
  const char* urls[] = {"http://h/one.mp3", "http://h/two.mp3"};
  const char* types[] = {"mp3", nullptr};
  const Case cases[] = {
      {[] { return ZorbeqObject::Play("http://h/a.mp3", nullptr); },
       1,
       {"[1002] play * http://h/a.mp3"}},
      {[] { return ZorbeqObject::Play(nullptr, nullptr); }, 1, {"[1003] play"}},
      {[&] { return ZorbeqObject::Playlist(2, urls, types); },
       1,
       {"[1004] playlist 2", "mp3 http://h/one.mp3", "* http://h/two.mp3"}},
      {[] { return ZorbeqObject::PlayNow("u1", "aac"); }, 1, {"[1005] playnow aac u1"}},
      {[] { return ZorbeqObject::PlayNext("u2", nullptr); }, 1, {"[1006] playnext * u2"}},
      {[] { return ZorbeqObject::Prev(); }, 1, {"[1007] prev"}},
      {[] { return ZorbeqObject::Next(); }, 1, {"[1008] next"}},
      {[] { return ZorbeqObject::ResetPlaylist(); }, 1, {"[1009] resetplaylist"}},
      {[] { return ZorbeqObject::Stop(); }, 1, {"[1010] stop"}},
      {[] { return ZorbeqObject::Pause(); }, 1, {"[1011] pause"}},
      {[] { return ZorbeqObject::Resume(); }, 1, {"[1012] resume"}},
      {[] { return ZorbeqObject::SetSongLoop(0); }, 1, {"[1013] option songloop 0"}},
      {[] { return ZorbeqObject::GenericRequest("volume 7"); }, 1014, {"[1014] volume 7"}},
      // A line break would forge lines: nothing goes out, no serial is used.
      {[] { return ZorbeqObject::Play("u\n[77] stop", nullptr); }, -1, {}},
      {[] { return ZorbeqObject::GenericRequest("stop\r"); }, -1, {}},
      {[&] {
         const char* bad[] = {"ok", "x\ny"};
         return ZorbeqObject::Playlist(2, bad, nullptr);
       },
       -1,
       {}},
  };
  size_t seen = daemon_->Commands().size();
  for (const Case& c : cases) {
    const int serial_before = ZorbeqObject::NextSerial();
    EXPECT_EQ(c.send(), c.result) << ::testing::PrintToString(c.lines);
    if (c.lines.empty()) {
      EXPECT_EQ(ZorbeqObject::NextSerial(), serial_before);
      continue;
    }
    ASSERT_TRUE(daemon_->WaitForCommands(seen + c.lines.size()));
    const Strings all = daemon_->Commands();
    EXPECT_EQ(Strings(all.begin() + static_cast<long>(seen), all.end()), c.lines);
    seen = all.size();
  }
  const std::string log = Log();
  EXPECT_EQ(Count(log, "ZorbeqObject::Dispatch() REFUSED - line break in command text"), 2) << log;
  EXPECT_NE(log.find("ZorbeqObject::Playlist() REFUSED - line break in entry 1"),
            std::string::npos);
  EXPECT_NE(
      log.find("ZorbeqObject::GenericRequest(volume 7) Dispatch() returned request serial 1014\n"),
      std::string::npos);
  // The refused text's CR shows escaped.
  EXPECT_NE(log.find("ZorbeqObject::GenericRequest(stop\\r) dispatch failed\n"), std::string::npos);
  ZorbeqObject::Pump();  // every answer was an "OK" with its serial; no checks wait
  EXPECT_EQ(ZorbeqObject::PendingActions(), 0);

  // Quit closes both pipes and takes the link down; the daemon ends.
  EXPECT_EQ(ZorbeqObject::Quit(), 1);
  EXPECT_FALSE(ZorbeqObject::IsActive());
  const std::string quit = Log();
  EXPECT_NE(quit.find("ZorbeqObject::ClosePipes() - cmd pipe closed\n"
                      "ZorbeqObject::ClosePipes() - response pipe closed\n"
                      "ZorbeqObject::ClosePipes() - all closed\n"),
            std::string::npos)
      << quit;
  EXPECT_TRUE(daemon_->WaitForEnd(pid));
  EXPECT_EQ(daemon_->Commands().back(), "[1015] quit");
  // Down, without ZorbeqStart: commands fail and nothing is launched.
  EXPECT_EQ(ZorbeqObject::Play("u", nullptr), -1);
  EXPECT_EQ(ZorbeqObject::GenericRequest("x"), -1);
  EXPECT_EQ(Log().find("attempting to start"), std::string::npos);
  EXPECT_EQ(ZorbeqObject::PendingActions(), 0);
}

TEST_F(ZorbeqLink, ActivityLogMirrorsBothDirections) {
  EXPECT_EQ(ZorbeqObject::SetLogFile("/missing/folder/zorbeq.log"), -1);
  EXPECT_NE(Log().find("SetLogFile(/missing/folder/zorbeq.log) failed to open log, errno=2"),
            std::string::npos);
  ASSERT_EQ(ZorbeqObject::SetLogFile("/tmp/zorbeq.log"), 0);
  Linked();
  EXPECT_EQ(root_.ReadFile("/tmp/zorbeq.log"),
            ">[1000] vorlaplayer startup\n>[1001] option songloop 1\n"
            "<OK 1000 vorlaplayer startup\n<OK 1001 option songloop 1\n");
  EXPECT_EQ(ZorbeqObject::SetLogFile(nullptr), 0);
  EXPECT_NE(Log().find("SetLogFile((null)) closing existing log\n"), std::string::npos);
  ZorbeqObject::Play(nullptr, nullptr);
  EXPECT_EQ(Count(root_.ReadFile("/tmp/zorbeq.log"), "\n"), 4) << "closed: nothing more";
}

TEST_F(ZorbeqLink, LinkStaysDownWithoutADaemonOrWhenTurnedOff) {
  ZorbeqObject::GlobalInit(1);
  EXPECT_FALSE(ZorbeqObject::IsActive());
  EXPECT_NE(Log().find("ZorbeqObject::GlobalInit() - zorbeq is not running\n"), std::string::npos);
  // Turned off: the pid file is not even looked at.
  const pid_t pid = daemon_->Launch();
  ASSERT_GT(pid, 0);
  options_.zorbeqPipe = 0;
  ZorbeqObject::GlobalInit(1);
  EXPECT_FALSE(ZorbeqObject::IsActive());
  EXPECT_EQ(Log(), "");
  EXPECT_TRUE(daemon_->Commands().empty());
  // A pid file naming a live process whose pipes are not FIFOs: refused.
  options_.zorbeqPipe = 1;
  ASSERT_TRUE(daemon_->Kill(pid));
  ASSERT_TRUE(root_.WriteFile("/var/run/zorbeq.pid", std::to_string(getpid()) + "\n"));
  ASSERT_EQ(unlink(root_.Path("/tmp/.zorbeq-cmdin").c_str()), 0);
  ASSERT_TRUE(root_.WriteFile("/tmp/.zorbeq-cmdin", ""));
  ZorbeqObject::GlobalInit(1);
  EXPECT_FALSE(ZorbeqObject::IsActive());
  EXPECT_NE(
      Log().find("ZorbeqObject::OpenPipes() - failed to open /tmp/.zorbeq-cmdin: Invalid argument"),
      std::string::npos);
  EXPECT_EQ(root_.ReadFile("/tmp/.zorbeq-cmdin"), "");
}

TEST_F(ZorbeqLink, CommandsWhileDownStartTheDaemonAtMostOnceAnInterval) {
  options_.zorbeqStart = 1;
  EXPECT_EQ(ZorbeqObject::Play("a", nullptr), -1);
  EXPECT_NE(daemon_->WaitForStarts(1), -1);
  clock_->Advance(5000);
  EXPECT_EQ(ZorbeqObject::Play("b", nullptr), -1);
  clock_->Advance(11000);
  EXPECT_EQ(ZorbeqObject::Play("c", nullptr), -1);
  EXPECT_NE(daemon_->WaitForStarts(2), -1);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "ZorbeqObject::StartZorbeq() - attempting to start zorbeqd\n"), 2) << log;
  EXPECT_NE(
      log.find("ZorbeqObject::Dispatch(play * a) FAILED - starting (100s since last attempt)\n"),
      std::string::npos);
  EXPECT_NE(
      log.find(
          "ZorbeqObject::Dispatch(play * b) IGNORED - zorbeqd is in the process of starting up\n"),
      std::string::npos);
  EXPECT_NE(
      log.find("ZorbeqObject::Dispatch(play * c) FAILED - starting (16s since last attempt)\n"),
      std::string::npos);
  EXPECT_EQ(daemon_->WaitForStarts(3, 200), -1) << "the ignored command launched nothing";
  EXPECT_EQ(ZorbeqObject::PendingActions(), 2) << "one look for each launch";
  EXPECT_TRUE(daemon_->Commands().empty()) << "commands are never kept for later";
}

TEST_F(ZorbeqLink, TheLookAfterALaunchBringsTheLinkUp) {
  options_.zorbeqStart = 1;
  EXPECT_EQ(ZorbeqObject::Play("a", nullptr), -1);
  ASSERT_NE(daemon_->WaitForStarts(1), -1);
  PumpAfter(749);
  EXPECT_FALSE(ZorbeqObject::IsActive());
  PumpAfter(1);
  EXPECT_TRUE(ZorbeqObject::IsActive());
  EXPECT_NE(Log().find("ZorbeqDeferredAction::Execute(gpid) - retrying 0 commands, 0 converted\n"),
            std::string::npos);
  EXPECT_EQ(ZorbeqObject::Play("b", nullptr), 1);
  ASSERT_TRUE(daemon_->WaitForCommands(1));
  EXPECT_EQ(daemon_->Commands(), Strings{"[1000] play * b"}) << "failed commands took no serial";

  // A look that finds no daemon leaves the link down.
  ZorbeqObject::Quit();
  ASSERT_TRUE(daemon_->WaitForEnd(daemon_->Starts().back()));
  ASSERT_EQ(unlink(root_.Path("/var/run/zorbeq.pid").c_str()), 0);
  ASSERT_TRUE(tools_->Add("zorbeqd"));  // launches, but no daemon comes up
  ZorbeqObject::StartZorbeq();
  PumpAfter(750);
  EXPECT_FALSE(ZorbeqObject::IsActive());
  EXPECT_NE(Log().find("ZorbeqObject::StartZorbeq() (deferred) - zorbeqd is not running\n"),
            std::string::npos);
}

TEST_F(ZorbeqLink, AnsweredChecksRunAtOnceAndOrphansAreDropped) {
  options_.zorbeqCmdResponseTimeout = 1000;
  const pid_t pid = daemon_->Launch();
  ASSERT_GT(pid, 0);
  ZorbeqObject::GlobalInit(1);
  ASSERT_TRUE(daemon_->WaitForCommands(2));
  EXPECT_EQ(ZorbeqObject::PendingActions(), 2);
  // Both answers arrive in one read, long before the deadline; both checks
  // run in that pump.
  ZorbeqObject::Pump();
  std::string log = Log();
  EXPECT_NE(log.find("got response OK 1000 vorlaplayer startup\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ZorbeqDeferredAction::Execute(chkr) - got response 1000\n"),
            std::string::npos);
  EXPECT_NE(log.find("ZorbeqDeferredAction::Execute(chkr) - got response 1001\n"),
            std::string::npos);
  EXPECT_NE(log.find("got 2 responses, executed 2 deferred actions\n"), std::string::npos);
  EXPECT_EQ(ZorbeqObject::PendingActions(), 0);

  // A line answering nothing is logged and freed in its pump; a partial
  // line is dropped with its read.
  const int fd = open(root_.Path("/tmp/.zorbeq-cmdout").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string stray = "OK 4242 stray\nOK 4243 half";
  ASSERT_EQ(write(fd, stray.data(), stray.size()), static_cast<ssize_t>(stray.size()));
  close(fd);
  ZorbeqObject::Pump();
  log = Log();
  EXPECT_NE(log.find("got response OK 4242 stray\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ZorbeqObject::Pump() deleting orphaned response 4242\n"), std::string::npos);
  EXPECT_EQ(log.find("4243"), std::string::npos);
  EXPECT_NE(log.find("got 1 responses, executed 0 deferred actions\n"), std::string::npos);

  // With no time-out set nothing ever waits.
  options_.zorbeqCmdResponseTimeout = 0;
  daemon_->SetSilent(true);
  ZorbeqObject::Play("x", nullptr);
  EXPECT_EQ(ZorbeqObject::PendingActions(), 0);
  PumpAfter(60000);
  EXPECT_TRUE(ZorbeqObject::IsActive());
}

// The whole restart sequence: an unanswered play command's check, then a
// second command whose check is still waiting when the daemon is back.
TEST_F(ZorbeqLink, AnUnansweredCommandRestartsTheDaemonAndIsSentAgain) {
  options_.zorbeqStart = 1;
  options_.zorbeqCmdResponseTimeout = 3000;
  daemon_->SetStubborn(true);  // survives SIGTERM, so the kill steps show
  const pid_t stubborn = Linked();
  daemon_->SetStubborn(false);
  daemon_->SetSilent(true);
  Log();

  EXPECT_EQ(ZorbeqObject::Play("http://h/a.mp3", nullptr), 1);  // 1002, due in 3 s
  PumpAfter(2000);
  EXPECT_EQ(ZorbeqObject::Next(), 1);  // 1003, due 3 s later
  ASSERT_TRUE(daemon_->WaitForCommands(4));
  PumpAfter(999);
  EXPECT_TRUE(ZorbeqObject::IsActive());

  // The play check falls due: SIGTERM, pipes closed, link down, play held.
  PumpAfter(1);
  EXPECT_FALSE(ZorbeqObject::IsActive());
  std::string log = Log();
  EXPECT_NE(log.find("ZorbeqDeferredAction::Execute(chkr) - no response, attempting restart\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("ZorbeqDeferredAction::Execute(chkr) - sending SIGTERM to pid " +
                     std::to_string(stubborn)),
            std::string::npos);
  EXPECT_NE(log.find("ZorbeqObject::ClosePipes() - all closed\n"), std::string::npos);
  EXPECT_TRUE(daemon_->WaitForTerms(1));

  // 500 ms: two more SIGTERMs and killall, written down under the root.
  PumpAfter(499);
  EXPECT_EQ(daemon_->Terms(), 1);
  PumpAfter(1);
  // Two SIGTERMs sent back to back may reach the daemon as one pending
  // signal: at least one more arrives, and the log shows the step.
  EXPECT_TRUE(daemon_->WaitForTerms(2));
  EXPECT_NE(Log().find("ZorbeqDeferredAction::Execute(kil2) - sending SIGTERM to pid " +
                       std::to_string(stubborn)),
            std::string::npos);
  EXPECT_EQ(MachineChanges(), "killall zorbeqd\n");
  EXPECT_TRUE(tools_->Calls("killall").empty()) << "no process killed by name from a test";
  ASSERT_TRUE(daemon_->Kill(stubborn));  // what killall would have done

  // 250 ms: the launch; 750 ms later the look that brings the link up and
  // sends the held play and the waiting next again, with new serials.
  daemon_->SetSilent(false);
  PumpAfter(249);
  EXPECT_EQ(daemon_->Starts().size(), 1u);
  PumpAfter(1);
  const pid_t fresh = daemon_->WaitForStarts(2);
  ASSERT_GT(fresh, 0);
  PumpAfter(749);
  EXPECT_FALSE(ZorbeqObject::IsActive());
  PumpAfter(1);
  EXPECT_TRUE(ZorbeqObject::IsActive());
  log = Log();
  EXPECT_NE(log.find("ZorbeqDeferredAction::Execute(gpid) - retrying 1 commands, 1 converted\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("reissued play * http://h/a.mp3, result=OK serial="), std::string::npos);
  EXPECT_NE(log.find("reissued next, result=OK serial="), std::string::npos);
  ASSERT_TRUE(daemon_->WaitForCommands(6));
  const Strings all = daemon_->Commands();
  Strings resent(all.begin() + 4, all.end());
  std::sort(resent.begin(), resent.end());
  EXPECT_EQ(resent, (Strings{"[1004] play * http://h/a.mp3", "[1005] next"}))
      << ::testing::PrintToString(all);
  EXPECT_EQ(ZorbeqObject::PendingActions(), 0) << "no new check watches them";
  PumpAfter(60000);
  EXPECT_EQ(daemon_->Commands().size(), 6u) << "sent once each";
}

TEST_F(ZorbeqLink, RestartsAreSpacedByTheMinimumInterval) {
  options_.zorbeqStart = 1;
  options_.zorbeqCmdResponseTimeout = 1000;
  options_.zorbeqRestartMinimumInterval = 15;
  Linked();
  daemon_->SetSilent(true);
  EXPECT_EQ(ZorbeqObject::Play("one", nullptr), 1);
  PumpAfter(1000);  // restart 1: the daemon dies of its SIGTERM
  EXPECT_FALSE(ZorbeqObject::IsActive());
  ASSERT_TRUE(daemon_->WaitForEnd(daemon_->Starts().back()));
  PumpAfter(500);
  PumpAfter(250);
  ASSERT_GT(daemon_->WaitForStarts(2), 0);
  PumpAfter(750);
  ASSERT_TRUE(ZorbeqObject::IsActive());
  // The second unanswered command, 3 s after the first: its check only
  // holds it, the restart is refused.
  PumpAfter(500);
  EXPECT_EQ(ZorbeqObject::Play("two", nullptr), 1);
  PumpAfter(1000);
  EXPECT_TRUE(ZorbeqObject::IsActive());
  const std::string log = Log();
  EXPECT_EQ(Count(log, "no response, attempting restart"), 1) << log;
  EXPECT_NE(
      log.find(
          "ZorbeqObject::OKToRestart() rejected restart request, only 3 seconds elapsed since last "
          "attempt (ZorbeqRestartMinimumInterval=15s)\n"),
      std::string::npos);
  ASSERT_EQ(ZorbeqObject::PendingActions(), 1);
  EXPECT_STREQ(ZorbeqObject::Actions()->code, "reih");
  EXPECT_STREQ(ZorbeqObject::Actions()->command, "play * two");
  PumpAfter(60000);
  EXPECT_EQ(ZorbeqObject::PendingActions(), 1) << "a held command waits for a restart";
}

TEST_F(ZorbeqLink, AQuietDaemonIsPingedAndRestartedWhenThePingGoesUnanswered) {
  options_.zorbeqStart = 1;
  options_.zorbeqPingInterval = 10;
  options_.zorbeqPingResponseTimeout = 2500;
  const pid_t pid = Linked();
  PumpAfter(10000);
  EXPECT_EQ(Log().find("pinging"), std::string::npos);
  PumpAfter(1);
  EXPECT_NE(Log().find("10 seconds elapsed, pinging zorbeqd\n"), std::string::npos);
  ASSERT_TRUE(daemon_->WaitForCommands(3));
  EXPECT_EQ(daemon_->Commands().back(), "[1002] ping");
  ZorbeqObject::Pump();  // answered: nothing more
  EXPECT_EQ(ZorbeqObject::PendingActions(), 0);

  daemon_->SetSilent(true);
  PumpAfter(10001);
  ASSERT_TRUE(daemon_->WaitForCommands(4));
  PumpAfter(2500);
  EXPECT_FALSE(ZorbeqObject::IsActive());
  EXPECT_NE(Log().find("ZorbeqDeferredAction::Execute(pngr) - no response, attempting restart\n"),
            std::string::npos);
  EXPECT_TRUE(daemon_->WaitForEnd(pid)) << "SIGTERM";
}

// While the link is down a ping cannot go out; it starts the daemon and is
// tried again only an interval later, not on every pass.
TEST_F(ZorbeqLink, PingsWhileDownAreSpacedByTheInterval) {
  options_.zorbeqStart = 1;
  options_.zorbeqPingInterval = 10;
  ZorbeqObject::Pump();
  for (int i = 0; i < 5; ++i) PumpAfter(100);
  std::string log = Log();
  EXPECT_EQ(Count(log, "pinging zorbeqd"), 1) << log;
  EXPECT_NE(log.find("ZorbeqObject::Dispatch(ping) FAILED - starting"), std::string::npos);
  EXPECT_EQ(log.find("IGNORED"), std::string::npos);
  EXPECT_GT(daemon_->WaitForStarts(1), 0);
  PumpAfter(10000);  // the look for the daemon runs: no ping in that pass
  EXPECT_TRUE(ZorbeqObject::IsActive());
  ZorbeqObject::Pump();
  EXPECT_EQ(Count(Log(), "pinging zorbeqd"), 1) << "once more an interval later";
  ASSERT_TRUE(daemon_->WaitForCommands(1));
  EXPECT_EQ(daemon_->Commands(), Strings{"[1000] ping"});
}

// A pid file naming any other live process: no restart step and no plain
// stop signal reaches it.
TEST_F(ZorbeqLink, SignalsGoOnlyToAProcessNamedZorbeqd) {
  options_.zorbeqCmdResponseTimeout = 1000;
  Linked();
  daemon_->SetSilent(true);
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(1);
  }
  ASSERT_TRUE(root_.WriteFile("/var/run/zorbeq.pid", std::to_string(other) + "\n"));
  ZorbeqObject::Play("x", nullptr);
  PumpAfter(1000);  // SIGTERM refused
  PumpAfter(500);   // the two of kil2 refused
  ClientObject::StopZorbeq(0);
  ClientObject::PauseZorbeq();
  const std::string log = Log();
  EXPECT_EQ(
      Count(log, "pid " + std::to_string(other) + " is not a running zorbeqd, signal 15 not sent"),
      4)
      << log;
  EXPECT_NE(log.find("ClientObject::PauseZorbeq() - pid " + std::to_string(other) +
                     " is not a running zorbeqd, signal 10 not sent"),
            std::string::npos);
  usleep(20000);
  int status = 0;
  EXPECT_EQ(waitpid(other, &status, WNOHANG), 0) << "still running";
  kill(other, SIGKILL);
  waitpid(other, &status, 0);
}

}  // namespace

namespace {

// The daemon gone, its response FIFO has no writer: the pump reads nothing
// and logs nothing pass after pass (at most one read error in all).
TEST_F(ZorbeqLink, AResponseFifoWithoutAWriterIsNotLoggedOnEveryPump) {
  const pid_t pid = Linked();
  Log();
  ASSERT_TRUE(daemon_->Kill(pid));
  for (int i = 0; i < 50; ++i) {
    ZorbeqObject::Pump();
    usleep(1000);
  }
  const std::string log = Log();
  size_t errors = 0;
  for (size_t at = log.find("ERROR on read"); at != std::string::npos; at = log.find("ERROR on read", at + 1))
    ++errors;
  EXPECT_LE(errors, 1u) << log;
  EXPECT_LT(log.size(), 400u) << log;
}

}  // namespace
