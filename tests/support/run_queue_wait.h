// How long a process or the calling thread has waited for a processor, as
// the kernel counts it (/proc/.../schedstat: time on a processor, then time
// runnable but waiting, in nanoseconds). A test that bounds how late
// something happens allows this on top of its bound: a busy machine delays
// the code only by that much, while a wait in the code itself (a missed
// wake-up, a blocking call) is still caught.
#ifndef TESTS_SUPPORT_RUN_QUEUE_WAIT_H_
#define TESTS_SUPPORT_RUN_QUEUE_WAIT_H_

#include <sys/types.h>

#include <fstream>
#include <string>

namespace dv {

// Milliseconds that the schedstat file's task has spent runnable but
// waiting for a processor; 0 when unreadable.
inline double RunQueueWaitMsOf(const std::string& schedstat) {
  std::ifstream in(schedstat);
  double running = 0, waiting = 0;
  if (!(in >> running >> waiting)) return 0;
  return waiting / 1e6;
}

// Of a process's main thread (the player's loop runs there).
inline double RunQueueWaitMs(pid_t pid) { return RunQueueWaitMsOf("/proc/" + std::to_string(pid) + "/schedstat"); }

// Of the calling thread.
inline double ThisThreadRunQueueWaitMs() { return RunQueueWaitMsOf("/proc/thread-self/schedstat"); }

}  // namespace dv

#endif  // TESTS_SUPPORT_RUN_QUEUE_WAIT_H_
