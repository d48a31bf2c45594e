// How long a process or the calling thread has waited for a processor, as
// the kernel counts it (/proc/.../schedstat: time on a processor, then time
// runnable but waiting, in nanoseconds). A test that bounds how late
// something happens allows this on top of its bound: a busy machine delays
// the code only by that much, while a wait in the code itself (a missed
// wake-up, a blocking call, a wait that runs long) is still caught. The
// allowance is the wait over the span the test measures (`SpanWait`), never
// the process's whole life: a start-up that waited seconds for a processor
// would forgive every late frame after it. On a virtual machine the host
// also holds a processor now and then (tens of milliseconds on a busy
// one), which no such count shows: `WaitSampler` measures that too.
#ifndef TESTS_SUPPORT_RUN_QUEUE_WAIT_H_
#define TESTS_SUPPORT_RUN_QUEUE_WAIT_H_

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/temp_device_root.h"

namespace dv {

// The wall clock (CLOCK_REALTIME, which a movie reads through Date), in
// milliseconds.
inline double WallClockMs() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// The schedstat file's two times, in milliseconds; false when unreadable.
inline bool SchedstatMsOf(const std::string& schedstat, double* on_cpu, double* waiting) {
  std::ifstream in(schedstat);
  double running = 0, waited = 0;
  if (!(in >> running >> waited)) return false;
  if (on_cpu) *on_cpu = running / 1e6;
  if (waiting) *waiting = waited / 1e6;
  return true;
}

// Milliseconds that the schedstat file's task has spent runnable but
// waiting for a processor; 0 when unreadable.
inline double RunQueueWaitMsOf(const std::string& schedstat) {
  double waiting = 0;
  return SchedstatMsOf(schedstat, nullptr, &waiting) ? waiting : 0;
}

// Of a process's main thread (the player's loop runs there).
inline double RunQueueWaitMs(pid_t pid) { return RunQueueWaitMsOf("/proc/" + std::to_string(pid) + "/schedstat"); }

// The processor a process's main thread runs on, or last ran on while it
// sleeps (where its timers are); -1 when unreadable.
inline int ProcessorOf(pid_t pid) {
  // Read with stdio, not a stream: a process that ends between the open
  // and the read fails the read (ESRCH), for which a stream's buffer
  // throws, and this build cannot catch that.
  const std::string text = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close_paren = text.rfind(')');
  if (close_paren == std::string::npos || close_paren + 2 > text.size()) return -1;
  std::istringstream fields(text.substr(close_paren + 2));
  std::string field;
  // From the state (field 3) on: the processor is field 39.
  for (int i = 3; i <= 39 && fields >> field; ++i)
    if (i == 39) return std::atoi(field.c_str());
  return -1;
}

// Of the calling thread.
inline double ThisThreadRunQueueWaitMs() { return RunQueueWaitMsOf("/proc/thread-self/schedstat"); }

// Of a thread of this process (a test's own thread that keeps time, read
// from another).
inline double ThreadRunQueueWaitMs(pid_t tid) {
  return RunQueueWaitMsOf("/proc/self/task/" + std::to_string(tid) + "/schedstat");
}

// Milliseconds a process's main thread has spent on a processor; -1 when
// unreadable.
inline double OnCpuMs(pid_t pid) {
  double on_cpu = 0;
  return SchedstatMsOf("/proc/" + std::to_string(pid) + "/schedstat", &on_cpu, nullptr) ? on_cpu : -1;
}

// The processor wait of a process (and, where the test's own timing counts,
// of the calling thread) between Begin() and the reading. Read Begin()
// before the span's first event can happen and the reading after its last
// one: what the process waited for outside the span is no excuse for it.
class SpanWait {
 public:
  explicit SpanWait(pid_t pid, bool with_this_thread = false) : pid_(pid), with_this_thread_(with_this_thread) {}
  void Begin() {
    player_ = RunQueueWaitMs(pid_);
    own_ = with_this_thread_ ? ThisThreadRunQueueWaitMs() : 0;
    begun_ = true;
  }
  bool begun() const { return begun_; }
  // Milliseconds waited since Begin(), the process's and the thread's.
  double Ms() const {
    const double own = with_this_thread_ ? ThisThreadRunQueueWaitMs() - own_ : 0;
    return RunQueueWaitMs(pid_) - player_ + own;
  }

