// How fast a processor of this machine runs right now, for a test that
// bounds how much processor time a program takes. A busy virtual machine
// slows every instruction (its host shares the processors it lends, and
// the guest counts the host's holds as time on a processor) and every
// kernel call a start makes, so a bound in milliseconds of processor time
// would judge the machine's load instead of the program. Two pieces of
// fixed work are timed on their own processor clocks: walks through memory
// the caches mostly hold, with arithmetic (`ReferenceWorkMs`), and the
// dynamic loader mapping a program's libraries without running any of its
// code (`LoaderWorkMs`: an exec, page faults and file maps, as a start
// makes). `Slowdown` says how much slower the slower of them ran than on
// the development machine at rest.
#ifndef TESTS_SUPPORT_PROCESSOR_SPEED_H_
#define TESTS_SUPPORT_PROCESSOR_SPEED_H_

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace dv {

// The two pieces' processor times on the development machine (an AMD EPYC
// guest, 8 processors) at a load of 4: the median of 60 runs each (the
// least were 3.7 and 4.9 ms).
constexpr double kReferenceWorkAtRestMs = 4.6;
constexpr double kLoaderWorkAtRestMs = 6.0;

inline double ThreadCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Milliseconds of this thread's processor time that the reference work took.
inline double ReferenceWorkMs() {
  // One cycle through 1 MB in a scattered order: each step waits for the
  // one before, as a parser's and a renderer's reads mostly do.
  constexpr uint32_t kSlots = 1u << 18;
  static const std::vector<uint32_t> next = [] {
    std::vector<uint32_t> order(kSlots);
    for (uint32_t i = 0; i < kSlots; ++i) order[i] = i;
    uint32_t state = 0x9e3779b9u;
    for (uint32_t i = kSlots - 1; i > 0; --i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      std::swap(order[i], order[state % (i + 1)]);
    }
    std::vector<uint32_t> cycle(kSlots);
    for (uint32_t i = 0; i < kSlots; ++i) cycle[order[i]] = order[(i + 1) % kSlots];
    return cycle;
  }();
  const double start = ThreadCpuMs();
  uint32_t at = 0;
  uint64_t sum = 0;
  for (int step = 0; step < 2 * static_cast<int>(kSlots); ++step) {
    at = next[at];
    sum = sum * 6364136223846793005ull + at;
  }
  // Keeps the walk from being optimised away.
  static volatile uint64_t sink;
  sink = sum;
  (void)sink;
  return ThreadCpuMs() - start;
}

// Milliseconds of processor time (its own and the kernel's for it) that
// the dynamic loader took to map the program's libraries and exit; -1 when
// it could not be run.
inline double LoaderWorkMs(const std::string& program) {
  char trace[] = "LD_TRACE_LOADED_OBJECTS=1";
  char* env[] = {trace, nullptr};
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return -1;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) return -1;
  return usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 + usage.ru_stime.tv_sec * 1000.0 +
         usage.ru_stime.tv_usec / 1000.0;
}

// How many times slower than the development machine at rest this
// machine runs a start's kind of work now (at least 1: a faster machine is
// not credited), from the two pieces run once each, the loader's on the
// program's libraries.
inline double Slowdown(const std::string& program) {
  const double walks = ReferenceWorkMs() / kReferenceWorkAtRestMs;
  const double loader = LoaderWorkMs(program) / kLoaderWorkAtRestMs;
  return std::max(1.0, std::max(walks, loader));
}

}  // namespace dv

#endif  // TESTS_SUPPORT_PROCESSOR_SPEED_H_
