// dorvik_set_volume run for real, as the player and a user run it: a child
// process with DORVIK_ROOT set to a private folder, and a fake amixer first on
// PATH that records how it was called.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/support/fake_tools.h"
#include "tests/support/temp_device_root.h"

extern char** environ;

namespace {

const char kHelp[] =
    "dorvik_set_volume 1.10\n"
    "\n"
    "Usage : dorvik_set_volume [--help] [--version] | \n"
    "        [--debug] [[-master_volume] [<arg>]] |\n"
    "        [--debug] [-master_panning [<arg>]] |\n"
    "        [--debug] [-master_mute [<arg>]]\n"
    "\n"
    "Configure dorvik audio settings.\n"
    "With no parameters, returns current master volume.\n"
    "\n"
    "Options:\n"
    "\n"
    "    --help      Display this help screen\n"
    "\n"
    "    -master_volume  <arg>   Set master volume (range is 0 -> 100)\n"
    "    -master_panning <arg>   Set pan from L to R (range is -100 -> 100)\n"
    "    -master_mute    <arg>   Set master mute (range is 0 -> 1)\n"
    "    --debug                 Spew debug info\n";

const char kRightMute[] = "/proc/dorvik/audio/mixer/right-speaker/mute";
const char kLeftMute[] = "/proc/dorvik/audio/mixer/left-speaker/mute";

struct ToolRun {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
};

class VolumeToolTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    for (const char* dir : {"/psp", "/proc/dorvik/audio/mixer/right-speaker",
                            "/proc/dorvik/audio/mixer/left-speaker"})
      ASSERT_TRUE(root_.MakeDir(dir)) << dir;
    ASSERT_TRUE(tools_.Add("amixer"));
  }

  void Write(const std::string& path, const std::string& content) {
    ASSERT_TRUE(root_.WriteFile(path, content)) << path;
  }

  bool Exists(const std::string& path) const { return root_.Exists(path); }

  std::string Read(const std::string& path) const {
    return root_.Exists(path) ? root_.ReadFile(path) : "<missing>";
  }

  // Each amixer run as one line of its arguments.
  std::vector<std::string> AmixerCalls() const {
    std::vector<std::string> lines;
    for (const std::vector<std::string>& call : tools_.Calls("amixer")) {
      std::string line;
      for (const std::string& arg : call) line += (line.empty() ? "" : " ") + arg;
      lines.push_back(line);
    }
    return lines;
  }

  ToolRun Tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv_text{dv::VolumeTool()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argv_text) argv.push_back(&s[0]);
    argv.push_back(nullptr);

    ToolRun run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      close(fds[0]);
      ADD_FAILURE() << "cannot run " << argv[0];
      return run;
    }
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      run.out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  // The three settings files as they were left.
  void Settings(const char* volume, const char* pan, const char* mute) {
    if (volume) Write("/psp/volume", volume);
    if (pan) Write("/psp/pan", pan);
    if (mute) Write("/psp/mute", mute);
  }

  TempDeviceRoot root_;  // DORVIK_ROOT while the test runs
  FakeTools tools_{root_.Path("/bin")};  // first on PATH
};