 private:
  pid_t pid_;
  bool with_this_thread_;
  bool begun_ = false;
  double player_ = 0;
  double own_ = 0;
};

// What a frame may come late at rest, on average: the player's clock
// counts whole milliseconds, the call reads it somewhere in one, and the
// wake-up itself takes a little.
constexpr double kFrameLateAtRestMs = 2.5;

// A call a movie traces each frame as "<head><getTimer()> <new
// Date().getTime()>": the player's clock, and the wall clock less it (to
// find the wait samples of the frame's moments).
struct FrameCall {
  long at;
  double wall_offset;
};

// The calls traced with `head` in the whole lines of log[from, to).
inline std::vector<FrameCall> FrameCalls(const std::string& log, const std::string& head, size_t from,
                                         size_t to = std::string::npos) {
  std::vector<FrameCall> out;
  for (size_t at = log.find(head, from); at != std::string::npos && at < to; at = log.find(head, at + 1)) {
    const size_t end = log.find('\n', at);
    if (end == std::string::npos || end >= to) break;
    char* rest = nullptr;
    const long t = std::strtol(log.c_str() + at + head.size(), &rest, 10);
    out.push_back({t, std::strtod(rest, nullptr) - static_cast<double>(t)});
  }
  return out;
}

// The times at which each processor of a virtual machine ran nothing of
// the machine's, as its host held it: a timer or a wake-up due on it comes
// that much late, and a process running on it is stopped, yet the kernel
// counts neither as a wait (the guest's steal time is not reported here).
// A thread on each processor this process may use (a canary) sleeps 2 ms
// at a time and notes how much later than due it woke, beyond its own wait
// for the processor. Stamped with the wall clock (CLOCK_REALTIME).
class ProcessorStalls {
 public:
  ProcessorStalls() = default;
  ~ProcessorStalls() { Stop(); }
  ProcessorStalls(const ProcessorStalls&) = delete;
  ProcessorStalls& operator=(const ProcessorStalls&) = delete;

  void Start() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) stalls_.resize(static_cast<size_t>(cpu) + 1);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) threads_.emplace_back([this, cpu] { Watch(cpu); });
  }
  void Stop() {
    stop_ = true;
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
    threads_.clear();
  }
  // A stall planted by a test of the sampler: the host held the processor
  // over [from_ms, to_ms) of the wall clock.
  void Plant(int cpu, double from_ms, double to_ms) {
    if (cpu < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (static_cast<size_t>(cpu) >= stalls_.size()) stalls_.resize(static_cast<size_t>(cpu) + 1);
    stalls_[static_cast<size_t>(cpu)].push_back({from_ms, to_ms});
  }
  // Milliseconds the processor was held within [from_ms, to_ms] of the
  // wall clock.
  double Over(int cpu, double from_ms, double to_ms) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cpu < 0 || static_cast<size_t>(cpu) >= stalls_.size()) return 0;
    double held = 0;
    for (const Stall& stall : stalls_[static_cast<size_t>(cpu)])
      held += std::max(0.0, std::min(to_ms, stall.to_ms) - std::max(from_ms, stall.from_ms));
    return held;
  }

 private:
  struct Stall {
    double from_ms;
    double to_ms;
  };
  static double MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
  }
  // The calling thread's wait for a processor through its open schedstat.
  static double WaitOf(int fd) {
    char text[128];
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    text[n] = '\0';
    char* rest = nullptr;
    std::strtod(text, &rest);
    return std::strtod(rest, nullptr) / 1e6;
  }
  void Watch(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0) return;
    // Where it may, the canary runs before any other thread of the machine
    // once its timer is due, so that a hold of the host is never taken for
    // its wait behind them: the suites of CI run as root on a busy machine.
    // It runs a few microseconds every 2 ms.
    sched_param realtime{};
    realtime.sched_priority = 1;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &realtime);
    const int fd = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    double waited = WaitOf(fd);
    timespec due;
    clock_gettime(CLOCK_MONOTONIC, &due);
    while (!stop_) {
      due.tv_nsec += 2000000;
      if (due.tv_nsec >= 1000000000) {
        due.tv_nsec -= 1000000000;
        ++due.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
      const double late = MonotonicMs() - (due.tv_sec * 1000.0 + due.tv_nsec / 1e6);
      const double now_waited = WaitOf(fd);
      // Late beyond its own wait for the processor (and the timer's slack):
      // the processor ran nothing of ours from the due time for so long.
      const double held = late - (now_waited - waited) - 0.2;
      waited = now_waited;
      if (held > 0) {
        const double due_wall = WallClockMs() - late;
        std::lock_guard<std::mutex> lock(mutex_);
        stalls_[static_cast<size_t>(cpu)].push_back({due_wall, due_wall + held});
      }
      // After a long stall the next wake is from now, not a run of past ones.
      if (late > 2) clock_gettime(CLOCK_MONOTONIC, &due);
    }
    close(fd);
  }
  mutable std::mutex mutex_;
  std::vector<std::vector<Stall>> stalls_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
};

