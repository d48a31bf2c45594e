// The player's process services: the heartbeat file, the hourly time
// check, the cache statistics page, power-off and the program run after
// shutdown, the media daemon's and media players' signals, the capability
// query, the memory monitor, the frame-timing samples and the video
// statistics line. The millisecond clock is the test's; the wall clock a
// seam.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/instance/client_timing_object.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/net/http_cache_object.h"
#include "dorvik/process/process_services.h"
#include "dorvik/process/run_time_report.h"
#include "dorvik/process/si_time.h"
#include "tests/dorvik/client_fixture.h"
#include "tests/support/fake_tools.h"
#include "tests/support/test_clock.h"

namespace {

// SetUp does not reset this value, so a test that depends on the wall clock sets it before its
// first call.
time_t g_wall = 0;
time_t Wall() { return g_wall; }

// The services keep their state per process, not per instance, so it is reset on both sides of a
// test: a heartbeat or memory reading left by one test would otherwise shift the intervals of the
// next.
class ServicesTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_TRUE(root_.MakeDir("/tmp"));
    ASSERT_TRUE(root_.MakeDir("/var/run"));
    ClientObject::ResetServicesForTest();
    MemoryStateMonitor::ResetForTest();
    SetWallClockForTest(&Wall);
  }
  void TearDown() override {
    ClientObject::ResetServicesForTest();
    MemoryStateMonitor::ResetForTest();
    // Null takes the test's clock out again, so that later fixtures in the same program do not
    // read g_wall.
    SetWallClockForTest(nullptr);
    ResetTimeZoneStateForTest();
    ResetRunTimesForTest();
    ClientTest::TearDown();
  }
  // The modification time of a file of the root, 0 when missing.
  time_t Modified(const std::string& device_path) {
    struct stat st;
    // lstat judges the name itself, so a link at the path gives the link's own time and not its
    // target's.
    return lstat(root_.Path(device_path).c_str(), &st) == 0 ? st.st_mtime : 0;
  }
  // A negative buffers_k leaves the Buffers line out, while 0 writes it with the value 0. A
  // cached_k of 0 leaves the Cached line out altogether, which is how the refused reading is made.
  // Buffers is followed by a tab and the other names by spaces, so the reader has to take both.
  void SetMeminfo(unsigned free_k, unsigned cached_k, int buffers_k = -1) {
    std::string text = "MemTotal:        62000 kB\nMemFree:  " + std::to_string(free_k) + " kB\n";
    if (buffers_k >= 0) text += "Buffers:\t" + std::to_string(buffers_k) + " kB\n";
    if (cached_k) text += "Cached: " + std::to_string(cached_k) + " kB\n";
    ASSERT_TRUE(root_.WriteFile("/proc/meminfo", text));
  }
};

