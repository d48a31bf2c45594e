// The player program with a master and a slave movie (-M), each counting its
// frames into a SharedObject of its own without flush(), ended by SIGTERM or
// SIGINT: only the exit saves the objects, the master's and the slave's
// alike, whatever order the instances go in (the main loop ends the master
// first, and the slave's requests are queued on the master while there is
// one). A slave's exit write that fails is logged at the default level with
// its reason.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/script_movie.h"
#include "tests/support/temp_device_root.h"

namespace slaveexitsave {

// Once its object has loaded, traces what it held and goes on counting its
// frames in it (never flushed); traces once it counted a few.
std::string CountingMovie(const std::string& label) {
  return swftest::ScriptMovie("var frames = -1;\n"
                              "var start = 0;\n"
                              "SharedObject.addListener(\"" + label + "\", function (o) {\n"
                              "  trace(\"" + label + " had \" + o.data.frames);\n"
                              "  frames = 0;\n"
                              "  if (o.data.frames != undefined) frames = o.data.frames;\n"
                              "  start = frames;\n"
                              "});\n"
                              "var so = SharedObject.getLocal(\"" + label + "\");\n"
                              "onEnterFrame = function () {\n"
                              "  if (frames >= 0) {\n"
                              "    frames = frames + 1;\n"
                              "    so.data.frames = frames;\n"
                              "    if (frames == start + 5) trace(\"" + label + " counted 5\");\n"
                              "  }\n"
                              "};\n")
      .Rate(30)
      .Text();
}

class SlaveExitSaveProgram : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // The master draws into the second frame buffer.
    ASSERT_TRUE(root_.WriteFile("/dev/fb1", std::string(153600, '\0')));
    ASSERT_TRUE(root_.WriteFile("/usr/master.swf", CountingMovie("master")));
    ASSERT_TRUE(root_.WriteFile("/usr/slave.swf", CountingMovie("slave")));
  }

  // One run of the pair at the default log level: both count, then the
  // signal; the log of the run (empty when it did not get there).
  std::string Run(int signal) {
    ChildProgram player;
    if (!player.Start({dv::PlayerProgram(), "--HeapDestructionBypass=0", "-M", "/usr/master.swf", "-i",
                       "/usr/slave.swf"}))
      return std::string();
    const bool counted = player.WaitForOutput("TRACE: master counted 5\n", 30000, true) &&
                         player.WaitForOutput("TRACE: slave counted 5\n", 30000, true);
    EXPECT_TRUE(player.Signal(signal));
    EXPECT_TRUE(player.Wait(30000));
    EXPECT_TRUE(counted) << player.Err();
    EXPECT_EQ(player.status(), 0) << player.Err();
    return counted ? player.Err() : std::string();
  }

  // What a movie's trace said it had at its start ("had <n>").
  static std::string Had(const std::string& err, const std::string& label) {
    const std::string mark = "TRACE: " + label + " had ";
    const size_t at = err.find(mark);
    if (at == std::string::npos) return "(no trace)";
    return err.substr(at + mark.size(), err.find('\n', at) - at - mark.size());
  }
  // The store's file of an object: the one file under /tmp/pdata that holds
  // the object's name; empty when there is not exactly one.
  std::string StoreFile(const std::string& label) const {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_.Path("/tmp/pdata"), ec)) {
      if (e.is_regular_file() && ReadWholeFile(e.path().string()).find(label) != std::string::npos)
        found.push_back(e.path().string());
    }
    return found.size() == 1 ? found[0] : std::string();
  }
};

TEST_F(SlaveExitSaveProgram, MasterAndSlaveObjectsChangedWithoutFlushAreSavedAtTheEnd) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    ASSERT_TRUE(RemoveTree(root_.Path("/tmp/pdata")));
    const std::string first = Run(signal);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(Had(first, "master"), "undefined") << first;
    EXPECT_EQ(Had(first, "slave"), "undefined") << first;
    const std::string next = Run(signal);
    ASSERT_FALSE(next.empty());
    // Each counted at least 5 frames in the first run, and on from there.
    EXPECT_GE(std::atoi(Had(next, "master").c_str()), 5) << next;
    EXPECT_GE(std::atoi(Had(next, "slave").c_str()), 5) << next;
    EXPECT_EQ(next.find("not queued"), std::string::npos) << next;
  }
}

// The slave's object cannot be replaced (a folder holds the place of its new
// file): its exit write fails, and the log says so and why without asking
// for more than the default level; the master's is saved.
TEST_F(SlaveExitSaveProgram, AFailedExitWriteOfTheSlaveIsLoggedWithItsReason) {
  ASSERT_FALSE(Run(SIGTERM).empty());
  const std::string slave_file = StoreFile("slave");
  ASSERT_FALSE(slave_file.empty());
  const std::string stored = ReadWholeFile(slave_file);
  const size_t slash = slave_file.rfind('/');
  const std::string blocked = slave_file.substr(0, slash + 1) + "." + slave_file.substr(slash + 1) + ".new";
  ASSERT_TRUE(MakeDirs(blocked + "/x"));

  const std::string err = Run(SIGTERM);
  ASSERT_FALSE(err.empty());
  const std::string device_file = slave_file.substr(root_.root().size());
  EXPECT_NE(err.find("no longer exists, data NOT saved: the write of "), std::string::npos) << err;
  EXPECT_NE(err.find("cannot write " + device_file + ", errno = 17 (File exists): the item stays as it was\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(ReadWholeFile(slave_file), stored);
  ASSERT_TRUE(RemoveTree(blocked));
  // The slave reads what the first run saved; the master counted on.
  const std::string next = Run(SIGTERM);
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(Had(next, "slave"), Had(err, "slave")) << next;
  EXPECT_GE(std::atoi(Had(next, "master").c_str()), std::atoi(Had(err, "master").c_str()) + 5) << next;
}

}  // namespace slaveexitsave