// Samples the processor wait of a few processes every couple of
// milliseconds, stamped with the wall clock (CLOCK_REALTIME, which a movie
// reads through Date), so that a test can take the wait over a span it
// learns only afterwards: the few milliseconds before each frame in which a
// busy machine could have made that frame late, rather than every wake-up
// of a loop that wakes many times a frame. It also samples the processor
// each process is on, and keeps a canary on every processor
// (`ProcessorStalls`), so that the time the host held that processor
// counts too. Its own test plants the clock and the waits
// (run_queue_wait_test.cpp).
class WaitSampler {
 public:
  using Reading = std::function<double()>;
  using CpuReading = std::function<int()>;
  explicit WaitSampler(Reading clock_ms = &WallMs) : clock_ms_(std::move(clock_ms)) {}
  ~WaitSampler() { Stop(); }
  WaitSampler(const WaitSampler&) = delete;
  WaitSampler& operator=(const WaitSampler&) = delete;

  // Index of the process among the sampled ones. A process that has ended
  // gives no more samples.
  int Add(pid_t pid) {
    const std::string schedstat = "/proc/" + std::to_string(pid) + "/schedstat";
    return AddSource(
        [schedstat] {
          double waiting = 0;
          return SchedstatMsOf(schedstat, nullptr, &waiting) ? waiting : -1;
        },
        [pid] { return ProcessorOf(pid); });
  }
  // Any count of milliseconds waited, sampled as a process's is (a
  // negative reading is no sample), with the processor it is on (none: no
  // processor's stalls count for it).
  int AddSource(Reading wait_ms, CpuReading cpu = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    sources_.push_back({std::move(wait_ms), std::move(cpu)});
    samples_.emplace_back();
    return static_cast<int>(sources_.size()) - 1;
  }
  // One sample of every source, stamped with the clock's time.
  void SampleNow() {
    const double now = clock_ms_();
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < sources_.size(); ++i) {
      const double waited = sources_[i].wait_ms();
      if (waited >= 0) samples_[i].push_back({now, waited, sources_[i].cpu ? sources_[i].cpu() : -1});
    }
  }
  // Samples from now on: one at once, so that the samples cover any time
  // read after Start however late the busy machine starts the thread, then
  // one every couple of milliseconds.
  void Start() {
    stalls_.Start();
    SampleNow();
    thread_ = std::thread([this] {
      while (!stop_) {
        timespec pause{0, 2000000};
        nanosleep(&pause, nullptr);
        SampleNow();
      }
    });
  }
  // Ends the sampling with one last sample, so that the samples cover any
  // time read before Stop however late the thread ran.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) {
      thread_.join();
      SampleNow();
    }
    stalls_.Stop();
  }
  // What process `index` was kept from a processor over [from_ms, to_ms]
  // of the wall clock: its wait for one, from the last sample at or before
  // from_ms to the first at or after to_ms (so never less than the span's
  // own), and the time within the span that the processor it was on (or
  // slept on, where its timer was) was held by the host. -1 when the
  // samples do not cover the span. A span that ends before it begins is
  // the moment it begins.
  double WaitOver(int index, double from_ms, double to_ms) const {
    if (to_ms < from_ms) to_ms = from_ms;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<Sample>& s = samples_[static_cast<size_t>(index)];
    const auto first_after = std::upper_bound(s.begin(), s.end(), Sample{from_ms, 0, -1}, ByTime);
    const auto at_end = std::lower_bound(s.begin(), s.end(), Sample{to_ms, 0, -1}, ByTime);
    if (first_after == s.begin() || at_end == s.end()) return -1;
    return at_end->wait_ms - (first_after - 1)->wait_ms + HeldBetween(first_after - 1, at_end, from_ms, to_ms);
  }
  // Only the time within [from_ms, to_ms] that the host held the processor
  // process `index` was on. A process started within the span is taken to
  // have been on the processor of its first sample before it: the time
  // from its fork to that sample is a millisecond or two. A virtual
  // machine that reports no steal time counts a hold as time on a
  // processor for the thread that was running. -1 when the samples do not
  // reach to_ms.
  double HeldOver(int index, double from_ms, double to_ms) const {
    if (to_ms < from_ms) to_ms = from_ms;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<Sample>& s = samples_[static_cast<size_t>(index)];
    const auto at_end = std::lower_bound(s.begin(), s.end(), Sample{to_ms, 0, -1}, ByTime);
    if (at_end == s.end()) return -1;
    auto first_after = std::upper_bound(s.begin(), s.end(), Sample{from_ms, 0, -1}, ByTime);
    double before_first = 0;
    if (first_after == s.begin()) {
      before_first = stalls_.Over(s.front().cpu, from_ms, std::min(s.front().at_ms, to_ms));
      ++first_after;
    }
    return before_first + HeldBetween(first_after - 1, at_end, from_ms, to_ms);
  }
  // What process `index` was kept from a processor in the moments in which
  // each frame after the first could have been made late: from its due time
  // (the frame before plus the whole interval, less the clock's millisecond
  // and the wall clock's jitter) to its call. A wait earlier in a frame's
  // interval makes no frame late; a loop that wakes many times a frame
  // would otherwise be forgiven every one of them. -1 when the samples do
  // not cover the frames.
  double WaitBeforeFrames(int index, const std::vector<FrameCall>& calls, long whole_interval_ms) const {
    double total = 0;
    for (size_t k = 1; k < calls.size(); ++k) {
      const FrameCall& before = calls[k - 1];
      const FrameCall& call = calls[k];
      const double due = static_cast<double>(before.at + whole_interval_ms);
      const double from = due - 3 + std::min(before.wall_offset, call.wall_offset);
      const double to = std::max(static_cast<double>(call.at), due) + 2 + std::max(before.wall_offset, call.wall_offset);
      const double w = WaitOver(index, from, to);
      if (w < 0) return -1;
      total += w;
    }
    return total;
  }
  static double WallMs() { return WallClockMs(); }
  // The canaries, for a test of the sampler to plant stalls in.
  ProcessorStalls& stalls() { return stalls_; }

 private:
  struct Source {
    Reading wait_ms;
    CpuReading cpu;
  };
  struct Sample {
    double at_ms;
    double wait_ms;
    int cpu;
  };
  static bool ByTime(const Sample& a, const Sample& b) { return a.at_ms < b.at_ms; }
  // The holds within [from_ms, to_ms] between consecutive samples from
  // `first` to `last`, of the processor the process was on at either end.
  double HeldBetween(std::vector<Sample>::const_iterator first, std::vector<Sample>::const_iterator last,
                     double from_ms, double to_ms) const {
    double held = 0;
    for (auto a = first; a != last; ++a) {
      const auto b = a + 1;
      const double lo = std::max(a->at_ms, from_ms), hi = std::min(b->at_ms, to_ms);
      if (hi > lo) held += std::max(stalls_.Over(a->cpu, lo, hi), stalls_.Over(b->cpu, lo, hi));
    }
    return held;
  }
  Reading clock_ms_;
  ProcessorStalls stalls_;
  mutable std::mutex mutex_;
  std::vector<Source> sources_;
  std::vector<std::vector<Sample>> samples_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace dv

#endif  // TESTS_SUPPORT_RUN_QUEUE_WAIT_H_
