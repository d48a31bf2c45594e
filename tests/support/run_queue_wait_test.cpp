// The wait sampler that decides the timing tests: on a planted clock and
// planted waits it counts exactly the waits in each frame's late window
// (and none earlier in the interval), keeps its sources apart and says
// when its samples do not cover a span (nor takes an ended process's
// reading for one); on a real process that shares its processor with
// spinning ones, it counts the wait the kernel reports.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/run_queue_wait.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace run_queue_wait_test {

// Milliseconds waited by wall time t when the waits are the given spans
// [start, start + length): the count the kernel keeps, planted.
struct PlantedWait {
  double start;
  double length;
};
double WaitedBy(const std::vector<PlantedWait>& waits, double t) {
  double total = 0;
  for (const PlantedWait& w : waits) total += std::min(std::max(t - w.start, 0.0), w.length);
  return total;
}

TEST(WaitSampler, CountsThePlantedWaitsThatCouldMakeAFrameLate) {
  double now = 0;
  dv::WaitSampler sampler([&now] { return now; });
  // The player's clock runs 5000 ms behind the wall clock; frames are due
  // every 100 ms, the third comes 15 ms late.
  const long kInterval = 100;
  const double kOffset = 5000;
  const std::vector<dv::FrameCall> calls = {{1000, kOffset}, {1100, kOffset}, {1215, kOffset}, {1315, kOffset}};
  // Waits right before the second and fourth frames and the one that made
  // the third late count (3 + 15 + 3 ms); the ones mid-interval (20 and 40
  // ms) made no frame late.
  const std::vector<PlantedWait> player = {{6098, 3}, {6140, 20}, {6200, 15}, {6250, 40}, {6313, 3}};
  // Another process waits only mid-interval.
  const std::vector<PlantedWait> other = {{6120, 30}, {6240, 50}};
  const int p = sampler.AddSource([&] { return WaitedBy(player, now); });
  const int o = sampler.AddSource([&] { return WaitedBy(other, now); });
  // A process that has ended reads as no wait at all.
  const int gone = sampler.AddSource([] { return -1.0; });
  for (now = 5900; now <= 6500; now += 2) sampler.SampleNow();

  EXPECT_DOUBLE_EQ(sampler.WaitBeforeFrames(p, calls, kInterval), 21.0);
  EXPECT_DOUBLE_EQ(sampler.WaitBeforeFrames(o, calls, kInterval), 0.0);
  EXPECT_DOUBLE_EQ(sampler.WaitOver(p, 6000, 6400), 81.0) << "every wait of the span";
  EXPECT_DOUBLE_EQ(sampler.WaitOver(o, 6000, 6400), 80.0);
  // A span between samples reaches out to the ones around it (6098 and
  // 6102): never less than its own wait (1 ms), here the whole 3.
  EXPECT_DOUBLE_EQ(sampler.WaitOver(p, 6099.5, 6100.5), 3.0);
  // A span that ends before it begins is its first moment (it walked past
  // the samples' end).
  EXPECT_DOUBLE_EQ(sampler.WaitOver(p, 6100.5, 6000), sampler.WaitOver(p, 6100.5, 6100.5));
  EXPECT_DOUBLE_EQ(sampler.HeldOver(p, 6100.5, 6000), sampler.HeldOver(p, 6100.5, 6100.5));
  // Spans and frames the samples do not cover.
  EXPECT_EQ(sampler.WaitOver(p, 5000, 6000), -1);
  EXPECT_EQ(sampler.WaitOver(p, 6000, 6600), -1);
  EXPECT_EQ(sampler.WaitBeforeFrames(p, {{1000, kOffset}, {1600, kOffset}}, kInterval), -1);
  EXPECT_EQ(sampler.WaitOver(gone, 6000, 6400), -1);
}