TEST_F(VolumeToolTest, NoArgumentsPrintsTheDefaultVolumeAndStoresIt) {
  ToolRun r = Tool({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "100\n");
  EXPECT_EQ(Read("/psp/volume"), "100\n");
  EXPECT_FALSE(Exists("/psp/pan"));
  EXPECT_TRUE(AmixerCalls().empty());
}

TEST_F(VolumeToolTest, NoArgumentsPrintsTheStoredVolumeAndWritesNothing) {
  Settings("42", nullptr, nullptr);  // no newline: a rewrite would add one
  ToolRun r = Tool({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "42\n");
  EXPECT_EQ(Read("/psp/volume"), "42");
  Settings("37\r\nrest\n", nullptr, nullptr);
  EXPECT_EQ(Tool({}).out, "37\n");
  EXPECT_TRUE(AmixerCalls().empty());
}

TEST_F(VolumeToolTest, AGarbledVolumeFileCountsAsMissing) {
  for (const char* stored : {"", "\n", "loud\n"}) {
    SCOPED_TRACE(stored);
    Settings(stored, "0", "0");
    ToolRun r = Tool({});
    EXPECT_EQ(r.out, "100\n");
    EXPECT_EQ(Read("/psp/volume"), "100\n");
    // Changing another setting does not read it as volume 0.
    Settings(stored, "0", "0");
    EXPECT_EQ(Tool({"-master_panning", "0"}).status, 0);
    EXPECT_EQ(AmixerCalls().back(), "sset Master 100%,100%");
  }
}

TEST_F(VolumeToolTest, BareVolumeSetsTheMixerAndWritesOnlyTheVolume) {
  Settings("100", "0", "0");
  ToolRun r = Tool({"50"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "50\n");
  EXPECT_EQ(AmixerCalls(), std::vector<std::string>{"sset Master 79%,79%"});
  EXPECT_EQ(Read("/psp/volume"), "50\n");
  EXPECT_EQ(Read("/psp/pan"), "0");
  EXPECT_EQ(Read("/psp/mute"), "0");
}

TEST_F(VolumeToolTest, OnlyChangedValuesAreWritten) {
  Settings("50", "0", nullptr);
  EXPECT_EQ(Tool({"50"}).status, 0);
  EXPECT_EQ(Read("/psp/volume"), "50");
  EXPECT_EQ(Read("/psp/pan"), "0");
  EXPECT_EQ(Read("/psp/mute"), "0\n");  // missing before: its default is stored
  // Same number, other text: written in its plain form.
  EXPECT_EQ(Tool({"050"}).status, 0);
  EXPECT_EQ(Read("/psp/volume"), "50\n");
}

TEST_F(VolumeToolTest, LevelsFollowVolumePanningAndMute) {
  struct Case {
    const char* name;
    const char* volume;  // stored before the run
    const char* pan;
    std::vector<std::string> args;
    const char* amixer;
    const char* printed;
  };
  const Case cases[] = {
      {"pan right at 80", "80", "0", {"-master_panning", "50"}, "sset Master 73%,92%", "50\n"},
      {"pan full left", "80", "0", {"-master_panning", "-100"}, "sset Master 92%,0%", "-100\n"},
      {"pan right at 100", "100", "0", {"--master_panning=50"}, "sset Master 79%,100%", "50\n"},
      {"stored pan applies", "100", "-50", {"100"}, "sset Master 100%,79%", "100\n"},
      {"volume 40", "100", "0", {"40"}, "sset Master 73%,73%", "40\n"},
      {"volume 0", "100", "0", {"--master_volume=0"}, "sset Master 0%,0%", "0\n"},
      {"any case", "50", "0", {"-MASTER_Volume", "100"}, "sset Master 100%,100%", "100\n"},
      {"two dashes, next word", "50", "0", {"--master_volume", "80"}, "sset Master 92%,92%",
       "80\n"},
      {"mute", "80", "50", {"-master_mute", "1"}, "sset Master 0%,0%", "1\n"},
      {"last value printed", "80", "0", {"50", "-master_panning", "0"}, "sset Master 79%,79%",
       "0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings(c.volume, c.pan, "0");
    ToolRun r = Tool(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.printed);
    ASSERT_FALSE(AmixerCalls().empty());
    EXPECT_EQ(AmixerCalls().back(), c.amixer);
  }
}

TEST_F(VolumeToolTest, DebugShowsTheLevelsOnTheWay) {
  Settings("80", "0", "0");
  ToolRun r = Tool({"--debug", "-master_panning", "-100"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Got values mv=80, mm=0, mp=-100\n"
            "alsa_pan=-80, alsa_vol_l=80, alsa_vol_r=0\n"
            "lf=0.92832, lr=0.00000\n"
            "system(amixer sset Master 92%,0% >/dev/null)\n"
            "master_volume=80,master_panning=-100,master_mute=0,raw_alsa_l=92,raw_alsa_r=0\n"
            "-100\n");
}

TEST_F(VolumeToolTest, MuteSilencesAndWritesTheDriverFiles) {
  Settings("80", "0", "0");
  ToolRun r = Tool({"--master_mute=1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1\n");
  EXPECT_EQ(AmixerCalls(), std::vector<std::string>{"sset Master 0%,0%"});
  EXPECT_EQ(Read(kRightMute), "1\n");
  EXPECT_EQ(Read(kLeftMute), "1\n");
  EXPECT_EQ(Read("/psp/mute"), "1\n");
  EXPECT_EQ(Read("/psp/volume"), "80");  // the volume is kept for unmuting

  EXPECT_EQ(Tool({"-master_mute", "0"}).status, 0);
  EXPECT_EQ(AmixerCalls().back(), "sset Master 92%,92%");
  EXPECT_EQ(Read(kRightMute), "0\n");
  EXPECT_EQ(Read("/psp/mute"), "0\n");
}

TEST_F(VolumeToolTest, OutOfRangeValuesChangeNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"-master_volume", "101"}, "invalid parameter (master_volume range is 0 -> 100)\n"},
      {{"-master_volume", "-1"}, "invalid parameter (master_volume range is 0 -> 100)\n"},
      {{"99999999999999999999"}, "invalid parameter (master_volume range is 0 -> 100)\n"},
      {{"-master_panning", "101"}, "invalid parameter (master_panning range is -100 -> 100)\n"},
      {{"--master_panning=-101"}, "invalid parameter (master_panning range is -100 -> 100)\n"},
      {{"-master_mute", "2"}, "invalid parameter (master_mute range is 0 -> 1)\n"},
      {{"--master_mute=-1"}, "invalid parameter (master_mute range is 0 -> 1)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Settings("80", "0", "0");
    Write(kRightMute, "0");
    Write(kLeftMute, "0");
    ToolRun r = Tool(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, c.message);
    EXPECT_TRUE(AmixerCalls().empty());
    EXPECT_EQ(Read("/psp/volume"), "80");
    EXPECT_EQ(Read("/psp/mute"), "0");
    EXPECT_EQ(Read(kRightMute), "0");  // checked before the driver sees it
    EXPECT_EQ(Read(kLeftMute), "0");
  }
}

TEST_F(VolumeToolTest, ParametersMustBeNumeric) {
  struct Case {
    std::vector<std::string> args;
    const char* first_line;
  };
  const Case cases[] = {
      {{"abc"},
       "invalid argument \"abc\" specified for master_volume - only numeric arguments accepted\n"},
      {{"-master_volume", "abc"},
       "invalid argument \"abc\" specified for command master_volume - only numeric arguments "
       "accepted\n"},
      // The next word is the parameter whatever it looks like.
      {{"-master_volume", "--debug"},
       "invalid argument \"--debug\" specified for command master_volume - only numeric "
       "arguments accepted\n"},
      {{"--Master_Panning=left"},
       "invalid argument \"left\" specified for command master_panning - only numeric "
       "arguments accepted\n"},
      {{"--master_mute="},
       "invalid argument \"\" specified for command master_mute - only numeric arguments "
       "accepted\n"},
      {{"-master_mute", "00"},
       "invalid argument \"00\" specified for command master_mute - only numeric arguments "
       "accepted\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Settings("80", "0", "0");
    Write(kRightMute, "0");
    ToolRun r = Tool(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, std::string(c.first_line) + kHelp);
    EXPECT_TRUE(AmixerCalls().empty());
    EXPECT_EQ(Read("/psp/volume"), "80");
    EXPECT_EQ(Read(kRightMute), "0");
  }
}

TEST_F(VolumeToolTest, UnknownCommandsPrintTheHelp) {
  // "-1" too: a leading dash makes a command, never a volume.
  for (const char* arg : {"-loud", "--master_volume_max", "-master_volume=5", "-", "--",
                          "-help", "--debug=1", "-1"}) {
    SCOPED_TRACE(arg);
    ToolRun r = Tool({arg});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, std::string("dorvik_set_volume error: unknown command specified\n") + kHelp);
  }
  EXPECT_TRUE(AmixerCalls().empty());
  EXPECT_FALSE(Exists("/psp/volume"));
}

TEST_F(VolumeToolTest, HelpAndVersion) {
  for (const char* arg : {"--help", "--HELP"}) {
    SCOPED_TRACE(arg);
    ToolRun r = Tool({arg, "50"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kHelp);
  }
  for (const char* arg : {"--version", "--VER", "--verbose"}) {
    SCOPED_TRACE(arg);
    ToolRun r = Tool({arg});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "dorvik_set_volume v1.10\n");
  }
  EXPECT_TRUE(AmixerCalls().empty());
  EXPECT_FALSE(Exists("/psp/volume"));
}

TEST_F(VolumeToolTest, ACommandWithoutParameterPrintsItsValue) {
  struct Case {
    std::vector<std::string> args;
    const char* file;
    const char* stored;  // null: missing
    const char* printed;
    const char* after;
  };
  const Case cases[] = {
      {{"-master_panning"}, "/psp/pan", nullptr, "0\n", "0\n"},
      {{"-master_panning"}, "/psp/pan", "-20", "-20\n", "-20"},
      {{"--master_mute"}, "/psp/mute", "1", "1\n", "1"},
      {{"-MASTER_MUTE"}, "/psp/mute", nullptr, "0\n", "0\n"},
      {{"-master_volume"}, "/psp/volume", "35", "35\n", "35"},
      {{"60", "-master_volume"}, "/psp/volume", nullptr, "60\n", "60\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + " " + (c.stored ? c.stored : "missing"));
    unlink(root_.Path(c.file).c_str());
    if (c.stored) Write(c.file, c.stored);
    ToolRun r = Tool(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.printed);
    EXPECT_EQ(Read(c.file), c.after);
  }
  EXPECT_TRUE(AmixerCalls().empty());
}

TEST_F(VolumeToolTest, WithoutPspTheMixerIsStillSet) {
  ASSERT_EQ(rmdir(root_.Path("/psp").c_str()), 0);
  ToolRun r = Tool({"50"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Warning: /psp does not exist\n50\n");
  EXPECT_EQ(AmixerCalls(), std::vector<std::string>{"sset Master 79%,79%"});
  EXPECT_FALSE(Exists("/psp"));
}

TEST_F(VolumeToolTest, AnUnwritableSettingsFileIsAnError) {
  ASSERT_TRUE(root_.MakeDir("/psp/volume"));  // cannot be opened for writing
  ToolRun r = Tool({"50"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "Error: cannot write to /psp/volume\n");
  EXPECT_EQ(AmixerCalls(), std::vector<std::string>{"sset Master 79%,79%"});  // set before
  r = Tool({});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "100\nError: cannot write to /psp/volume\n");
}

TEST_F(VolumeToolTest, WithoutTheAudioDriverMuteStillWorks) {
  ASSERT_EQ(rmdir(root_.Path("/proc/dorvik/audio/mixer/right-speaker").c_str()), 0);
  ToolRun r = Tool({"-master_mute", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1\n");
  EXPECT_EQ(Read(kLeftMute), "1\n");
  EXPECT_EQ(Read("/psp/mute"), "1\n");
}

}  // namespace
