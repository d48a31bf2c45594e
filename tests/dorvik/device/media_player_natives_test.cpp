// The media-player selectors of native table 5 as movies call them, played
// by master and slave instances against a fake zorbeqd under a private
// device root: what the daemon reads, the gates, the missing-argument lines,
// refused line breaks, and a movie that drives board values and the daemon
// together.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "dorvik/device/image_png_object.h"
#include "dorvik/device/sensor_object.h"
#include "dorvik/device/zorbeq_object.h"
#include "tests/dorvik/device/device_fixture.h"
#include "tests/dorvik/device/table5_script_fixture.h"
#include "tests/dorvik/device/zorbeq_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// Each test runs short scripts through Run(), whose first argument makes the instance master
// (true) or slave (false) and whose third holds the privilege bits. Results are checked on three
// sides: the script's trace output, log_, and the lines the daemon has read.
class MediaNatives : public Table5ScriptTest {
 protected:
  void SetUp() override {
    Table5ScriptTest::SetUp();
    // The base fixture must be set up first, because the daemon setup is built on its root_.
    // clock_ and daemon_ only point into setup_, so they are valid just as long as it lives.
    setup_.reset(new ZorbeqDaemonSetup(root_));
    clock_ = &setup_->clock;
    daemon_ = &setup_->daemon;
    ASSERT_TRUE(daemon_->ok());
    SensorObject::ResetForTest();
    // The gamma is static state that one test changes, so it is put back both before and after
    // each test.
    ImagePNGObject::SetDisplayGamma(2.2);
  }
  void TearDown() override {
    ImagePNGObject::SetDisplayGamma(2.2);
    SensorObject::ResetForTest();
    // The daemon setup goes before the base fixture, since it was built on the root_ the base
    // provides.
    setup_.reset();
    Table5ScriptTest::TearDown();
  }

  // Linking already uses two command lines and the serials 1000 and 1001, so tests that start here
  // skip 2 lines and expect their first command as 1002.
  pid_t Linked() { return setup_->Linked(); }

  // The lines the daemon read after the first `skip`, once `count` of them
  // arrived.
  Strings NewCommands(size_t skip, size_t count) {
    // A failed wait marks the test as failed but doesn't stop it, so the code below must cope with
    // a short list. The result holds everything after skip, not just count lines, so a surplus
    // line that has already arrived breaks the comparison too.
    EXPECT_TRUE(daemon_->WaitForCommands(skip + count));
    const Strings all = daemon_->Commands();
    return skip < all.size() ? Strings(all.begin() + static_cast<long>(skip), all.end())
                             : Strings();
  }

  std::unique_ptr<ZorbeqDaemonSetup> setup_;
  TestClock* clock_ = nullptr;
  FakeZorbeqd* daemon_ = nullptr;
};

// The slave holds bit 0x2, which is enough for every selector in this script. Serials follow call
// order, and 152 returns the serial of the command it sent, hence the traced 1011.
TEST_F(MediaNatives, PlaybackCommandsFromAPrivilegedSlave) {
  Linked();
  options_->nativeDebugFlags = 1;
  const std::string script =
      "ASnative(5, 144)(\"http://h/a.mp3\");"
      "ASnative(5, 144)();"
      "ASnative(5, 145)(\"http://h/b.mp3\", \"mp3\");"
      "ASnative(5, 146)(2.5);"
      "ASnative(5, 147)(); ASnative(5, 148)(); ASnative(5, 150)();"
      "ASnative(5, 149)(\"aac\", \"http://h/1.aac\", \"http://h/2.aac\");"
      "ASnative(5, 151)(\"http://h/c.mp3\");"
      "trace(ASnative(5, 152)(\"volume 3\"));";
  EXPECT_EQ(Run(false, script, 0x2), Strings{"1011"});
  // Ten commands make twelve lines: the playlist takes one serial, 1009, for its header with the
  // entry count, and its two entries follow without serials. The loop count 2.5 goes out as 2.
  EXPECT_EQ(NewCommands(2, 12), (Strings{
                                    "[1002] play * http://h/a.mp3",
                                    "[1003] play",
                                    "[1004] playnext mp3 http://h/b.mp3",
                                    "[1005] option songloop 2",
                                    "[1006] next",
                                    "[1007] prev",
                                    "[1008] resetplaylist",
                                    "[1009] playlist 2",
                                    "aac http://h/1.aac",
                                    "aac http://h/2.aac",
                                    "[1010] playnow * http://h/c.mp3",
                                    "[1011] volume 3",
                                }))
      << log_;
  // The trace lines come before their commands.
  for (const char* line : {"ASnative(5,144) play(http://h/a.mp3,(null))\n",
                           "ASnative(5,145) playnext(http://h/b.mp3,mp3)\n",
                           "ASnative(5,151) playnow(http://h/c.mp3,(null))\n",
                           "ASnative(5,147) next\n", "ASnative(5,148) prev\n"}) {
    EXPECT_NE(log_.find(line), std::string::npos) << line;
  }
  // The exception mask grants the bit as well; without it nothing goes.
  options_->privilegedCallExceptions = 0x2;
  Run(false, "ASnative(5, 147)();");
  // The 2 link lines plus the 12 above make 14 to skip.
  EXPECT_EQ(NewCommands(14, 1), Strings{"[1012] next"});
  options_->privilegedCallExceptions = 0;
  // Bit 0x4 is not the one these selectors ask for, so both calls are refused and 152 yields
  // undefined rather than a number.
  EXPECT_EQ(Run(false, "trace(ASnative(5, 152)(\"stop\")); ASnative(5, 144)();", 0x4),
            Strings{"undefined"});
  EXPECT_NE(log_.find("ASnative(5,152) error: privileged operation not allowed!"),
            std::string::npos);
  EXPECT_NE(log_.find("ASnative(5,144) error: privileged operation not allowed!"),
            std::string::npos);
  // The last command sent was 1012, so a next serial of 1013 shows that the refused calls used
  // none.
  EXPECT_EQ(ZorbeqObject::NextSerial(), 1013);
}

