// -F against a player that never ends: the wait runs out after more than
// 10 s (fixed), so both escalations run side by side, each on its own
// device root. SIGTERM ends in SIGKILL and the killall of the pipe helpers
// (logged under the device root, never run); SIGINT stops after the
// time-out line.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"

namespace {

class SignalRunningSlow : public ProgramTest {};

TEST_F(SignalRunningSlow, APlayerThatNeverEndsTimesOut) {
  ChildProgram term_instance;
  ASSERT_TRUE(StartInstance(&term_instance, {"--hang"}));
  const std::string term_pid = std::to_string(term_instance.pid());

  // The SIGINT case on a second root of its own.
  TempDeviceRoot other_root;
  ASSERT_TRUE(other_root.ok());
  ASSERT_TRUE(other_root.MakeDir("/var/run"));
  const std::vector<std::string> other_env = {"DORVIK_ROOT=" + other_root.root()};
  ChildProgram int_instance;
  ASSERT_TRUE(int_instance.Start({root_.root() + "/instance_bin/dorvikvorlaplayer", "--hang"}, other_env));
  ASSERT_TRUE(int_instance.WaitForOutput("ready\n", 10000));
  const std::string int_pid = std::to_string(int_instance.pid());
  // other_root replaced DORVIK_ROOT in this process: the first root again.
  const std::vector<std::string> term_env = {"DORVIK_ROOT=" + root_.root()};

  ChildProgram term_run, int_run;
  ASSERT_TRUE(term_run.Start({dv::PlayerProgram(), "-F", "15"}, term_env));
  ASSERT_TRUE(int_run.Start({dv::PlayerProgram(), "-F", "2"}, other_env));
  ASSERT_TRUE(term_run.Wait(30000));
  ASSERT_TRUE(int_run.Wait(30000));

  const std::string term_err = term_run.Err();
  EXPECT_EQ(term_run.status(), 255);
  const std::string term_lines[] = {
      "dorvikvorlaplayer.x: sending signal 15 (SIGTERM) to running instance " + term_pid + "\n",
      "dorvikvorlaplayer.x: retry #1, signalling process " + term_pid + " again\n",
      "dorvikvorlaplayer.x: timeout of 10s exceeded waiting for " + term_pid + " to die\n",
      "dorvikvorlaplayer.x: sending SIGKILL to " + term_pid + "\n",
      "dorvikvorlaplayer.x: issuing killall dorvpipe\n",
  };
  size_t at = 0;
  for (const std::string& line : term_lines) {
    const size_t found = term_err.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << " in order in\n" << term_err;
    if (found != std::string::npos) at = found + line.size();
  }
  EXPECT_EQ(term_err.find("retry #2"), std::string::npos) << term_err;
  ASSERT_TRUE(term_instance.Wait(5000));
  EXPECT_EQ(term_instance.term_signal(), SIGKILL);
  EXPECT_NE(root_.ReadFile("/tmp/machine_changes.log").find("killall dorvpipe\n"), std::string::npos);
  EXPECT_TRUE(tools_.Calls("killall").empty()) << "logged, not run";

  const std::string int_err = int_run.Err();
  EXPECT_EQ(int_run.status(), 255);
  EXPECT_NE(int_err.find("dorvikvorlaplayer.x: timeout of 10s exceeded waiting for " + int_pid + " to die\n"),
            std::string::npos)
      << int_err;
  EXPECT_TRUE(int_err.size() >= 1 && int_err.rfind("to die\n") == int_err.size() - 7) << "ends there:\n" << int_err;
  EXPECT_EQ(int_err.find("SIGKILL"), std::string::npos) << int_err;
  EXPECT_TRUE(int_instance.running());
  EXPECT_FALSE(other_root.Exists("/tmp/machine_changes.log"));
}

}  // namespace
