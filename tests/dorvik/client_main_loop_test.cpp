// The main loop over real instances and engines: which instance a pass
// steps, forced steps after 12 skips, deferred deletion, the play-and-update
// statuses, the display modes a slave takes from its master, and the waits
// (one poll until the millisecond clock, which a regular file under the
// device root stands in for, reaches the end) through the clock's wrap.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "dorvik/instance/client_object.h"
#include "dorvik/device/display_object.h"
#include "dorvik/device/zorbeq_link_state.h"
#include "dorvik/device/touchscreen_object.h"
#include "dorvik/process/si_time.h"
#include "tests/dorvik/client_fixture.h"
#include "tests/support/swf_builder.h"
#include "tests/support/run_queue_wait.h"

namespace {

// What the pass hook sees and how long the loop runs.
struct LoopRun {
  int stop_after = 0;
  // Called with the pass count before the stop check.
  void (*on_pass)(int pass) = nullptr;
};
LoopRun g_run;

void OnPass(int pass) {
  if (g_run.on_pass) g_run.on_pass(pass);
  if (pass >= g_run.stop_after) ClientObject::RequestExit(false);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The clock file (see SetClock) written from a pass hook.
std::string g_clock_path;
bool WriteClock(uint32_t ms) {
  const int fd = open(g_clock_path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = pwrite(fd, &ms, sizeof ms, 0) == static_cast<ssize_t>(sizeof ms);
  close(fd);
  return written;
}

uint64_t NowMicros() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Milliseconds of processor time the calling thread has used.
double ThreadCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

class MainLoopTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ClientObject::loop().ResetForTest();
    ResetRawTimeSource();
    g_run = LoopRun();
    ClientObject::loop().SetPassHookForTest(&OnPass);
    // The loop's end destroys every engine, the master's too, so that
    // nothing is left behind.
    options_->heapDestructionBypass = 0;
  }
  void TearDown() override {
    ClientObject::loop().ResetForTest();
    ClientTest::TearDown();
    // The clock file went with the root.
    ResetRawTimeSource();
  }

  // The millisecond clock stands still at ms until written again. Written in
  // place, never truncated: a reading between a truncation and the write
  // finds no clock, and the player then leaves the device for good.
  bool SetClock(uint32_t ms) {
    g_clock_path = root_.Path("/dev/timerm");
    if (!root_.Exists("/dev/timerm")) return root_.WriteFile("/dev/timerm", &ms, sizeof ms);
    const int fd = open(root_.Path("/dev/timerm").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = pwrite(fd, &ms, sizeof ms, 0) == static_cast<ssize_t>(sizeof ms);
    close(fd);
    return written;
  }
};

// ---- Waits ----

TEST_F(MainLoopTest, AStoppedClockEndsTheWaitAfterItsLengthWithoutSpinning) {
  ASSERT_TRUE(SetClock(5000));
  Make(true);
  ASSERT_EQ(SI_GetRawTime(), 5000u);
  // The first wait's processor time is mostly first-use work (the log's
  // formatting, the clock file's first reads; slow under the sanitizers),
  // which is no spin: one wait goes before the measured ones.
  EXPECT_EQ(ClientObject::sleep_ms(1), 0);
  for (uint32_t ms : {10u, 30u, 60u}) {
    SCOPED_TRACE(ms);
    const uint64_t start = NowMicros();
    // The waiting thread's own processor time: the process's would count
    // whatever else the test's process runs meanwhile.
    const double cpu = ThreadCpuMs();
    const double waited_before = dv::ThisThreadRunQueueWaitMs();
    EXPECT_EQ(ClientObject::sleep_ms(ms), 0);
    const uint64_t took = NowMicros() - start;
    const double waited_us = 1000 * (dv::ThisThreadRunQueueWaitMs() - waited_before);
    const double cpu_ms = ThreadCpuMs() - cpu;
    // One poll for the whole wait, then one look at the clock.
    EXPECT_GE(took, ms * 1000u);
    EXPECT_LT(took, ms * 1000u + 400000 + waited_us);
    EXPECT_LT(cpu_ms, 5.0) << "the wait blocks";
    const std::string log = Log();
    EXPECT_NE(log.find("ClientObject::sleep_ms(" + std::to_string(ms) +
                       ") clock stood still for the whole wait, aborting... (was waiting "
                       "for 5000 to reach " +
                       std::to_string(5000 + ms) + ")\n"),
              std::string::npos)
        << log;
  }
}

TEST_F(MainLoopTest, ATouchWakesTheWaitAndIsReadAtOnce) {
  // Raw touch values are pixels.
  ASSERT_TRUE(root_.MakeDir("/psp"));
  ASSERT_TRUE(root_.WriteFile("/psp/ts_settings", std::string("0,320,0,240,0\n")));
  ClientObject* master = Make(true);
  ASSERT_NE(master->touchscreen(), nullptr);
  const int fd = open(root_.Path("/dev/ts").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::thread writer([fd] {
    usleep(50 * 1000);
    const int16_t press[] = {500, 100, 100, 0};
    (void)!write(fd, press, sizeof press);
  });
  // The wait counts the device's millisecond clock, so it is checked on that
  // clock: on the machine's microsecond clock it may end up to 1 ms sooner.
  const uint32_t start = SI_GetRawTime();
  EXPECT_EQ(ClientObject::sleep_ms(400), 0);
  writer.join();
  close(fd);
  EXPECT_GE(SI_GetRawTime() - start, 400u) << "a touch does not end the wait";
  EXPECT_EQ(TouchscreenObject::LastRawX(), 100) << "read during the wait";
}

TEST_F(MainLoopTest, ScheduleAndWaitsGoOnThroughTheClocksWrap) {
  // The clock starts 10 s before the 32-bit wrap and moves only when the
  // pass hook sets it, to the time the next step is due: each step runs at a
  // clock reading the schedule chose, whatever the machine's load.
  const uint32_t first = 0u - 10000u;
  ASSERT_TRUE(SetClock(first));
  ClientObject* master = Make(true);
  ClientObject* slave = Make(false);
  master->SetCurrentFrameInterval(83);
  slave->SetCurrentFrameInterval(83);
  // Each step's start, as the step itself read the clock (its next time
  // less the interval).
  struct Seen {
    uint32_t clock;
    int master_steps;
    int slave_steps;
    uint32_t master_start;
    uint32_t slave_start;
  };
  static std::vector<Seen> seen;
  static ClientObject *s_master, *s_slave;
  static int s_clock_fd;
  seen.clear();
  s_master = master;
  s_slave = slave;
  s_clock_fd = open(root_.Path("/dev/timerm").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(s_clock_fd, 0);
  g_run.stop_after = 1 << 30;
  g_run.on_pass = [](int) {
    const uint32_t clock = SI_GetRawTime();
    seen.push_back(Seen{clock, s_master->stepCount(), s_slave->stepCount(),
                        s_master->stepTime() - 83u, s_slave->stepTime() - 83u});
    // 1.5 s past the wrap.
    if (clock >= 1500u && clock < 0x80000000u) ClientObject::RequestExit(false);
    // The earlier of the two next steps, compared across the wrap.
    const uint32_t a = s_master->stepTime(), b = s_slave->stepTime();
    const uint32_t next = static_cast<int32_t>(a - b) <= 0 ? a : b;
    if (static_cast<int32_t>(next - clock) > 0) {
      EXPECT_EQ(pwrite(s_clock_fd, &next, sizeof next, 0), static_cast<ssize_t>(sizeof next));
    }
  };
  ClientObject::MainLoop();
  close(s_clock_fd);
  ASSERT_GT(seen.size(), 100u);
  // Each instance steps every 83 ms, before, across and after the wrap.
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which);
    uint32_t last = 0;
    int last_steps = -1;
    int gaps = 0;
    for (const Seen& s : seen) {
      const int steps = which ? s.slave_steps : s.master_steps;
      if (steps == last_steps) continue;
      const uint32_t start = which ? s.slave_start : s.master_start;
      if (last_steps > 1) {
        EXPECT_EQ(static_cast<int32_t>(start - last), 83) << "at " << start;
        ++gaps;
      }
      last = start;
      last_steps = steps;
    }
    EXPECT_GE(gaps, 11500 / 83 - 10);
    EXPECT_LE(gaps, 11500 / 83 + 3);
  }
  EXPECT_EQ(Log().find("time counter wraparound"), std::string::npos);
}

TEST_F(MainLoopTest, AClockThatRunsBackwardsEndsTheWaitAtOnce) {
  ASSERT_TRUE(SetClock(9000));
  Make(true);
  ASSERT_EQ(SI_GetRawTime(), 9000u);
  // Written while the wait sleeps its first 22.5 ms. A loaded machine may
  // run the writer only after the wait gave up on the stopped clock: then
  // the round is tried again.
  int result = 0;
  for (int round = 0; round < 5 && result == 0; ++round) {
    ASSERT_TRUE(SetClock(9000));
    std::thread writer([this] {
      usleep(5000);
      SetClock(8000);
    });
    result = ClientObject::sleep_ms(30);
    writer.join();
  }
  EXPECT_EQ(result, 1) << Log();
  EXPECT_NE(Log().find("ClientObject::sleep_ms(30) time counter wraparound occurred (was waiting "
                       "for 9030, cur time 8000)\n"),
            std::string::npos);
}

TEST_F(MainLoopTest, ARunningClockEndsTheWaitAtItsTarget) {
  Make(true);
  const uint32_t start = SI_GetRawTime();
  const double waited_before = dv::ThisThreadRunQueueWaitMs();
  EXPECT_EQ(ClientObject::sleep_ms(30), 0);
  EXPECT_GE(SI_GetRawTime() - start, 30u);
  EXPECT_LT(SI_GetRawTime() - start, 1000u + dv::ThisThreadRunQueueWaitMs() - waited_before)
      << "a loaded machine may be late by its wait for a processor, never stuck";
  EXPECT_EQ(Log().find("sleep_ms(30)"), std::string::npos) << "nothing to report";
  // Without a master nothing polls: the wait is the sleep alone, after
  // which a clock that stands still has not reached its target.
  while (ClientObject* c = ClientObject::Instances()) delete c;
  ASSERT_TRUE(SetClock(7000));
  ResetRawTimeSource();
  EXPECT_EQ(ClientObject::sleep_ms(30), 0);
  EXPECT_EQ(SI_GetRawTime(), 7000u);
  EXPECT_NE(Log().find("ClientObject::sleep_ms(30) - failed to get master\n"), std::string::npos);
}

// ---- Statuses and display modes ----

TEST_F(MainLoopTest, TimeOutsAreLoggedOnTheir1st65thAnd129thOccurrence) {
  ClientObject* c = Make(true);
  for (int i = 0; i < 130; ++i) {
    c->DoUpdate(8);
    c->DoUpdate(0);
  }
  const std::string log = Log();
  EXPECT_EQ(Count(log, "got EI_RenderingInterruptedByTimeout {"), 3u) << log;
  for (const char* n : {"{1x}", "{65x}", "{129x}"})
    EXPECT_NE(log.find(std::string("EI_RenderingInterruptedByTimeout ") + n + "\n"), std::string::npos) << n;
  EXPECT_EQ(ClientObject::loop().StatusCount(8), 130u);

  // Repeated without another status between: only the first of a run counts
  // for the log, and the count goes on.
  ClientObject::loop().ResetForTest();
  for (int i = 0; i < 3; ++i) c->DoUpdate(12);
  EXPECT_EQ(Count(Log(), "got EI_ActionScriptInterruptedByTimeout {1x}"), 1u);
  EXPECT_EQ(ClientObject::loop().StatusCount(12), 3u);
}

TEST_F(MainLoopTest, ErrorStatusesAreLoggedWhenTheyFirstAppear) {
  ClientObject* c = Make(true);
  struct Case {
    int status;
    const char* line;
    size_t times;  // of three in a row
  };
  const Case cases[] = {
      {2, "ClientObject::DoUpdate(id=1 master=Y): got EI_FrameBufferNotUpdatedWithError\n", 1},
      {3, "ClientObject::DoUpdate(id=1 master=Y): got EI_FrameBufferUpdatedWithError\n", 1},
      {4, "ClientObject::DoUpdate(): got EI_SystemError\n", 1},
      {6, "ClientObject::DoUpdate(): got EI_SystemInterruptWithError\n", 1},
      {10, "ClientObject::DoUpdate(): got EI_RenderingInterruptedByTimeoutWithError\n", 1},
      {14, "ClientObject::DoUpdate(id=1 master Y): got EI_ActionScriptInterruptedByTimeoutWithError\n", 1},
      {5, "ClientObject::DoUpdate(): got unknown value 5\n", 3},
      {0x1F, "ClientObject::DoUpdate(): got unknown value 15\n", 3},
      {0x10, nullptr, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.status);
    c->DoUpdate(0);
    Log();
    for (int i = 0; i < 3; ++i) c->DoUpdate(k.status);
    const std::string log = Log();
    if (k.line)
      EXPECT_EQ(Count(log, k.line), k.times) << log;
    else
      EXPECT_EQ(log, "");
  }
}

// The slave's pixels in the frame buffer: one colour everywhere in its
// display buffer, one update of the whole screen.
uint16_t PixelAt(const TempDeviceRoot& root, int x, int y) {
  const std::string fb = root.ReadFile("/dev/fb0");
  const size_t at = (static_cast<size_t>(y) * 320 + x) * 2;
  if (fb.size() < at + 2) return 0xDEAD;
  return static_cast<uint16_t>(static_cast<uint8_t>(fb[at]) | static_cast<uint8_t>(fb[at + 1]) << 8);
}

void Fill(ClientObject* c, uint16_t colour) {
  DisplayObject* d = c->display();
  for (int i = 0; i < d->width() * d->height(); ++i) d->displayBuffer()[i] = colour;
}

TEST_F(MainLoopTest, ASlavesModeFollowsItsMastersMode) {
  // One frame buffer for both, so the slave's updates land where the test
  // reads them.
  options_->clientFB = options_->masterFB = 0;
  ClientObject* master = Make(true);
  ClientObject* slave = Make(false);
  struct Case {
    int master_mode;
    int slave_mode;  // what the slave's mode becomes
    bool centre;     // the slave's colour in the centre of the screen
    bool corner;     // and in the corner
  };
  const Case cases[] = {
      {ClientObject::kScreenRing, ClientObject::kScreenHalfSize, true, false},
      {ClientObject::kScreenBlank, ClientObject::kScreenFull, true, true},
      {ClientObject::kScreenFull, ClientObject::kScreenBlank, false, false},
      {2, ClientObject::kScreenRing, false, true},
      {ClientObject::kScreenHalfSize, ClientObject::kScreenRing, false, true},
      {ClientObject::kScreenOverlay, ClientObject::kScreenOverlay, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.master_mode);
    ASSERT_TRUE(root_.WriteFile("/dev/fb0", std::string(153600, '\0')));
    master->setScreenMode(c.master_mode);
    Fill(slave, 0x07E0);
    slave->UpdateDisplay(ScreenRect{0, 320, 0, 240});
    EXPECT_EQ(slave->screenMode(), c.slave_mode);
    EXPECT_EQ(slave->lastScreenMode(), c.slave_mode);
    EXPECT_EQ(PixelAt(root_, 160, 120) == 0x07E0, c.centre);
    EXPECT_EQ(PixelAt(root_, 2, 2) == 0x07E0, c.corner);
  }
}

TEST_F(MainLoopTest, FullscreenCopiesTheWholeScreenOnlyAfterAnotherMode) {
  ClientObject* master = Make(true);
  master->setScreenMode(ClientObject::kScreenFull);
  Fill(master, 0x001F);
  master->UpdateDisplay(ScreenRect{0, 10, 0, 10});
  EXPECT_EQ(PixelAt(root_, 300, 200), 0x001F) << "the first update copies everything";
  Fill(master, 0xF800);
  master->UpdateDisplay(ScreenRect{0, 10, 0, 10});
  EXPECT_EQ(PixelAt(root_, 5, 5), 0xF800);
  EXPECT_EQ(PixelAt(root_, 300, 200), 0x001F) << "then only the rectangle";

  // Held back updates copy nothing; the release copies the whole screen.
  master->RequestFullUpdate(true);
  Fill(master, 0x07E0);
  master->UpdateDisplay(ScreenRect{0, 320, 0, 240});
  EXPECT_EQ(PixelAt(root_, 5, 5), 0xF800);
  master->RequestFullUpdate(false);
  EXPECT_EQ(PixelAt(root_, 300, 200), 0x07E0);
}

// ---- The scheduler ----

TEST_F(MainLoopTest, ALoneMasterStepsEveryFrameInterval) {
  // The clock file moves only when the pass hook sets it: each step is due
  // at a clock reading the test chose, whatever the machine's load.
  ASSERT_TRUE(SetClock(5000));
  ClientObject* master = Make(true);
  ASSERT_TRUE(GiveMovie(master, swftest::Movie(6).SetFrameRate(12).SetFrameCount(1).Finish()));
  static int s_clock_fd;
  static ClientObject* s_master;
  static std::vector<uint32_t> starts;
  s_clock_fd = open(root_.Path("/dev/timerm").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(s_clock_fd, 0);
  s_master = master;
  starts.clear();
  g_run.stop_after = 7;
  g_run.on_pass = [](int) {
    // The step's own clock reading: its next time less the interval.
    starts.push_back(s_master->stepTime() - 83u);
    // The next pass finds the clock at the next step's time.
    const uint32_t next = s_master->stepTime();
    // In place, as SetClock writes it.
    EXPECT_EQ(pwrite(s_clock_fd, &next, sizeof next, 0), static_cast<ssize_t>(sizeof next));
  };
  EXPECT_EQ(ClientObject::MainLoop(), 7);
  close(s_clock_fd);
  ASSERT_EQ(starts.size(), 7u);
  // The first step is due at once; each other one 83 ms after the one
  // before began, and it runs at that time.
  for (size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], 5000u + 83u * i) << i;
  const std::string log = Log();
  EXPECT_EQ(ClientObject::loop().StepCounter(), 7);
  EXPECT_EQ(ClientObject::Instances(), nullptr) << "the loop destroys its instances at the end";
  EXPECT_NE(log.find("ClientObject::MainLoop() - deleting master " + Hex(Opaque(master)) +
                     " (with its dependents)\n"),
            std::string::npos);
  EXPECT_NE(log.find("ClientObject::MainLoop() - 1 instances deleted, returning 7\n"), std::string::npos);
  // A due step waits for nothing: only the first one's millisecond ran out
  // on the clock that stands still between passes.
  EXPECT_LE(Count(log, "clock stood still"), 1u) << log;
}

TEST_F(MainLoopTest, OfTwoDueInstancesTheOneNearerTheHeadSteps) {
  ClientObject* master = Make(true);
  ClientObject* slave = Make(false);
  ASSERT_EQ(ClientObject::Instances(), slave);
  static ClientObject* s_master;
  static ClientObject* s_slave;
  static int first_master_steps, first_slave_steps;
  s_master = master;
  s_slave = slave;
  g_run.stop_after = 1;
  g_run.on_pass = [](int) {
    first_master_steps = s_master->stepCount();
    first_slave_steps = s_slave->stepCount();
  };
  ClientObject::MainLoop();
  EXPECT_EQ(first_slave_steps, 1);
  EXPECT_EQ(first_master_steps, 0);
}

// The same on a clock in either half of its range (a time with the top bit
// set lies 24.9 to 49.7 days after boot) and just before its wrap: an
// instance never stepped is due at the pass's time, not at time 0.
class MainLoopClockTest : public MainLoopTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(MainLoopClockTest, OfTwoNeverSteppedInstancesTheOneNearerTheHeadSteps) {
  ASSERT_TRUE(SetClock(GetParam()));
  ClientObject* master = Make(true);
  ClientObject* slave = Make(false);
  ASSERT_EQ(SI_GetRawTime(), GetParam());
  static ClientObject* s_master;
  static ClientObject* s_slave;
  static int master_steps, slave_steps;
  s_master = master;
  s_slave = slave;
  master_steps = slave_steps = -1;
  g_run.stop_after = 1;
  g_run.on_pass = [](int) {
    master_steps = s_master->stepCount();
    slave_steps = s_slave->stepCount();
  };
  ClientObject::MainLoop();
  EXPECT_EQ(slave_steps, 1);
  EXPECT_EQ(master_steps, 0);
}

INSTANTIATE_TEST_SUITE_P(Clocks, MainLoopClockTest, ::testing::Values(5000u, 0x80000000u + 5000u, 0xFFFFFFF0u));

// A slave whose next step is a minute away beside a master of 10 ms: the
// slave waits for its own time however many passes step the master. Only a
// due instance left waiting counts as skipped, so it is not forced.
TEST_F(MainLoopTest, ASlowSlaveBesideAFastMasterKeepsItsOwnTime) {
  ClientObject* master = Make(true);
  ClientObject* slave = Make(false);
  slave->SetCurrentFrameInterval(60000);
  master->SetCurrentFrameInterval(10);
  static ClientObject* s_master;
  static ClientObject* s_slave;
  static int slave_steps_at_30, master_steps_at_30;
  s_master = master;
  s_slave = slave;
  g_run.stop_after = 30;
  g_run.on_pass = [](int pass) {
    if (pass == 30) {
      slave_steps_at_30 = s_slave->stepCount();
      master_steps_at_30 = s_master->stepCount();
    }
  };
  ClientObject::MainLoop();
  EXPECT_EQ(slave_steps_at_30, 1) << "its first step only";
  EXPECT_EQ(master_steps_at_30, 29);
  EXPECT_EQ(Count(Log(), "forcing processing"), 0u);
}

// The media-daemon link belongs to the process: its pump runs once a pass,
// whichever instance the pass steps.
TEST_F(MainLoopTest, TheMediaLinkIsPumpedOncePerPassWithASlave) {
  ClientObject* slave = Make(false);
  ClientObject* master = Make(true);
  ASSERT_EQ(ClientObject::Instances(), master);
  slave->SetCurrentFrameInterval(25);
  master->SetCurrentFrameInterval(10);
  static ClientObject* s_master;
  static ClientObject* s_slave;
  static long cycles_before;
  static std::vector<long> cycles;
  static int master_steps, slave_steps;
  s_master = master;
  s_slave = slave;
  cycles.clear();
  cycles_before = ZorbeqLink().cycle;
  g_run.stop_after = 30;
  g_run.on_pass = [](int pass) {
    cycles.push_back(ZorbeqLink().cycle - cycles_before);
    if (pass == 30) {
      master_steps = s_master->stepCount();
      slave_steps = s_slave->stepCount();
    }
  };
  ClientObject::MainLoop();
  ASSERT_EQ(cycles.size(), 30u);
  for (size_t i = 0; i < cycles.size(); ++i) EXPECT_EQ(cycles[i], static_cast<long>(i + 1)) << "pass " << i + 1;
  // One step a pass, and both instances step.
  EXPECT_EQ(master_steps + slave_steps, 30);
  EXPECT_GT(slave_steps, 1);
  EXPECT_GT(master_steps, 1);
}

TEST_F(MainLoopTest, ASlaveMarkedForDeletionGoesNextPassWhichStepsNothing) {
  ClientObject* master = Make(true);
  ClientObject* slave = Make(false);
  static ClientObject* s_master;
  static ClientObject* s_slave;
  static int steps_before, steps_after;
  static bool slave_listed_after;
  s_master = master;
  s_slave = slave;
  g_run.stop_after = 4;
  g_run.on_pass = [](int pass) {
    if (pass == 2) {
      s_slave->setDeletePending(true);
      steps_before = ClientObject::loop().StepCounter();
    }
    if (pass == 3) {
      steps_after = ClientObject::loop().StepCounter();
      slave_listed_after = ClientObject::Instances() != s_master;
    }
  };
  const std::string slave_text = Hex(Opaque(slave));
  ClientObject::MainLoop();
  EXPECT_FALSE(slave_listed_after);
  EXPECT_EQ(steps_after, steps_before);
  const std::string log = Log();
  EXPECT_NE(log.find("ClientObject::MainLoop() - deleting instance " + slave_text + " (deferred delete)\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("ClientObject::MainLoop() - restarting with client " + Hex(Opaque(master)) +
                     " (master)\n"),
            std::string::npos);
}

// A movie below 12 fps: its frame interval (300 ms) is longer than the
// longest wait at once (MaxPumpDelay), so the loop waits in slices of at
// most that, and steps the instance only when its frame is due. The waits
// it asks for are checked; the gaps between the steps' starts only from
// below, as a busy machine may stretch them. A step's start is what its
// next due time counts from: the end of its pass may be held up by the
// machine, so the pass hook's own clock would shorten the next gap.
TEST_F(MainLoopTest, ALongFrameIntervalIsWaitedInSlicesAndStepsOnlyWhenDue) {
  static ClientObject* master;
  master = Make(true);
  master->SetCurrentFrameInterval(300);
  static std::vector<uint32_t> times;
  static std::vector<uint32_t> waits;
  times.clear();
  waits.clear();
  g_run.stop_after = 3;
  g_run.on_pass = [](int) { times.push_back(master->stepTime() - 300u); };
  ClientObject::loop().SetSleepHookForTest([](uint32_t ms) { waits.push_back(ms); });
  ClientObject::MainLoop();
  ASSERT_EQ(times.size(), 3u);
  EXPECT_EQ(ClientObject::loop().StepCounter(), 3);
  // Two waits of 300 ms (four slices each unless the machine stretches
  // one), none longer than the maximum.
  ASSERT_GE(waits.size(), 2u);
  for (uint32_t ms : waits) EXPECT_LE(ms, static_cast<uint32_t>(options_->maxPumpDelay));
  for (size_t i = 1; i < times.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(times[i] - times[i - 1], 299u);
  }
}

// A step time far ahead of the clock (the clock jumped back) cannot come
// from the instance's pacing: it is taken as due, and the instance steps at
// once rather than after the jump. The clock file stands still between the
// jumps the pass hook makes.
TEST_F(MainLoopTest, AStepTimeFarAheadOfAClockThatJumpedBackIsTakenAsDue) {
  ASSERT_TRUE(SetClock(1000000));
  ClientObject* master = Make(true);
  master->SetCurrentFrameInterval(100);
  static std::vector<uint32_t> waits;
  static bool clock_set;
  waits.clear();
  clock_set = true;
  g_run.stop_after = 2;
  g_run.on_pass = [](int pass) {
    if (pass == 1) clock_set = WriteClock(900000);
  };
  ClientObject::loop().SetSleepHookForTest([](uint32_t ms) { waits.push_back(ms); });
  ClientObject::MainLoop();
  ASSERT_TRUE(clock_set);
  EXPECT_EQ(ClientObject::loop().StepCounter(), 2);
  EXPECT_TRUE(waits.empty()) << waits.size() << " waits, the first of " << waits[0] << " ms";
  EXPECT_EQ(Count(Log(), " step time is 100100 ms ahead, more than its frame interval 100: taken as due\n"), 1u);
}

}  // namespace