TEST_F(MediaNatives, MissingArgumentsAndLineBreaksSendNothing) {
  Linked();
  // Even a master gets nothing sent without arguments. The playlist call does pass a type, but it
  // needs at least one entry after it.
  EXPECT_EQ(
      Run(true,
          "ASnative(5, 145)(); ASnative(5, 146)(); ASnative(5, 149)(\"mp3\"); ASnative(5, 151)();"
          "trace(ASnative(5, 152)());"),
      Strings{"undefined"});
  for (const char* line : {"ZorbeqPlayNext: required argument missing\n",
                           "ZorbeqOptionSongloop: required argument missing\n",
                           "ZorbeqPlaylist: required argument(s) missing\n",
                           "ZorbeqPlayNow - missing required argument\n",
                           "ZorbeqSendCmd - missing required argument\n"}) {
    // The wording differs between selectors, so each line is matched exactly as logged.
    EXPECT_NE(log_.find(line), std::string::npos) << line;
  }
  // A line break in any text would forge command lines: refused whole.
  EXPECT_EQ(Run(true,
                "ASnative(5, 144)(\"a\\n[9] stop\"); ASnative(5, 145)(\"b\", \"mp3\\r\");"
                "ASnative(5, 149)(\"mp3\", \"ok\", \"x\\ny\"); ASnative(5, 151)(\"c\\n\");"
                "trace(ASnative(5, 152)(\"ping\\n[5] stop\"));"),
            Strings{"-1"});
  // Entries count from zero, so entry 1 is the second one. The valid entry before it must not go
  // out either, or the daemon would get a partial list.
  EXPECT_NE(log_.find("ZorbeqObject::Playlist() REFUSED - line break in entry 1"),
            std::string::npos)
      << log_;
  // Still the first serial after linking: neither missing arguments nor refused text used one up.
  EXPECT_EQ(ZorbeqObject::NextSerial(), 1002);
  Run(true, "ASnative(5, 147)();");  // the next line the daemon reads is this one
  EXPECT_EQ(NewCommands(2, 1), Strings{"[1002] next"});
}

TEST_F(MediaNatives, PidStateAndProperties) {
  // No daemon: pid 0; the state is not read without a pid (-1 although
  // the state file holds a number).
  ASSERT_TRUE(root_.WriteFile("/var/run/zorbeq.state", "5\n"));
  // The properties file doesn't exist yet, so 135 gives undefined, whereas pid and state fall back
  // to numbers.
  EXPECT_EQ(
      Run(true, "trace(ASnative(5, 130)()); trace(ASnative(5, 131)()); trace(ASnative(5, 135)());"),
      (Strings{"0", "-1", "undefined"}));
  const pid_t pid = daemon_->Launch();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(root_.WriteFile("/var/run/zorbeq.properties", "volume=5 song=two"));
  // With a daemon running the state is read, and it is now 1 instead of the 5 written earlier. The
  // slave's bit 0x2 opens 131 and 135 but not 130.
  EXPECT_EQ(
      Run(false, "trace(ASnative(5, 131)()); trace(ASnative(5, 135)()); trace(ASnative(5, 130)());",
          0x2),
      (Strings{"1", "volume=5 song=two", "undefined"}))
      << "130 is the master's";
  EXPECT_EQ(Run(true, "trace(ASnative(5, 130)());"), Strings{std::to_string(pid)});
}