// The host's holds count for the processor a process is on: a hold of
// another processor does not, and a process started within the span is
// taken to be on its first sample's processor from the span's start.
TEST(WaitSampler, CountsTheHostsHoldsOfTheProcessorAProcessIsOn) {
  double now = 0;
  dv::WaitSampler sampler([&now] { return now; });
  int cpu = 0;
  // Its runnable waits: 5 ms from 1050.
  const int p = sampler.AddSource([&] { return std::min(std::max(now - 1050, 0.0), 5.0); }, [&] { return cpu; });
  // Samples every 2 ms from 1010; the process moves to processor 1 at 1100.
  for (now = 1010; now <= 1200; now += 2) {
    cpu = now < 1100 ? 0 : 1;
    sampler.SampleNow();
  }
  // Processor 0 is held 1020-1030 and 1150-1170 (when the process is on
  // 1), processor 1 at 1120-1125 and 1004-1008 (before the first sample,
  // when the process was on 0).
  sampler.stalls().Plant(0, 1020, 1030);
  sampler.stalls().Plant(0, 1150, 1170);
  sampler.stalls().Plant(1, 1120, 1125);
  sampler.stalls().Plant(1, 1004, 1008);
  sampler.stalls().Plant(0, 1002, 1006);
  EXPECT_DOUBLE_EQ(sampler.HeldOver(p, 1010, 1200), 15.0);
  EXPECT_DOUBLE_EQ(sampler.WaitOver(p, 1010, 1200), 20.0);
  EXPECT_DOUBLE_EQ(sampler.HeldOver(p, 1025, 1122), 7.0) << "a span cuts the holds";
  // Before the first sample: processor 0's hold from 1002 counts, 1's not.
  EXPECT_DOUBLE_EQ(sampler.HeldOver(p, 1000, 1040), 14.0);
  EXPECT_EQ(sampler.WaitOver(p, 1000, 1040), -1) << "no wait sample before the span";
  EXPECT_EQ(sampler.HeldOver(p, 1100, 1300), -1) << "no sample after the span";
}

// The first processor this process may run on.
int FirstAllowedCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) return cpu;
  return -1;
}

// A child that spins on the one processor; it writes a byte to `ready`
// (when given) once it runs there. It is killed and reaped when the object
// goes.
class Spinner {
 public:
  Spinner(int cpu, int ready) : pid_(fork()) {
    if (pid_ != 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(1);
    if (ready >= 0 && write(ready, "r", 1) != 1) _exit(1);
    for (volatile unsigned long n = 0;; n = n + 1) {
    }
  }
  ~Spinner() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  Spinner(const Spinner&) = delete;
  Spinner& operator=(const Spinner&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

// Three spinning processes on one processor each wait about two thirds of
// the time: over 300 ms the first waits about 200 ms (and runs about 100),
// and never less than 150 however busy the machine (other work on that
// processor only adds to it).
TEST(WaitSampler, CountsTheWaitOfAProcessThatSharesItsProcessor) {
  const int cpu = FirstAllowedCpu();
  ASSERT_GE(cpu, 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  double from = 0, to = 0, waited = -1;
  {
    Spinner spinner(cpu, -1);
    ASSERT_GT(spinner.pid(), 0);
    dv::WaitSampler sampler;
    const int index = sampler.Add(spinner.pid());
    sampler.Start();
    Spinner rival(cpu, ready[1]), second_rival(cpu, ready[1]);
    ASSERT_GT(rival.pid(), 0);
    ASSERT_GT(second_rival.pid(), 0);
    char bytes[2];
    for (size_t got = 0; got < sizeof bytes;) {
      const ssize_t n = read(ready[0], bytes + got, sizeof bytes - got);
      ASSERT_GT(n, 0);
      got += static_cast<size_t>(n);
    }
    from = dv::WaitSampler::WallMs();
    usleep(300 * 1000);
    to = dv::WaitSampler::WallMs();
    usleep(20 * 1000);
    sampler.Stop();
    waited = sampler.WaitOver(index, from, to);
  }
  close(ready[0]);
  close(ready[1]);
  std::printf("a spinner sharing its processor for %.0f ms waited %.0f ms\n", to - from, waited);
  EXPECT_GE(waited, 150.0);
}

// A process that ends between the open of its /proc file and the read is
// unreadable, as a file that never opened is: the sampler reads a player's
// processor while the player exits, and a stream would throw there.
TEST(ReadWholeFile, AFileOfAProcessThatEndsAfterItsOpenIsUnreadable) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pause();
    _exit(0);
  }
  const std::string stat = "/proc/" + std::to_string(child) + "/stat";
  const std::string alive = ReadWholeFile(stat);
  const int fd = open(stat.c_str(), O_RDONLY | O_CLOEXEC);
  kill(child, SIGKILL);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_NE(alive.find(") "), std::string::npos) << alive;
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadWholeStream(f), "");
  fclose(f);
  EXPECT_EQ(ReadWholeFile(stat), "");
  EXPECT_EQ(dv::ProcessorOf(child), -1);
}

}  // namespace run_queue_wait_test
