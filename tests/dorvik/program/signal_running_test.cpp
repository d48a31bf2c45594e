// -F: the real program signals the running player named by the pid file
// (here the stand-in main loop under the program's name) and reports how it
// went. Only a process that /proc names as this program is ever signalled.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <string>

#include "tests/dorvik/program/program_fixture.h"

namespace {

class SignalRunning : public ProgramTest {};

TEST_F(SignalRunning, InvalidSignalNumbersSendNothing) {
  ChildProgram instance;
  ASSERT_TRUE(StartInstance(&instance));
  const std::string pid = std::to_string(instance.pid());
  for (const char* number : {"0", "-3"}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(RunPlayer({"-F", number}), 255);
    EXPECT_NE(err_.find(std::string("dorvikvorlaplayer.x - invalid signal number ") + number +
                        " specified, not sending to running instance " + pid + "\n"),
              std::string::npos)
        << err_;
    EXPECT_EQ(err_.find("sending signal"), std::string::npos) << err_;
  }
  EXPECT_TRUE(instance.running());
  EXPECT_EQ(instance.Err().find("dorvikSignalHandler"), std::string::npos) << instance.Err();
}

TEST_F(SignalRunning, AnotherSignalIsSentAndThePlayerRunsOn) {
  ChildProgram instance;
  ASSERT_TRUE(StartInstance(&instance));
  const std::string pid = std::to_string(instance.pid());
  EXPECT_EQ(RunPlayer({"-F", "10"}), 0);
  EXPECT_NE(err_.find("dorvikvorlaplayer.x: sending signal 10 (SIGUSR1) to running instance " + pid + "\n"),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find("dorvikvorlaplayer.x: signal sent, process " + pid + " should still be running\n"),
            std::string::npos)
      << err_;
  EXPECT_TRUE(instance.WaitForOutput("dorvikSignalHandler(10) SIGUSR1 - toggling syslog ON\n", 5000, true));
  EXPECT_TRUE(instance.running());
}

TEST_F(SignalRunning, SigtermWaitsForThePlayerToEnd) {
  ChildProgram instance;
  ASSERT_TRUE(StartInstance(&instance));
  const std::string pid = std::to_string(instance.pid());
  EXPECT_EQ(RunPlayer({"-F", "15"}), 0);
  EXPECT_NE(err_.find("dorvikvorlaplayer.x: sending signal 15 (SIGTERM) to running instance " + pid + "\n"),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find("dorvikvorlaplayer.x: registered instance " + pid + " appears to have terminated\n"),
            std::string::npos)
      << err_;
  EXPECT_EQ(err_.find("timeout"), std::string::npos) << err_;
  ASSERT_TRUE(instance.Wait(5000));
  EXPECT_EQ(instance.status(), 0);
  EXPECT_NE(instance.Err().find("dorvikSignalHandler(15) SIGTERM - requested termination\n"), std::string::npos);
  EXPECT_FALSE(root_.Exists("/var/run/dorvikvorlaplayer.pid"));
}

TEST_F(SignalRunning, NoPlayerNoSignal) {
  EXPECT_EQ(RunPlayer({"-F", "15"}), 255);
  EXPECT_NE(err_.find("GetRegisteredInstancePid(/var/run/dorvikvorlaplayer.pid) returned 0 - no other instance is "
                      "running\n"),
            std::string::npos)
      << err_;

  // A pid file naming a live process that is not the player (its id reused
  // after the player died): nothing is sent to it.
  ChildProgram other;
  ASSERT_TRUE(other.Start({"/bin/sleep", "30"}));
  const std::string pid = std::to_string(other.pid());
  ASSERT_TRUE(root_.WriteFile("/var/run/dorvikvorlaplayer.pid", pid + "\n"));
  for (const char* number : {"15", "9", "10"}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(RunPlayer({"-F", number}), 255);
    EXPECT_NE(err_.find("dorvikvorlaplayer.x - process " + pid +
                        " named by /var/run/dorvikvorlaplayer.pid is not this program, not sending signal " + number +
                        "\n"),
              std::string::npos)
        << err_;
    EXPECT_EQ(err_.find("to running instance"), std::string::npos) << err_;
  }
  EXPECT_FALSE(other.Wait(100)) << "the other process was left alone";
  EXPECT_TRUE(tools_.Calls("killall").empty());
}

// A FIFO at the pid file's name names no player: -F reads it without
// waiting for a writer, signals nothing and returns at once.
TEST_F(SignalRunning, AFifoAtThePidFileSignalsNothing) {
  const std::string path = root_.Path("/var/run/dorvikvorlaplayer.pid");
  ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
  for (const char* number : {"15", "10"}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(RunPlayer({"-F", number}), 255) << "a -F that waits on the FIFO is killed after 30 s";
    EXPECT_NE(err_.find("GetRegisteredInstancePid(/var/run/dorvikvorlaplayer.pid) returned 0 - no other instance is "
                        "running\n"),
              std::string::npos)
        << err_;
    EXPECT_EQ(err_.find("sending signal"), std::string::npos) << err_;
  }
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "-F writes nothing";
}

}  // namespace