// Selectors 132 and 133 accept a slave with bit 0x2; 134 refuses that same slave.
TEST_F(MediaNatives, StopIsTheMastersWhilePauseAndResumeNeedTheBit) {
  const pid_t pid = Linked();
  Run(false, "ASnative(5, 132)(); ASnative(5, 133)(); ASnative(5, 134)();", 0x2);
  EXPECT_NE(log_.find("ASnative(5,134) error: privileged operation not allowed!"),
            std::string::npos)
      << log_;
  EXPECT_EQ(NewCommands(2, 2), (Strings{"[1002] pause", "[1003] resume"}));
  Run(false, "ASnative(5, 132)();");
  EXPECT_NE(log_.find("ASnative(5,132) error: privileged operation not allowed!"),
            std::string::npos);
  Run(true, "ASnative(5, 134)();");
  // Two link lines, pause and resume make 4 to skip. Stop gets 1004, so the refused stop and pause
  // before it took no serial.
  EXPECT_EQ(NewCommands(4, 1), Strings{"[1004] stop"});

  // Without the link the daemon hears a plain signal.
  Run(true, "ASnative(5, 141)(); trace(ASnative(5, 140)());");
  EXPECT_EQ(swftest::TraceLines(log_), Strings{"0"});
  ASSERT_TRUE(daemon_->WaitForEnd(pid)) << "quit";
  // Launch() is used instead of Linked() so that the daemon runs while the link stays down. Stop
  // then has no link to send a command over and must end the process itself.
  const pid_t second = daemon_->Launch();
  ASSERT_GT(second, 0);
  Run(true, "ASnative(5, 134)();");
  EXPECT_TRUE(daemon_->WaitForEnd(second)) << "SIGTERM";
}

TEST_F(MediaNatives, TheLinkControlsAreTheMasters) {
  // This option lets the link start the daemon itself. 142 asks for the start, and the link only
  // counts as up once 750 ms have passed on the test clock and Pump() has run.
  options_->zorbeqStart = 1;
  EXPECT_EQ(Run(true, "trace(ASnative(5, 140)()); ASnative(5, 142)();"), Strings{"0"});
  ASSERT_GT(daemon_->WaitForStarts(1), 0);
  clock_->Advance(750);
  ZorbeqObject::Pump();
  EXPECT_EQ(Run(true, "trace(ASnative(5, 140)());"), Strings{"1"});
  // Three calls, three refusals: bit 0x2 is no help for any link control, and the link must still
  // be up afterwards.
  Run(false, "ASnative(5, 143)(); ASnative(5, 141)(); ASnative(5, 142)();", 0x2);
  EXPECT_EQ(Count(log_, "privileged operation not allowed!"), 3);
  EXPECT_TRUE(ZorbeqObject::IsActive());
  // Restart: quit now, a new start a second later.
  Run(true, "ASnative(5, 143)();");
  EXPECT_FALSE(ZorbeqObject::IsActive());
  // This test never called Linked(), so nothing was sent before and quit carries the first serial,
  // 1000.
  EXPECT_EQ(NewCommands(0, 1), Strings{"[1000] quit"});
  clock_->Advance(1000);
  ZorbeqObject::Pump();
  // Starts are counted from the beginning of the test, so the restart is the second one. It then
  // needs its own 750 ms and pump before the link is active.
  ASSERT_GT(daemon_->WaitForStarts(2), 0);
  clock_->Advance(750);
  ZorbeqObject::Pump();
  EXPECT_TRUE(ZorbeqObject::IsActive());
}

// zorbeqStart stays unset here, so a send over a down link fails at once with -1 instead of
// starting the daemon.
TEST_F(MediaNatives, WithoutAutostartADownLinkSendsNothingAndLaunchesNothing) {
  EXPECT_EQ(Run(true, "trace(ASnative(5, 152)(\"ping\")); ASnative(5, 144)(\"u\");"),
            Strings{"-1"});
  EXPECT_NE(log_.find("ZorbeqObject::GenericRequest(ping) dispatch failed\n"), std::string::npos)
      << log_;
  EXPECT_EQ(log_.find("attempting to start"), std::string::npos);
  // A start that never comes can only be shown by waiting, so the wait is cut to 100 and its -1 is
  // the expected result.
  EXPECT_EQ(daemon_->WaitForStarts(1, 100), -1);
  // Nothing may stay queued either, or a later pump could still act on it.
  EXPECT_EQ(ZorbeqObject::PendingActions(), 0);
}

// A movie reads a board value, plays a song through the daemon and sets the
// screen gamma as master; the instance's own pump takes the daemon's answer.
TEST_F(MediaNatives, AMovieDrivesTheBoardAndTheDaemon) {
  ASSERT_TRUE(root_.MakeDir("/proc/sys/gadra1"));
  ASSERT_TRUE(root_.WriteFile("/proc/sys/gadra1/lightlevel", "73\n"));
  // With a response timeout set, a command leaves a deferred action waiting for its answer. It is
  // set before linking.
  options_->zorbeqCmdResponseTimeout = 1000;
  Linked();
  Strings recorded;
  bool answered = false;
  EXPECT_EQ(Run(true,
                "trace(ASnative(5, 15)());"
                "ASnative(5, 144)(\"http://h/song.mp3\", \"mp3\");"
                "ASnative(5, 303)(3.7);"
                "trace(ASnative(5, 302)());",
                0,
                [&](ClientObject* c) {
                  recorded = NewCommands(2, 1);
                  c->Pump();
                  answered =
                      Log().find("ZorbeqDeferredAction::Execute(chkr) - got response 1002\n") !=
                      std::string::npos;
                }),
            (Strings{"73", "3"}));
  EXPECT_EQ(recorded, Strings{"[1002] play mp3 http://h/song.mp3"});
  EXPECT_TRUE(answered) << "the instance's pump took the answer";
  EXPECT_EQ(ZorbeqObject::PendingActions(), 0);
}

}  // namespace
