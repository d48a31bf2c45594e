// dorvik_set_volume run for real, as the player and a user run it: a child
// process with DORVIK_ROOT set to a private folder, and a fake amixer first on
// PATH that records how it was called.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <ostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/support/fake_tools.h"
#include "tests/support/run_queue_wait.h"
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
  std::string err;
  bool timed_out = false;  // killed at its time-out
  long ms = 0;             // from its start to its end
  double waited_ms = 0;    // of that, runnable but waiting for a processor
};

// Runs a program with its output and error streams caught; safe to call from
// several threads at once. One still running after timeout_ms (when not
// negative) is killed.
ToolRun RunProgram(std::vector<std::string> argv_text, int timeout_ms = -1) {
  std::vector<char*> argv;
  for (std::string& s : argv_text) argv.push_back(&s[0]);
  argv.push_back(nullptr);

  ToolRun run;
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    close(out[0]);
    close(err[0]);
    ADD_FAILURE() << "cannot run " << argv[0];
    return run;
  }
  // Both streams to their ends, or to the time-out.
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&run.out, &run.err};
  int open_streams = 2;
  while (open_streams > 0) {
    int wait_ms = -1;
    if (run.timed_out) {
      wait_ms = 5000;  // for what the killed program's children still write
    } else if (timeout_ms >= 0) {
      const long spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
      wait_ms = spent >= timeout_ms ? 0 : static_cast<int>(timeout_ms - spent);
    }
    const int ready = poll(fds, 2, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0 && run.timed_out) break;
    if (ready == 0) {
      run.timed_out = true;
      kill(pid, SIGKILL);
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        texts[i]->append(buf, static_cast<size_t>(n));
        continue;
      }
      close(fds[i].fd);
      fds[i].fd = -1;
      --open_streams;
    }
  }
  for (const struct pollfd& f : fds)
    if (f.fd >= 0) close(f.fd);
  // What the kernel counts of its wait for a processor, read while it is a
  // zombie still.
  siginfo_t ended;
  while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  run.waited_ms = dv::RunQueueWaitMs(pid);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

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
    return RunProgram(argv_text);
  }

  // The three settings files as they were left.
  void Settings(const char* volume, const char* pan, const char* mute) {
    if (volume) Write("/psp/volume", volume);
    if (pan) Write("/psp/pan", pan);
    if (mute) Write("/psp/mute", mute);
  }

  // The names in a folder, sorted.
  std::vector<std::string> Files(const std::string& device_folder) const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(root_.Path(device_folder).c_str())) {
      while (struct dirent* e = readdir(dir))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The words that run a program as another user (nobody), as the test
  // (root) may.
  static std::vector<std::string> AsOtherUser(const std::vector<std::string>& argv) {
    std::vector<std::string> words = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    words.insert(words.end(), argv.begin(), argv.end());
    return words;
  }
  // amixer's record, there and writable by any user's run.
  bool OpenAmixerRecord() const {
    const std::string calls = tools_.dir() + "/amixer.calls";
    return (root_.Exists("/bin/amixer.calls") || WriteWholeFile(calls, "")) && chmod(calls.c_str(), 0666) == 0;
  }
  // Whether the other user reaches the tool, the fake amixer and its record
  // (setpriv is there, and the folders on the way let them through).
  bool OtherUserReachesTheTool() const {
    return RunProgram(AsOtherUser({"sh", "-c",
                                   "test -x \"$0\" && test -x \"$1/amixer\" && test -w \"$1/amixer.calls\"",
                                   dv::VolumeTool(), tools_.dir()}),
                      30000)
               .status == 0;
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

// An empty file is what a writer that truncates in place leaves for a moment
// (or for good, when it dies there): no value anybody set, and no missing
// file either. Nothing is printed for the player to take, no default is
// stored, and a change of another setting does not read it as 0 or 100.
TEST_F(VolumeToolTest, AnEmptyOrGarbledVolumeFileIsNotTakenForMissing) {
  for (const char* stored : {"", "\n", "loud\n", " \n", "+", "5x\n", "1 2\n", "+-1", "\r\n50\n"}) {
    SCOPED_TRACE(stored);
    Settings(stored, "0", "0");
    ToolRun r = Tool({});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: cannot read /psp/volume (no number in it)\n");
    EXPECT_EQ(Read("/psp/volume"), stored);
    r = Tool({"-master_panning", "0"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error: cannot read /psp/volume (no number in it)\n");
    EXPECT_TRUE(AmixerCalls().empty());
    EXPECT_EQ(Read("/psp/volume"), stored);
    // Setting the volume mends it.
    r = Tool({"50"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "50\n");
    EXPECT_EQ(Read("/psp/volume"), "50\n");
    ASSERT_EQ(AmixerCalls().size(), 1u);
    EXPECT_EQ(AmixerCalls().back(), "sset Master 79%,79%");
    EXPECT_EQ(Tool({}).out, "50\n");
    tools_.ClearCalls("amixer");
  }
}

// Files written by hand hold one decimal integer each way a person writes
// it: blanks around it, a sign, leading zeros, a CRLF. Each is read as its
// number: printed as it stands, and in force when a panning run sets the
// mixer; the panning run changes the pan alone (a volume or mute file keeps
// its text).
TEST_F(VolumeToolTest, HandWrittenFilesAreReadPrintedAndChangedByAPanningRun) {
  struct Case {
    const char* file;
    const char* stored;
    const char* printed;  // by the run that prints this value
    const char* amixer;   // of the panning run to 50 (volume 80 unless the row's own)
  };
  const Case cases[] = {
      {"/psp/volume", "0 ", "0 \n", "sset Master 0%,0%"},
      {"/psp/volume", " 0", " 0\n", "sset Master 0%,0%"},
      {"/psp/volume", "00", "00\n", "sset Master 0%,0%"},
      {"/psp/volume", "+0", "+0\n", "sset Master 0%,0%"},
      {"/psp/volume", "-0", "-0\n", "sset Master 0%,0%"},
      {"/psp/volume", "-0\n", "-0\n", "sset Master 0%,0%"},
      {"/psp/volume", "\t0\t\n", "\t0\t\n", "sset Master 0%,0%"},
      {"/psp/volume", "5 ", "5 \n", "sset Master 31%,36%"},
      {"/psp/volume", " 80", " 80\n", "sset Master 73%,92%"},
      {"/psp/volume", "+80", "+80\n", "sset Master 73%,92%"},
      {"/psp/volume", "080\r\n", "080\n", "sset Master 73%,92%"},
      {"/psp/volume", " +0100 \n", " +0100 \n", "sset Master 79%,100%"},
      {"/psp/pan", "-0", "-0\n", "sset Master 73%,92%"},
      {"/psp/pan", " -050 ", " -050 \n", "sset Master 73%,92%"},
      {"/psp/pan", "+0\n", "+0\n", "sset Master 73%,92%"},
      {"/psp/mute", " 1", " 1\n", "sset Master 0%,0%"},
      {"/psp/mute", "+01\n", "+01\n", "sset Master 0%,0%"},
      {"/psp/mute", "00 ", "00 \n", "sset Master 73%,92%"},
      {"/psp/mute", "-0", "-0\n", "sset Master 73%,92%"},
  };
  const std::map<std::string, std::vector<std::string>> print_args = {
      {"/psp/volume", {}}, {"/psp/pan", {"-master_panning"}}, {"/psp/mute", {"-master_mute"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " \"" + c.stored + "\"");
    Settings("80", "0", "0");
    Write(c.file, c.stored);
    ToolRun r = Tool(print_args.at(c.file));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.printed);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(AmixerCalls().empty());
    EXPECT_EQ(Read(c.file), c.stored);

    r = Tool({"-master_panning", "50"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "50\n");
    ASSERT_EQ(AmixerCalls().size(), 1u);
    EXPECT_EQ(AmixerCalls().back(), c.amixer);
    EXPECT_EQ(Read("/psp/pan"), "50\n");
    if (strcmp(c.file, "/psp/pan") != 0) EXPECT_EQ(Read(c.file), c.stored);
    tools_.ClearCalls("amixer");
  }
  // A stored pan is read as its number too: a volume run lowers the left.
  Settings("80", " -050\r\n", "0");
  ToolRun r = Tool({"80"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(AmixerCalls(), std::vector<std::string>{"sset Master 92%,73%"});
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

// Twenty callers at once, round after round: setters of the volume, the pan
// and the mute (some all three in one run) and readers as the player reads.
// Every value printed or left is one somebody set, a watcher never finds a
// settings file empty or torn, and the mixer and the driver's mute end as
// the stored values give them.
TEST_F(VolumeToolTest, TwentyCallersAtOnceLeaveOnlyValuesSomebodySet) {
  Settings("20\n", "0\n", "0\n");
  Write(kRightMute, "0\n");
  Write(kLeftMute, "0\n");
  constexpr int kCallers = 20;
  constexpr int kRounds = 4;
  const std::set<std::string> volumes = {"20", "30", "40", "50"};
  const std::set<std::string> pans = {"0", "-60", "60"};
  const std::set<std::string> mutes = {"0", "1"};
  struct Caller {
    std::vector<std::vector<std::string>> turns;  // its arguments, round by round
    const std::set<std::string>* reads;           // a reader: what it may print
  };
  // Callers past the table's end read the volume as the player does.
  const std::vector<Caller> callers = {
      {{{"30"}, {"40"}}, nullptr},
      {{{"-master_volume", "50"}, {"-master_volume", "30"}}, nullptr},
      {{{"--master_volume=40"}}, nullptr},
      {{{"-master_panning", "-60"}, {"-master_panning", "60"}}, nullptr},
      {{{"--master_panning=60"}, {"--master_panning=0"}}, nullptr},
      {{{"-master_mute", "1"}, {"-master_mute", "0"}}, nullptr},
      {{{"--master_mute=0"}, {"--master_mute=1"}}, nullptr},
      {{{"-master_volume", "30", "-master_panning", "-60", "-master_mute", "1"},
        {"-master_volume", "50", "-master_panning", "60", "-master_mute", "0"}},
       nullptr},
      {{{"-master_mute", "0", "-master_panning", "0", "50"}}, nullptr},
      {{{"-master_panning"}}, &pans},
      {{{"-master_mute"}}, &mutes},
  };
  const std::map<std::string, const std::set<std::string>*> files = {
      {"/psp/volume", &volumes}, {"/psp/pan", &pans}, {"/psp/mute", &mutes}};

  std::mutex lock;
  std::vector<std::string> faults;
  auto fault = [&](const std::string& what) {
    std::lock_guard<std::mutex> hold(lock);
    if (faults.size() < 20) faults.push_back(what);
  };
  std::atomic<bool> done{false};
  std::atomic<long> watched{0};
  std::thread watcher([&] {
    while (!done.load()) {
      for (const auto& file : files) {
        const std::string content = ReadWholeFile(root_.Path(file.first));
        ++watched;
        const size_t end = content.find('\n');
        if (end == std::string::npos || end + 1 != content.size() ||
            !file.second->count(content.substr(0, end)))
          fault(file.first + " read as \"" + content + "\"");
      }
    }
  });
  std::vector<std::thread> threads;
  std::atomic<int> reads{0};
  for (int caller = 0; caller < kCallers; ++caller) {
    threads.emplace_back([&, caller] {
      const bool player = static_cast<size_t>(caller) >= callers.size();
      for (int round = 0; round < kRounds; ++round) {
        std::vector<std::string> args;
        const std::set<std::string>* reads_from = &volumes;
        if (!player) {
          const Caller& c = callers[static_cast<size_t>(caller)];
          args = c.turns[static_cast<size_t>(round) % c.turns.size()];
          reads_from = c.reads;
        }
        const ToolRun r = Tool(args);
        std::string said = "dorvik_set_volume";
        for (const std::string& a : args) said += " " + a;
        said += " -> " + std::to_string(r.status) + " \"" + r.out + "\" \"" + r.err + "\"";
        if (r.status != 0 || !r.err.empty() || r.out.empty() || r.out.back() != '\n') {
          fault(said);
          continue;
        }
        const std::string printed = r.out.substr(0, r.out.size() - 1);
        if (reads_from) {
          ++reads;
          if (!reads_from->count(printed)) fault(said);
        } else {
          // A setter prints the last value it set.
          const std::string& last = args.back();
          const size_t eq = last.find('=');
          if (printed != (eq == std::string::npos ? last : last.substr(eq + 1))) fault(said);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  done = true;
  watcher.join();
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_GT(watched.load(), 3 * kRounds);
  EXPECT_EQ(reads.load(), (kCallers - 9) * kRounds);

  // The mixer holds what the stored values give: setting them once more
  // asks amixer for the levels it was left with, and the driver's mute is
  // the stored one.
  const std::vector<std::string> calls = AmixerCalls();
  ASSERT_FALSE(calls.empty());
  const std::string volume = Read("/psp/volume");
  const std::string pan = Read("/psp/pan");
  const std::string mute = Read("/psp/mute");
  EXPECT_EQ(Read(kRightMute), mute);
  EXPECT_EQ(Read(kLeftMute), mute);
  const ToolRun again = Tool({"-master_volume", volume.substr(0, volume.size() - 1),
                              "-master_panning", pan.substr(0, pan.size() - 1), "-master_mute",
                              mute.substr(0, mute.size() - 1)});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(AmixerCalls().back(), calls.back()) << volume << pan << mute;
  // No new file of a writer is left beside the settings.
  EXPECT_EQ(Files("/psp"), (std::vector<std::string>{".volume.lock", "mute", "pan", "volume"}));
}

struct FileOwner {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  bool operator==(const FileOwner& o) const { return uid == o.uid && gid == o.gid && mode == o.mode; }
};

std::ostream& operator<<(std::ostream& out, const FileOwner& o) {
  return out << o.uid << ":" << o.gid << " " << std::oct << o.mode << std::dec;
}

FileOwner OwnerOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return {0, 0, 07777};
  return {st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
}

mode_t CurrentUmask() {
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

// A settings file changed by a run keeps the owner, group and mode it had (a
// private volume of another user stays theirs and private); one made afresh
// is made as an open for writing makes it. A run that could not keep them
// (not root, and the file another's) changes nothing and says why.
TEST_F(VolumeToolTest, AChangedSettingsFileKeepsItsOwnerAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
  Settings("50\n", "0\n", nullptr);
  ASSERT_EQ(chown(root_.Path("/psp/volume").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(root_.Path("/psp/volume").c_str(), 0600), 0);
  ASSERT_EQ(chown(root_.Path("/psp/pan").c_str(), 65534, 0), 0);
  ASSERT_EQ(chmod(root_.Path("/psp/pan").c_str(), 0640), 0);
  ToolRun r = Tool({"-master_volume", "30", "-master_panning", "20", "-master_mute", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read("/psp/volume"), "30\n");
  EXPECT_EQ(Read("/psp/pan"), "20\n");
  EXPECT_EQ(Read("/psp/mute"), "0\n");
  EXPECT_EQ(OwnerOf(root_.Path("/psp/volume")), (FileOwner{65534, 65534, 0600}));
  EXPECT_EQ(OwnerOf(root_.Path("/psp/pan")), (FileOwner{65534, 0, 0640}));
  EXPECT_EQ(OwnerOf(root_.Path("/psp/mute")), (FileOwner{0, 0, static_cast<mode_t>(0666 & ~CurrentUmask())}));
  EXPECT_EQ(Files("/psp"), (std::vector<std::string>{".volume.lock", "mute", "pan", "volume"}));

  // Another user cannot give a new file to root: root's volume stays.
  ASSERT_EQ(chmod(root_.root().c_str(), 0755), 0);
  ASSERT_EQ(chown(root_.Path("/psp").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown(root_.Path("/psp/volume").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(root_.Path("/psp/volume").c_str(), 0666), 0);
  ASSERT_TRUE(OpenAmixerRecord());
  if (!OtherUserReachesTheTool()) GTEST_SKIP() << "the other user cannot reach the tool or the test's folder";
  r = RunProgram(AsOtherUser({dv::VolumeTool(), "40"}), 30000);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "Error: cannot write to /psp/volume\n");
  EXPECT_EQ(r.err, "dorvik_set_volume: /psp/volume: Operation not permitted; the stored value stays\n");
  EXPECT_EQ(Read("/psp/volume"), "30\n");
  EXPECT_EQ(OwnerOf(root_.Path("/psp/volume")), (FileOwner{0, 0, 0666}));
  EXPECT_EQ(Files("/psp"), (std::vector<std::string>{".volume.lock", "mute", "pan", "volume"}));
}

// What may stand at the lock's name instead of a lock file, each made by
// root before its runs: a FIFO (a run that opened it to lock would wait for
// a writer for ever), a folder, a dangling link, a link to a file (a lock
// taken through it would be taken elsewhere; a lock file made through it
// would be made elsewhere), and a file the caller may not open. Ten setters
// at once, round after round, as root and as another user: no run waits for
// anything but the others' turns (a read ends within 2 s; in a round of
// setters, which take the lock in turn, each ends within 2 s of the one
// before it; each allowed on top what it waited for a processor, as the
// kernel counts it, which a busy machine adds), and after every round the
// stored volume and pan are one setter's, whose levels are the mixer's
// last call; or, where the lock cannot be had, every run says why and
// nothing changed. A read that stores a missing default takes the lock
// too.
TEST_F(VolumeToolTest, WhateverStandsAtTheLockNeitherHangsARunNorIsSkipped) {
  constexpr uid_t kOther = 65534;
  constexpr long kRunLimitMs = 2000;
  constexpr int kRounds = 2;
  if (geteuid() != 0) GTEST_SKIP() << "runs as another user need root (setpriv)";
  ASSERT_EQ(chmod(root_.root().c_str(), 0755), 0);
  auto clear_calls = [&] {
    tools_.ClearCalls("amixer");
    return OpenAmixerRecord();
  };
  ASSERT_TRUE(clear_calls());
  if (!OtherUserReachesTheTool())
    GTEST_SKIP() << "the other user cannot reach the tool or the test's folder (setpriv, TMPDIR)";

  const std::string psp = root_.Path("/psp");
  const std::string lock = root_.Path("/psp/.volume.lock");
  const std::string target = root_.Path("/psp/target");
  struct LockCase {
    const char* name;
    std::function<bool()> make;
    bool refused_to_other;  // the other user can neither lock it nor replace it
  };
  const LockCase lock_cases[] = {
      {"a FIFO", [&] { return mkfifo(lock.c_str(), 0644) == 0; }, false},
      {"a folder", [&] { return mkdir(lock.c_str(), 0755) == 0; }, false},
      {"a dangling link", [&] { return symlink("gone", lock.c_str()) == 0; }, false},
      {"a link to a file", [&] { return WriteWholeFile(target, "keep\n") && symlink("target", lock.c_str()) == 0; },
       false},
      {"a file the caller cannot open",
       [&] { return WriteWholeFile(lock, "") && chmod(lock.c_str(), 0) == 0; }, true},
  };
  // Each setter's volume and pan, and the mixer call they give: no two alike.
  struct Setter {
    const char* volume;
    const char* pan;
    const char* amixer;
  };
  const Setter setters[] = {
      {"80", "50", "sset Master 73%,92%"},   {"80", "-100", "sset Master 92%,0%"},
      {"100", "50", "sset Master 79%,100%"}, {"100", "-50", "sset Master 100%,79%"},
      {"50", "0", "sset Master 79%,79%"},    {"40", "0", "sset Master 73%,73%"},
      {"100", "0", "sset Master 100%,100%"}, {"80", "0", "sset Master 92%,92%"},
      {"50", "50", "sset Master 62%,79%"},   {"80", "-50", "sset Master 92%,73%"},
  };
  const std::string refusal =
      "dorvik_set_volume: /psp/.volume.lock: the caller may not open it: Permission denied; nothing changed\n";
  long longest_read = 0;
  long longest_run = 0;  // a setter's, its turn's wait included
  long longest_gap = 0;  // between a round's successive ends
  double longest_wait = 0;  // for a processor, of one run

  for (const bool other : {false, true}) {
    const uid_t uid = other ? kOther : 0;
    auto tool = [&](const std::vector<std::string>& args) {
      std::vector<std::string> argv = {dv::VolumeTool()};
      argv.insert(argv.end(), args.begin(), args.end());
      return RunProgram(other ? AsOtherUser(argv) : argv, 30000);
    };
    for (const LockCase& c : lock_cases) {
      SCOPED_TRACE(std::string(c.name) + (other ? ", as another user" : ", as root"));
      const bool refused = other && c.refused_to_other;
      ASSERT_TRUE(RemoveTree(psp));
      ASSERT_TRUE(root_.MakeDir("/psp"));
      ASSERT_EQ(chown(psp.c_str(), uid, uid), 0);
      for (const char* name : {"/psp/pan", "/psp/mute"}) {
        Write(name, "0\n");
        ASSERT_EQ(chown(root_.Path(name).c_str(), uid, uid), 0);
      }
      ASSERT_TRUE(c.make()) << strerror(errno);
      ASSERT_TRUE(clear_calls());

      ToolRun read = tool({});
      EXPECT_FALSE(read.timed_out);
      EXPECT_LT(read.ms, kRunLimitMs + read.waited_ms) << "waited " << read.waited_ms << " ms for a processor";
      longest_read = std::max(longest_read, read.ms);
      if (refused) {
        EXPECT_EQ(read.status, 255);
        EXPECT_EQ(read.out, "100\nError: cannot lock /psp/.volume.lock\n");
        EXPECT_EQ(read.err, refusal);
        EXPECT_FALSE(Exists("/psp/volume"));
      } else {
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.out, "100\n");
        EXPECT_EQ(Read("/psp/volume"), "100\n");
      }

      for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<ToolRun> runs(std::size(setters));
        // When each ended, in ms after the round began, and its wait for a
        // processor.
        std::vector<std::pair<long, double>> ends(std::size(setters));
        std::promise<void> go;
        std::shared_future<void> start = go.get_future().share();
        std::vector<std::thread> threads;
        const auto began = std::chrono::steady_clock::now();
        for (size_t i = 0; i < std::size(setters); ++i) {
          threads.emplace_back([&, i] {
            start.wait();
            runs[i] = tool({"-master_volume", setters[i].volume, "-master_panning", setters[i].pan});
            ends[i] = {static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - began)
                                             .count()),
                       runs[i].waited_ms};
          });
        }
        go.set_value();
        for (std::thread& t : threads) t.join();
        // The runs by when they ended: each within the limit of the one
        // before it (the first, of the round's start).
        std::sort(ends.begin(), ends.end());
        for (size_t i = 0; i < ends.size(); ++i) {
          const long gap = ends[i].first - (i ? ends[i - 1].first : 0);
          EXPECT_LT(gap, kRunLimitMs + ends[i].second)
              << "run " << i << " of its round ended at " << ends[i].first << " ms, having waited "
              << ends[i].second << " ms for a processor";
          longest_gap = std::max(longest_gap, gap);
          longest_wait = std::max(longest_wait, ends[i].second);
        }
        for (const ToolRun& r : runs) longest_run = std::max(longest_run, r.ms);
        for (size_t i = 0; i < runs.size(); ++i) {
          const ToolRun& r = runs[i];
          SCOPED_TRACE(std::string("setter ") + setters[i].volume + " " + setters[i].pan);
          EXPECT_FALSE(r.timed_out);
          if (refused) {
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.out, "Error: cannot lock /psp/.volume.lock\n");
            EXPECT_EQ(r.err, refusal);
          } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, std::string(setters[i].pan) + "\n");
            EXPECT_EQ(r.err, "");
          }
        }
        const std::vector<std::string> mixer = AmixerCalls();
        if (refused) {
          EXPECT_TRUE(mixer.empty());
          EXPECT_FALSE(Exists("/psp/volume"));
          EXPECT_EQ(Read("/psp/pan"), "0\n");
          continue;
        }
        ASSERT_EQ(mixer.size(), std::size(setters) * static_cast<size_t>(round + 1));
        const std::string volume = Read("/psp/volume");
        const std::string pan = Read("/psp/pan");
        const Setter* last = nullptr;
        for (const Setter& s : setters)
          if (volume == std::string(s.volume) + "\n" && pan == std::string(s.pan) + "\n") last = &s;
        ASSERT_NE(last, nullptr) << "stored " << volume << " and " << pan << ": no one setter's";
        EXPECT_EQ(mixer.back(), last->amixer) << "stored " << volume << " and " << pan;
      }

      // What the lock is now: a lock file in the place of what stood there
      // (never what a link named), or the file nobody could open, as it was.
      struct stat st;
      ASSERT_EQ(lstat(lock.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      if (refused || std::string(c.name) == "a file the caller cannot open") {
        EXPECT_EQ(st.st_mode & 07777, 0u) << "the file stays as it was";
      }
      if (std::string(c.name) == "a link to a file") {
        EXPECT_EQ(ReadWholeFile(target), "keep\n");
      }
    }
  }
  RecordProperty("longest_read_ms", static_cast<int>(longest_read));
  RecordProperty("longest_setter_ms", static_cast<int>(longest_run));
  RecordProperty("longest_gap_ms", static_cast<int>(longest_gap));
  RecordProperty("longest_processor_wait_ms", static_cast<int>(longest_wait));
}

// A store that is full, or mounted read-only, refuses the new values: the
// run says so (the device's line, and the reason on the error stream), and
// the three stored values stay as they were, whole, with no new file left
// beside them. The store is a tiny tmpfs in a mount namespace of the test's
// own (a user namespace too, so no root rights are needed).
TEST_F(VolumeToolTest, AFullOrReadOnlyStoreFailsClearlyAndKeepsTheOldValues) {
  if (RunProgram({"unshare", "-rm", "true"}).status != 0)
    GTEST_SKIP() << "no user and mount namespaces here (unshare -rm): no private store to fill";
  struct Case {
    const char* name;
    const char* spoil;  // shell commands that make $psp full or read-only
    const char* reason;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"full", "dd if=/dev/zero of=\"$psp/filler\" bs=4096 count=64 2>/dev/null",
       "No space left on device", {".volume.lock", "filler", "mute", "pan", "volume"}},
      {"read-only", "mount -o remount,ro \"$psp\"", "Read-only file system",
       {".volume.lock", "mute", "pan", "volume"}},
      // No lock can be made there, and nothing stored: the runs go as on a
      // store without one, and the writes say why.
      {"read-only without a lock file", "rm \"$psp/.volume.lock\" && mount -o remount,ro \"$psp\"",
       "Read-only file system", {"mute", "pan", "volume"}},
  };
  ASSERT_TRUE(root_.MakeDir("/out"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script =
        std::string(
            "psp=\"$DORVIK_ROOT/psp\"; out=\"$DORVIK_ROOT/out\"; tool=\"$1\"\n"
            "mount -t tmpfs -o size=16k tmpfs \"$psp\" || exit 90\n"
            "\"$tool\" -master_volume 30 -master_panning 20 -master_mute 1 >/dev/null || exit 91\n") +
        c.spoil +
        "\n"
        "\"$tool\" -master_volume 70 -master_panning -20 -master_mute 0 >\"$out/all.out\" "
        "2>\"$out/all.err\"; echo $? >\"$out/all.status\"\n"
        "\"$tool\" 80 >\"$out/one.out\" 2>\"$out/one.err\"; echo $? >\"$out/one.status\"\n"
        "\"$tool\" >\"$out/read.out\" 2>\"$out/read.err\"; echo $? >\"$out/read.status\"\n"
        "for f in volume pan mute; do cat \"$psp/$f\" >\"$out/$f\"; done\n"
        "ls -A \"$psp\" >\"$out/ls\"\n";
    const ToolRun run = RunProgram({"unshare", "-rm", "sh", "-c", script, "sh", dv::VolumeTool()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    for (const char* step : {"all", "one"}) {
      SCOPED_TRACE(step);
      EXPECT_EQ(Read(std::string("/out/") + step + ".status"), "255\n");
      EXPECT_EQ(Read(std::string("/out/") + step + ".out"), "Error: cannot write to /psp/volume\n");
      EXPECT_EQ(Read(std::string("/out/") + step + ".err"),
                std::string("dorvik_set_volume: /psp/volume: ") + c.reason +
                    "; the stored value stays\n");
    }
    EXPECT_EQ(Read("/out/read.status"), "0\n");
    EXPECT_EQ(Read("/out/read.out"), "30\n");
    EXPECT_EQ(Read("/out/volume"), "30\n");
    EXPECT_EQ(Read("/out/pan"), "20\n");
    EXPECT_EQ(Read("/out/mute"), "1\n");
    std::string left;
    for (const std::string& name : c.left) left += name + "\n";
    EXPECT_EQ(Read("/out/ls"), left);
  }
}

}  // namespace