TEST_F(ServicesTest, TheHeartBeatTouchesItsFileEveryFifteenSeconds) {
  // HeartBeat gets its time as an argument; this counter matters for ResetHeartBeat below, which
  // works from the current 500000 ms.
  TestClock clock(root_, 500000);
  SI_GetRawTime();  // opens the clock, which logs
  // 3725 s is 1 h 2 min 5 s. The uptime line is matched only up to the minutes, so a few seconds
  // spent in the test do not change the result.
  SetRunStartTime(time(nullptr) - 3725);
  ClientObject::process().SetLastHeartBeat(0);
  // Log() hands over what was logged and empties it; a bare call like this one drops earlier
  // lines, so that the next check sees just its own.
  Log();
  ClientObject::HeartBeat(20000, "");
  EXPECT_TRUE(root_.Exists("/tmp/vorlaheartbeat"));
  EXPECT_NE(Log().find("ClientObject::HeartBeat(20000) elapsed 20.000s created /tmp/vorlaheartbeat\n"),
            std::string::npos);
  // Aged by a minute so that a touch shows.
  const std::string file = root_.Path("/tmp/vorlaheartbeat");
  // Both times become 1000 s after the epoch, so a touch shows as a larger value and an untouched
  // file still reads exactly 1000.
  struct timespec old_times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old_times, 0), 0);
  ClientObject::HeartBeat(30000, "");
  EXPECT_EQ(Modified("/tmp/vorlaheartbeat"), 1000) << "10 s later: untouched";
  EXPECT_EQ(Log(), "");
  // 36001 - 20000 = 16001 ms, past the 15 s limit. The high shown is the one before this beat,
  // 20.000 s from the first, and the text passed in ends the line.
  ClientObject::HeartBeat(36001, " (no stepped instances)");
  EXPECT_GT(Modified("/tmp/vorlaheartbeat"), 1000) << "16 s after the last beat";
  const std::string log = Log();
  EXPECT_NE(log.find("ClientObject::HeartBeat(36001) elapsed 16.001s prev high 20.000s (no stepped instances)\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("player running"), std::string::npos) << "not yet 300 s";
  // A gap above 1000000 ms is not the highest; 300 s after the last report
  // the uptime is logged.
  ClientObject::HeartBeat(36001 + 1000001, "");
  const std::string later = Log();
  EXPECT_NE(later.find("ignoring out of range elapsed value\n"), std::string::npos);
  EXPECT_NE(later.find("ClientObject::HeartBeat() player running 1h 2m "), std::string::npos) << later;
  // This beat comes 16 s after the last and still shows 20.000 s as the high, which proves that
  // the 1000.001 s gap was not kept.
  ClientObject::HeartBeat(36001 + 1000001 + 16000, "");
  EXPECT_NE(Log().find("prev high 20.000s"), std::string::npos);

  // ResetHeartBeat makes the next beat due a second later.
  ClientObject::ResetHeartBeat();
  ClientObject::HeartBeat(500000 + 999, "");
  EXPECT_EQ(Log(), "");
  ClientObject::HeartBeat(500000 + 1001, "");
  EXPECT_NE(Log().find("ClientObject::HeartBeat(501001) elapsed 15.001s"), std::string::npos);

  // A link planted in its place is never followed.
  ASSERT_EQ(unlink(file.c_str()), 0);
  ASSERT_EQ(symlink(root_.Path("/tmp/victim").c_str(), file.c_str()), 0);
  // About 99 s after the last beat, so one is due. The victim does not exist beforehand: an open
  // that followed the link would create it, and its absence shows that none did.
  ClientObject::HeartBeat(600000, "");
  EXPECT_NE(Log().find("failed to create /tmp/vorlaheartbeat errno=" + std::to_string(ELOOP)), std::string::npos);
  EXPECT_FALSE(root_.Exists("/tmp/victim"));
}

TEST_F(ServicesTest, TheTimeCheckRunsOnTheFirstStepOfEachHour) {
  ClientObject* c = Make(true);
  // 1700000000 leaves 800 when divided by 3600, so this is 1699999200 + 36000 = 1700035200, a
  // multiple of 3600.
  g_wall = 1700000000 - 1700000000 % 3600 + 36000;  // a whole hour
  Log();
  c->DoTimeCheck();
  EXPECT_NE(Log().find("ClientObject::DoTimeCheck() elapsed time"), std::string::npos) << "the first call checks";
  EXPECT_TRUE(TimeZoneOffsetValid());
  // One second short of the next hour; the single second added below reaches it, and the check
  // after that is set 3600 s on.
  g_wall += 3599;
  c->DoTimeCheck();
  EXPECT_EQ(Log(), "") << "10:59:59 after 10:00:00";
  g_wall += 1;
  c->DoTimeCheck();
  const std::string log = Log();
  EXPECT_NE(log.find("ClientObject::DoTimeCheck() elapsed time = 3600s now=" + std::to_string(g_wall) +
                     " next check=" + std::to_string(g_wall + 3600) + "\n"),
            std::string::npos)
      << log;
}

TEST_F(ServicesTest, TheStatisticsPageIsTheMastersAndReplacesTheOldOne) {
  // The interval is measured on the millisecond counter, not the wall
  // clock, which a clock set moves.
  TestClock clock(root_, 1000000);
  HTTPCacheObject::GlobalInit(64, 3);
  // The settings are built by hand because this test needs a page file and an interval of 60 s in
  // them.
  ClientSettings* s = new ClientSettings;
  s->master = true;
  s->htmlCacheStatsFile = strdup("/tmp/cgi-bin/stats.html");
  s->htmlCacheWriteInterval = 60;
  ClientObject* master = new ClientObject(s);
  ASSERT_NE(master->cache(), nullptr);
  const char* file = nullptr;
  // A failed open keeps what was there.
  Log();
  // /tmp/cgi-bin does not exist yet, so the temporary file cannot be opened. False asks for a
  // write without regard to the interval; true, further down, asks for the interval to be kept.
  EXPECT_EQ(master->WriteCacheStats(false, &file), 0);
  EXPECT_NE(Log().find("could not open /tmp/cgi-bin/stats.html.tmp for write\n"), std::string::npos);
  ASSERT_TRUE(root_.MakeDir("/tmp/cgi-bin"));
  ASSERT_TRUE(root_.WriteFile("/tmp/cgi-bin/stats.html", "old"));
  clock.Set(1000000);
  g_wall = 1000;
  EXPECT_EQ(master->WriteCacheStats(false, &file), 1);
  EXPECT_STREQ(file, "/tmp/cgi-bin/stats.html");
  EXPECT_NE(root_.ReadFile("/tmp/cgi-bin/stats.html").find("<html"), std::string::npos);
  EXPECT_FALSE(root_.Exists("/tmp/cgi-bin/stats.html.tmp")) << "moved into place";
  // 59 s on the counter but an hour on the wall clock: a check against the wall clock would write
  // here.
  clock.Set(1059000);
  g_wall = 1000 + 3600;  // the clock set forward an hour meanwhile
  EXPECT_EQ(master->WriteCacheStats(true, &file), 0) << "within the interval";
  ClientObject::GetMaster(true);
  EXPECT_EQ(ClientObject::GlobalWriteCacheStats(), 1) << "forced";
  // 1118000 is 118 s after the first page but 59 s after the forced one, so the refusal shows that
  // a forced write starts the interval anew. At 1119000 exactly 60 s have passed, and that is
  // enough.
  clock.Set(1059000 + 59000);
  EXPECT_EQ(master->WriteCacheStats(true, &file), 0) << "within the interval from the forced write";
  clock.Set(1059000 + 60000);
  EXPECT_EQ(master->WriteCacheStats(true, &file), 1);
  delete master;
  // A slave writes none.
  ClientObject* slave = Make(false);
  EXPECT_EQ(slave->WriteCacheStats(false, &file), 0);
  delete slave;
  // The cache is torn down after both instances are deleted, as it was set up before either was
  // made.
  HTTPCacheObject::GlobalCleanup();
}

TEST_F(ServicesTest, PowerOffAndTheProgramRunAfterShutdown) {
  ClientObject* slave = Make(false);
  EXPECT_EQ(slave->PowerOff(1, 5), 0);
  EXPECT_NE(Log().find("ClientObject::PowerOff(): insufficient permissions\n"), std::string::npos);
  delete slave;
  ClientObject* master = Make(true);
  EXPECT_EQ(master->PowerOff(3, 5), 0);
  EXPECT_NE(Log().find("ClientObject::PowerOff(3,5) - invalid when\n"), std::string::npos);
  // A first argument of 1 stores the power-off and asks the process to quit, 2 runs it at once,
  // and 3 is refused. The second argument becomes "-a 5" in the command; 0 leaves that option out.
  EXPECT_EQ(master->PowerOff(1, 5), 1);
  EXPECT_TRUE(ClientObject::process().QuitRequested());
  EXPECT_FALSE(root_.Exists("/tmp/poweroff.log")) << "not before shutdown";
  ClientObject::ExecuteDeferredPowerOptions();
  EXPECT_EQ(root_.ReadFile("/tmp/poweroff.log"), "sync; sync; vkq.sh -a 5 -s\n");
  // The first call used up the stored request, so the log must not grow here.
  ClientObject::ExecuteDeferredPowerOptions();
  EXPECT_EQ(root_.ReadFile("/tmp/poweroff.log"), "sync; sync; vkq.sh -a 5 -s\n") << "once";
  Log();
  // The process is still running after the command, which counts as a failed power-down: the
  // answer is 0 although the command was run and its line appended.
  EXPECT_EQ(master->PowerOff(2, 0), 0);
  const std::string log = Log();
  EXPECT_NE(log.find("immediate power down requested\n"), std::string::npos);
  EXPECT_NE(log.find("ClientObject::PowerOff() - power down did not succeed\n"), std::string::npos);
  EXPECT_EQ(root_.ReadFile("/tmp/poweroff.log"), "sync; sync; vkq.sh -a 5 -s\nsync; sync; vkq.sh -s\n");
}

TEST_F(ServicesTest, TheDeferredProgramReplacesTheProcess) {
  FakeTools tools(root_.root() + "/bin");
  ASSERT_TRUE(tools.Add("after_player"));
  // A successful exec does not return, so it is tried in a child. Status 0 then comes from the
  // program itself, while 99 would mean that ExecuteDeferredExecvp came back.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char* argv[] = {const_cast<char*>("after_player"), const_cast<char*>("one"), nullptr};
    ClientObject::OnExitExecvp(argv);
    ClientObject::ExecuteDeferredExecvp();
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // program.
    _exit(99);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(tools.Calls("after_player"), (std::vector<std::vector<std::string>>{{"one"}}));
  ClientObject::OnExitExecvp(nullptr);
  EXPECT_NE(Log().find("cleared previously set execvp\n"), std::string::npos);
  // Were a program still stored, this call would replace the test process itself.
  ClientObject::ExecuteDeferredExecvp();  // nothing stored: returns
}

// A process standing for the media daemon that waits for signals.
pid_t Sleeper() {
  const pid_t pid = fork();
  if (pid == 0) {
    // The 30 s bound the process's life, should a test stop before it ends the child.
    execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(1);
  }
  return pid;
}

// The same under the media daemon's name (a link to sleep named zorbeqd in
// dir): only a process of that name hears the daemon's plain signals.
pid_t DaemonSleeper(const std::string& dir) {
  const std::string link = dir + "/zorbeqd";
  // The link stays in dir, so later calls with the same dir use it again.
  if (access(link.c_str(), X_OK) != 0) {
    const char* sleep_program =
        access("/usr/bin/sleep", X_OK) == 0 ? "/usr/bin/sleep" : "/bin/sleep";
    if (symlink(sleep_program, link.c_str()) != 0) return -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // The kernel takes a process's comm name from the last part of the path executed, here the
    // link's, and not from the link's target.
    execl(link.c_str(), "zorbeqd", "30", static_cast<char*>(nullptr));
    _exit(1);
  }
  // Named so only once it runs the program.
  const std::string comm = "/proc/" + std::to_string(pid) + "/comm";
  // Between fork and exec the child still carries the test program's name, and a signal sent then
  // would find the wrong name. The wait is at most 1000 times 2 ms; after that the pid is returned
  // all the same.
  for (int i = 0; i < 1000; ++i) {
    FILE* f = fopen(comm.c_str(), "r");
    char name[32] = "";
    if (f) {
      if (!fgets(name, sizeof name, f)) name[0] = '\0';
      fclose(f);
    }
    if (strcmp(name, "zorbeqd\n") == 0) break;
    usleep(2000);
  }
  return pid;
}

// The signal that ended the child, 0 when it still runs after a while.
int EndedBy(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    usleep(5000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return 0;
}

TEST_F(ServicesTest, TheMediaDaemonAndPlayersHearTheirSignals) {
  EXPECT_EQ(ClientObject::GetZorbeqPid(), 0);
  EXPECT_EQ(ClientObject::GetZorbeqState(), -1);
  ASSERT_TRUE(root_.WriteFile("/var/run/zorbeq.pid", ""));
  EXPECT_EQ(ClientObject::GetZorbeqPid(), 0) << "empty";
  // 4294967295 is 2^32 - 1, which is -1 in 32 bits, and kill with -1 signals every process the
  // caller may signal.
  ASSERT_TRUE(root_.WriteFile("/var/run/zorbeq.pid", "4294967295\n"));
  EXPECT_EQ(ClientObject::GetZorbeqPid(), 0) << "never -1 for kill";
  ClientObject::StopZorbeq(0);  // nothing sent

  // Lambdas without captures convert to plain function pointers, so calls with different arguments
  // fit in one table.
  const struct {
    void (*action)();
    int signal;
  } cases[] = {
      {[] { ClientObject::StopZorbeq(0); }, SIGTERM},
      {[] { ClientObject::PauseZorbeq(); }, SIGUSR1},
      {[] { ClientObject::ResumeZorbeq(); }, SIGUSR2},
  };
  for (const auto& k : cases) {
    // Each case needs a new process, because all three signals end a sleep by default; the signal
    // that ended it shows which one was sent.
    const pid_t daemon = DaemonSleeper(root_.root());
    ASSERT_GT(daemon, 0);
    ASSERT_TRUE(root_.WriteFile("/var/run/zorbeq.pid", std::to_string(daemon) + "\n"));
    ASSERT_TRUE(root_.WriteFile("/var/run/zorbeq.state", "3\n"));
    EXPECT_EQ(ClientObject::GetZorbeqState(), 3);
    k.action();
    EXPECT_EQ(EndedBy(daemon), k.signal);
  }

  Log();
  // False leaves out the check of descent, so the pid alone is the reason for this refusal.
  EXPECT_EQ(ClientObject::SignalMediaPlayer(1, false, SIGTERM), 0);
  EXPECT_NE(Log().find("invalid pid 1 specified\n"), std::string::npos);
  // With the check: our own child does not descend from the media pipe.
  const pid_t player = Sleeper();
  EXPECT_EQ(ClientObject::SendUsr2ToMediaPlayer(player), 0);
  EXPECT_NE(Log().find("security check for ("), std::string::npos);
  // A child of a program named dorvpipe does.
  FakeTools tools(root_.root() + "/bin");
  const std::string pipe = tools.dir() + "/dorvpipe";
  FILE* f = fopen(pipe.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // The script starts sleep as its child, writes that child's pid to the file named by its first
  // argument, and waits, so that it stays the parent while the signal is sent.
  fputs("#!/bin/sh\nsleep 30 &\necho $! > \"$1\"\nwait\n", f);
  fclose(f);
  ASSERT_EQ(chmod(pipe.c_str(), 0755), 0);
  const std::string pid_file = root_.root() + "/child.pid";
  const pid_t dorvpipe = fork();
  if (dorvpipe == 0) {
    execl(pipe.c_str(), "dorvpipe", pid_file.c_str(), static_cast<char*>(nullptr));
    _exit(1);
  }
  std::string text;
  for (int i = 0; i < 400 && text.empty(); ++i) {
    usleep(5000);
    text = root_.ReadFile("/child.pid");
  }
  const int grandchild = atoi(text.c_str());
  // The pid file is awaited for about 2 s. If it stays empty, atoi gives 0 and the test stops
  // here, before any signal goes to that number.
  ASSERT_GT(grandchild, 1);
  EXPECT_EQ(ClientObject::SendUsr2ToMediaPlayer(grandchild), 1) << Log();
  EXPECT_EQ(EndedBy(dorvpipe), -1) << "the pipe program ends when its child does";
  // The refused signal left this sleep running, so the test ends and reaps it itself.
  kill(player, SIGKILL);
  waitpid(player, nullptr, 0);
  EXPECT_FALSE(ClientObject::IsProcessDescendant(0, "x"));
  EXPECT_FALSE(ClientObject::IsProcessDescendant(1, "x"));
}

TEST_F(ServicesTest, CapabilitiesByListTableAndGrants) {
  ClientObject* master = Make(true);
  ClientObject* slave = Make(false);
  // The last number is the slave's answer once it is granted privilege bit 0x8: poweroff opens
  // with it, startslave does not. Names match without regard to case, but the log repeats them as
  // asked. A known name that is withheld is "unsupported", an unknown one "not supported".
  const struct {
    const char* name;
    int master, slave, slave_granted_8;
    const char* line;
  } cases[] = {
      {"GetBend", 1, 1, 1, nullptr},
      {"getbend", 1, 1, 1, nullptr},
      {"getrawx:getrawy", 1, 1, 1, nullptr},
      {"poweroff", 1, 0, 1, "ClientObject::Gestalt(poweroff) unsupported\n"},
      {"PowerOff", 1, 0, 1, "ClientObject::Gestalt(PowerOff) unsupported\n"},
      {"startslave", 1, 0, 0, "ClientObject::Gestalt(startslave) unsupported\n"},
      {"flyaway", 0, 0, 0, "ClientObject::Gestalt(flyaway) not supported\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Clears the 0x8 left by the previous round.
    slave->setPrivileges(0);
    EXPECT_EQ(ClientObject::Gestalt(master, k.name), k.master);
    Log();
    EXPECT_EQ(ClientObject::Gestalt(slave, k.name), k.slave);
    if (k.line) {
      EXPECT_NE(Log().find(k.line), std::string::npos);
    }
    slave->setPrivileges(0x8);
    EXPECT_EQ(ClientObject::Gestalt(slave, k.name), k.slave_granted_8);
  }
  slave->setPrivileges(0);
  options_->privilegedCallExceptions = 0x8;
  EXPECT_EQ(ClientObject::Gestalt(slave, "poweroff"), 1) << "opened to every instance";
  options_->privilegedCallExceptions = 0;

  // One name list: 85 entries, none twice.
  ASSERT_EQ(kPrivilegedOperationCount, 85);
  for (int i = 0; i < kPrivilegedOperationCount; ++i)
    for (int j = i + 1; j < kPrivilegedOperationCount; ++j)
      EXPECT_STRNE(kPrivilegedOperations[i].name, kPrivilegedOperations[j].name);
}

TEST_F(ServicesTest, TheMemoryMonitorFlagsARestartBelowTheFatalLine) {
  TestClock clock(root_, 1000000);
  // The total is free + cached + buffers. 4000 + 4000 + 192 = 8192 is still only a warning, as the
  // fatal line lies below that. 12287 is in the danger zone and 12288 is above it by 0; 13000 -
  // 12288 gives the 712. In the last row Cached is missing, and the reading is refused with 0.
  const struct {
    unsigned free_k, cached_k;
    int buffers_k;
    int answer;
    const char* line;
  } cases[] = {
      {4000, 4000, 193, 1, "total=8193kb - ActionscriptStuck LIKELY!\n"},
      {4000, 4000, 192, 1, "total=8192kb - ActionscriptStuck LIKELY!\n"},
      {6000, 6000, 287, 1, "total=12287kb - ActionscriptStuck LIKELY!\n"},
      {6000, 6000, 288, 1, "total=12288kb - above danger zone by 0kb\n"},
      {6000, 7000, -1, 1, "Buffers=0kb, total=13000kb - above danger zone by 712kb\n"},
      {6000, 0, 100, 0, "Failed to get required values from /proc/meminfo: MemFree = 6000, Cached = 0\n"},
  };
  uint32_t now = 1000000;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.line);
    SetMeminfo(k.free_k, k.cached_k, k.buffers_k);
    // 301 s a step keeps each round clear of the 300 s between readings.
    now += 301000;
    clock.Set(now);
    Log();
    EXPECT_EQ(MemoryStateMonitor::Check(), k.answer);
    EXPECT_NE(Log().find(k.line), std::string::npos);
  }
  // Refused: the next call reads again at once.
  SetMeminfo(6000, 7000, 0);
  EXPECT_EQ(MemoryStateMonitor::Check(), 1);
  EXPECT_EQ(MemoryStateMonitor::LastTotal(), 13000u);
  // Counted from the successful reading just above, which was made at now.
  clock.Set(now + 299000);
  EXPECT_EQ(MemoryStateMonitor::Check(), 0) << "within 300 s";

  // 8191: flagged; then the restart; then quietly 1.
  SetMeminfo(4000, 4000, 191);
  clock.Set(now + 301000);
  Log();
  EXPECT_EQ(MemoryStateMonitor::Check(), 1);
  EXPECT_NE(Log().find("total=8191kb - below fatal threshold, flagging restart!\n"), std::string::npos);
  EXPECT_FALSE(ClientObject::process().QuitRequested());
  // The clock has not moved since the reading that set the flag, so a pending restart does not
  // wait for the 300 s to pass.
  EXPECT_EQ(MemoryStateMonitor::Check(), 1);
  EXPECT_NE(Log().find("MemoryStateMonitor::Check() - forcing client object to restart\n"), std::string::npos);
  EXPECT_TRUE(ClientObject::process().QuitRequested());
  EXPECT_TRUE(ClientObject::process().RestartRequested());
  EXPECT_EQ(MemoryStateMonitor::Check(), 1);
  EXPECT_EQ(Log(), "");
}

TEST_F(ServicesTest, TimingSamplesAndTheirSummary) {
  TestClock clock(root_, 100);
  {
    // An argument of 10 gives room for 120 samples; a full object refuses more with 0 and does not
    // overwrite.
    ClientTimingObject t(10);
    EXPECT_EQ(t.capacity, 120);
    for (int i = 0; i < 120; ++i) ASSERT_EQ(t.AddSample(), 1);
    EXPECT_EQ(t.AddSample(), 0) << "the 121st";
    t.dumped = true;
  }
  {
    ClientTimingObject t(2);
    t.master = 1;
    // Two steps of 83 ms make 0.166 s. The first slot counts with interval 0, so the minimum is 0
    // and the average is 166 / 3 = 55.333 ms, not 83.
    for (uint32_t at : {100u, 183u, 266u}) {
      clock.Set(at);
      ASSERT_EQ(t.AddSample(), 1);
    }
    // The test never calls Dump: the summary is written when t is destroyed at the end of this
    // block, so the log is emptied just before.
    Log();
  }
  const std::string log = Log();
  EXPECT_NE(log.find("begin summary for 3 timing slots over 0.166s (MASTER)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[0] time 100 interval 0\n[1] time 183 interval 83\n[2] time 266 interval 83\n"),
            std::string::npos);
  EXPECT_NE(log.find("=== end dump - min = 0ms, max = 83ms, avg = 55.333ms / frame ===\n"), std::string::npos);
  {
    ClientTimingObject t(0);
    EXPECT_EQ(t.capacity, 0);
    EXPECT_EQ(t.AddSample(), 0);
  }
  EXPECT_NE(Log().find("ClientTimingObject::Dump() - nothing to display\n"), std::string::npos);
}

TEST_F(ServicesTest, TheVideoStatisticsLineShowsAtItsLevelOnly) {
  DorvikVidStats::RuntimeInit();
  // 0x3FF has the bits 0x100 and 0x200 that 0xFF lacks, so the line depends on at least one of
  // those two.
  DorvikDebug::SetDisplayMask(0x3FF);
  DorvikVidStats::RuntimeCleanup();
  EXPECT_NE(Log().find("DorvikVidStats::RuntimeCleanup(): 0 sessions started, 0 cancelled, originating pid=" +
                       std::to_string(getpid()) + ", last reporting pid=0\n"),
            std::string::npos);
  DorvikDebug::SetDisplayMask(0xFF);
  DorvikVidStats::RuntimeCleanup();
  EXPECT_EQ(Log(), "");
}

}  // namespace
