// Start-up of the real program on a private device root: the pre-scan, the
// configuration file, the screen size, PATH, the default preload, and the
// single-instance pid file. The movie named (x.swf) does not exist, so the
// program gets as far as opening it, fails (status 255) and shuts down what
// it started.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"

namespace {

constexpr const char* kNotYet = "main: OpenSWFFile() failed (FATAL)\n";

class StartupProgram : public ProgramTest {};

TEST_F(StartupProgram, ConfigurationFileNamedByTheCommandLineOrNone) {
  // A file named "none" in the current folder must not be taken for one.
  const std::string cwd = root_.root() + "/work";
  ASSERT_TRUE(MakeDirs(cwd));
  ASSERT_TRUE(WriteWholeFile(cwd + "/none", "MaxSecondsRuntime 77\n"));
  ASSERT_TRUE(WriteWholeFile(cwd + "/some.cfg", "MaxSecondsRuntime 78\n"));
  ASSERT_TRUE(root_.WriteFile("/psp/vorlaplayer.cfg", "MaxSecondsRuntime 79\n"));
  struct Case {
    std::vector<std::string> words;
    const char* runtime;  // as the settings dump shows it
  };
  const Case cases[] = {
      {{"-G", "none"}, "86400"},      {{"-Gnone"}, "86400"},   {{"-G", "NONE"}, "86400"},
      {{"-G", "some.cfg"}, "78"},     {{"-Gsome.cfg"}, "78"},  {{}, "79"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = c.words;
    SCOPED_TRACE(words.empty() ? "searched" : words.back());
    words.insert(words.end(), {"-l", "1023", "-i", "x.swf"});
    EXPECT_EQ(RunPlayer(words, {}, cwd), 255);
    EXPECT_NE(err_.find(std::string(" maxSecondsRuntime:        ") + c.runtime + "\n"), std::string::npos) << err_;
    EXPECT_EQ(err_.find("cfgFile"), std::string::npos) << err_;
    EXPECT_NE(err_.find(kNotYet), std::string::npos);
  }
}

TEST_F(StartupProgram, ScreenSizeFromTheEnvironmentNeedsBothValues) {
  struct Case {
    std::vector<std::string> env;
    const char* size;
  };
  const Case cases[] = {
      {{"VIDEO_X_RES=640", "VIDEO_Y_RES"}, "320X240"},
      {{"VIDEO_X_RES", "VIDEO_Y_RES=480"}, "320X240"},
      {{"VIDEO_X_RES=640", "VIDEO_Y_RES=480"}, "640X480"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env[0] + " " + c.env[1]);
    EXPECT_EQ(RunPlayer({"-l", "1023", "-i", "x.swf"}, c.env), 255);
    EXPECT_NE(err_.find(std::string(" screen_size:              ") + c.size + "\n"), std::string::npos) << err_;
  }
}

TEST_F(StartupProgram, ScriptsFolderJoinsPathOnce) {
  const std::string path = tools_.dir() + ":/bin:/usr/bin";
  EXPECT_EQ(RunPlayer({"-l", "1023", "-i", "x.swf"}, {"PATH=" + path}), 255);
  EXPECT_NE(err_.find("main() - PATH = " + path + ", adding /usr/dorvik/scripts\n"), std::string::npos) << err_;
  EXPECT_NE(err_.find("new PATH = " + path + ":/usr/dorvik/scripts\n"), std::string::npos) << err_;

  // A restarted player inherits the longer PATH and leaves it alone.
  const std::string longer = path + ":/usr/dorvik/scripts";
  EXPECT_EQ(RunPlayer({"-l", "1023", "-i", "x.swf"}, {"PATH=" + longer}), 255);
  EXPECT_NE(err_.find("main() - PATH = " + longer + "\n"), std::string::npos) << err_;
  EXPECT_EQ(err_.find("new PATH"), std::string::npos) << err_;
}

TEST_F(StartupProgram, DefaultPreloadOnlyWhenItsFileExists) {
  const char* warning = "main() - warning, cannot find /usr/widgets/preload.swf, no default preloads in effect\n";
  // The warning comes before the command line is read: the mask from the file.
  ASSERT_TRUE(root_.WriteFile("/psp/vorlaplayer.cfg", "LogMask 1023\n"));
  EXPECT_EQ(RunPlayer({"-l", "1023", "-i", "x.swf"}), 255);
  EXPECT_NE(err_.find(warning), std::string::npos) << err_;
  ASSERT_TRUE(root_.WriteFile("/usr/widgets/preload.swf", "FWS"));
  EXPECT_EQ(RunPlayer({"-l", "1023", "-i", "x.swf"}), 255);
  EXPECT_EQ(err_.find(warning), std::string::npos) << err_;
}

TEST_F(StartupProgram, MissingMovieNameAndOversizedScreenEndEarly) {
  EXPECT_EQ(RunPlayer({"-l", "1023"}), 1);
  EXPECT_NE(err_.find("usage: "), std::string::npos) << err_;
  EXPECT_EQ(RunPlayer({"-i", "x.swf"}, {"VIDEO_X_RES=1025", "VIDEO_Y_RES=768"}), 0);
  EXPECT_NE(err_.find("Invalid screen resolution 1025X768 (max=1024X768)\n"), std::string::npos) << err_;
  // Neither got as far as the pid file.
  EXPECT_FALSE(root_.Exists("/var/run/dorvikvorlaplayer.pid"));
  EXPECT_EQ(err_.find("GetRegisteredInstancePid"), std::string::npos) << err_;
}

// ---- The pid file ----

TEST_F(StartupProgram, PidFilesThatNameNoPlayerAreDisregarded) {
  const int ended = EndedPid();
  ASSERT_GT(ended, 0);
  struct Case {
    std::string content;
    std::string logged;
  };
  const Case cases[] = {
      {"0\n", "GetRegisteredInstancePid(): invalid value 0 in /var/run/dorvikvorlaplayer.pid - not a process id!\n"},
      {"0", "disregarding empty"},
      {"7", "GetRegisteredInstancePid(): disregarding empty /var/run/dorvikvorlaplayer.pid - no process id!\n"},
      {"", "disregarding empty"},
      {"abc\n", "invalid value 0 in"},
      // Read past int, not wrapped round to 1 (which would name init).
      {"4294967297\n", "invalid value 4294967297 in"},
      {std::to_string(ended) + "\n",
       "GetRegisteredInstancePid(): disregarding old /var/run/dorvikvorlaplayer.pid containing nonexistent pid " +
           std::to_string(ended) + " - previous player must have crashed!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    ASSERT_TRUE(root_.WriteFile("/var/run/dorvikvorlaplayer.pid", c.content));
    EXPECT_EQ(RunPlayer({"-l", "1023", "-i", "x.swf"}), 255);
    EXPECT_NE(err_.find(c.logged), std::string::npos) << err_;
    EXPECT_NE(err_.find(kNotYet), std::string::npos) << err_;
    // The player wrote its own and deleted it at shutdown.
    EXPECT_NE(err_.find("main() - closing and deleting pid file /var/run/dorvikvorlaplayer.pid\n"), std::string::npos);
    EXPECT_FALSE(root_.Exists("/var/run/dorvikvorlaplayer.pid"));
  }
}

TEST_F(StartupProgram, ALiveInstanceStopsAStartUnlessDisregarded) {
  ChildProgram instance;
  ASSERT_TRUE(StartInstance(&instance));
  const std::string pid = std::to_string(instance.pid());
  ASSERT_EQ(PidFile(), pid + "\n");

  EXPECT_EQ(RunPlayer({"-l", "1023", "-i", "x.swf"}), 255);
  EXPECT_NE(err_.find("ExclusivePid(): existing vorlaplayer is running with pid " + pid +
                      " and -z not specified - cannot continue\n"),
            std::string::npos)
      << err_;
  EXPECT_EQ(PidFile(), pid + "\n") << "the running player's file stays";

  // Read by its leading digits: the number without its line feed is whole.
  ASSERT_TRUE(root_.WriteFile("/var/run/dorvikvorlaplayer.pid", pid));
  EXPECT_EQ(RunPlayer({"-l", "1023", "-i", "x.swf"}), 255);
  EXPECT_NE(err_.find("running with pid " + pid + " and -z"), std::string::npos) << err_;

  EXPECT_EQ(RunPlayer({"-z", "-l", "1023", "-i", "x.swf"}), 255);
  EXPECT_NE(err_.find("ExclusivePid(): existing vorlaplayer is running with pid " + pid + " - disregarding\n"),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find(kNotYet), std::string::npos) << err_;
  EXPECT_TRUE(instance.running());
}

// After a crash and a reboot the number in the pid file may belong to
// another program by then: that stops nothing, the file is replaced and
// the player starts; only a live player (above) refuses the start.
TEST_F(StartupProgram, APidFileNamingAnotherLiveProgramIsStale) {
  ChildProgram other;
  ASSERT_TRUE(other.Start({"/bin/sleep", "600"}));
  struct Case {
    const char* name;
    int pid;
  };
  const Case cases[] = {{"a child of another program", other.pid()}, {"this test", static_cast<int>(getpid())}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pid = std::to_string(c.pid);
    ASSERT_TRUE(root_.WriteFile("/var/run/dorvikvorlaplayer.pid", pid + "\n"));
    EXPECT_EQ(RunPlayer({"-l", "1023", "-i", "x.swf"}), 255);
    EXPECT_NE(err_.find("ExclusivePid(): disregarding stale /var/run/dorvikvorlaplayer.pid naming pid " + pid +
                        ", which is not a running player\n"),
              std::string::npos)
        << err_;
    EXPECT_EQ(err_.find("cannot continue"), std::string::npos) << err_;
    EXPECT_NE(err_.find(kNotYet), std::string::npos) << err_;
    // It wrote its own file and deleted it at shutdown.
    EXPECT_NE(err_.find("main() - closing and deleting pid file /var/run/dorvikvorlaplayer.pid\n"), std::string::npos);
    EXPECT_FALSE(root_.Exists("/var/run/dorvikvorlaplayer.pid"));
  }
  EXPECT_TRUE(other.running());
  EXPECT_TRUE(other.Signal(SIGKILL));
  EXPECT_TRUE(other.Wait(10000));
}

TEST_F(StartupProgram, WithoutAPidFileOnlyMinusZRuns) {
  ASSERT_TRUE(RemoveTree(root_.Path("/var/run")));
  EXPECT_EQ(RunPlayer({"-l", "1023", "-i", "x.swf"}), 255);
  EXPECT_NE(err_.find("ExclusivePid() - unable to open /var/run/dorvikvorlaplayer.pid and -z not specified\n"),
            std::string::npos)
      << err_;
  EXPECT_EQ(err_.find(kNotYet), std::string::npos);

  EXPECT_EQ(RunPlayer({"-z", "-l", "1023", "-i", "x.swf"}), 255);
  EXPECT_NE(err_.find("ExclusivePid() - unable to open /var/run/dorvikvorlaplayer.pid\n"), std::string::npos) << err_;
  EXPECT_NE(err_.find(kNotYet), std::string::npos) << err_;
  EXPECT_EQ(err_.find("closing and deleting pid file"), std::string::npos) << "there is none to delete";
}

// The pid file's folder is shared: a FIFO put at its name is no pid file.
// It is opened without waiting for a writer, disregarded with its line,
// and replaced by the player's own file, with -z or without.
TEST_F(StartupProgram, AFifoAtThePidFileIsDisregardedAndReplaced) {
  const std::string path = root_.Path("/var/run/dorvikvorlaplayer.pid");
  for (const bool z : {false, true}) {
    SCOPED_TRACE(z ? "-z" : "without -z");
    ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
    std::vector<std::string> words = {"-l", "1023", "-i", "x.swf"};
    if (z) words.insert(words.begin(), "-z");
    EXPECT_EQ(RunPlayer(words), 255) << "a player that waits on the FIFO is killed after 30 s";
    EXPECT_NE(err_.find("GetRegisteredInstancePid(): disregarding /var/run/dorvikvorlaplayer.pid: a FIFO, not a "
                        "regular file\n"),
              std::string::npos)
        << err_;
    EXPECT_NE(err_.find(kNotYet), std::string::npos) << err_;
    EXPECT_NE(err_.find("main() - closing and deleting pid file /var/run/dorvikvorlaplayer.pid\n"), std::string::npos);
    EXPECT_FALSE(root_.Exists("/var/run/dorvikvorlaplayer.pid"));
  }
  // A folder there is disregarded too, and still stops a start without -z.
  ASSERT_TRUE(root_.MakeDir("/var/run/dorvikvorlaplayer.pid"));
  EXPECT_EQ(RunPlayer({"-l", "1023", "-i", "x.swf"}), 255);
  EXPECT_NE(err_.find("disregarding /var/run/dorvikvorlaplayer.pid: a folder, not a regular file\n"),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find("ExclusivePid() - unable to open /var/run/dorvikvorlaplayer.pid and -z not specified\n"),
            std::string::npos)
      << err_;
  EXPECT_EQ(err_.find(kNotYet), std::string::npos) << err_;
}

}  // namespace
