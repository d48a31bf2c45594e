#include "dorvik/process/si_time.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"

namespace {

int g_timer_fd = -1;
bool g_timer_tried = false;
// A regular file stands in for the device on a desktop: it is read from its
// start on every call, so whoever writes it sets the clock.
bool g_timer_is_file = false;
uint32_t g_multiplier = 1;
int64_t g_offset = 0;
std::atomic<uint64_t> g_reads{0};

// The monotonic clock's milliseconds, modulo 2^32. The counter only ever
// measures durations: taken from the wall clock, a clock set by an hour
// would fire every timer at once or hold them all for that hour.
uint32_t SystemMillis() { return static_cast<uint32_t>(MonotonicMillis()); }

}  // namespace

int64_t MonotonicMillis() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {

int OpenTimer(const char* path) {
  DevicePathBuffer buf;
  const char* resolved = buf.Resolve(path);
  if (!resolved) {
    errno = ENAMETOOLONG;
    return -1;
  }
  return open(resolved, O_RDONLY | O_CLOEXEC);
}

void TryTimerDevices() {
  g_timer_tried = true;
  int fd = OpenTimer("/dev/timerm");
  if (fd >= 0) {
    g_multiplier = 1;
    DorvikDebug::Print("SI_GetRawTime() - successfully opened /dev/timerm, handle %d\n", fd);
  } else {
    fd = OpenTimer("/dev/timerx");
    if (fd >= 0) {
      g_multiplier = 10;
      DorvikDebug::PrintLevel(
          kDebugWarning,
          "SI_GetRawTime() - /dev/timerm FAILED, fallback to legacy /dev/timerx succeeded, handle %d\n", fd);
    } else {
      int err = errno;
      DorvikDebug::PrintLevel(kDebugError,
                              "SI_GetRawTime() - failed to open /dev/timerm or legacy /dev/timerx !!! errno = %d (%s)\n",
                              err, strerror(err));
      DorvikDebug::PrintLevel(kDebugWarning,
                              "Using getsystemtime() for frequent SI_GetRawTime() calls - may impact performance !!!\n");
      return;
    }
  }
  struct stat st;
  g_timer_is_file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  g_timer_fd = fd;
}

}  // namespace

uint32_t SI_GetRawTime() {
  g_reads.fetch_add(1, std::memory_order_relaxed);
  if (g_timer_fd < 0 && !g_timer_tried) TryTimerDevices();
  if (g_timer_fd >= 0) {
    uint32_t word = 0;
    ssize_t got = g_timer_is_file ? pread(g_timer_fd, &word, sizeof word, 0)
                                  : read(g_timer_fd, &word, sizeof word);
    if (got == static_cast<ssize_t>(sizeof word))
      return word * g_multiplier + static_cast<uint32_t>(g_offset);
    // A device that stops answering would freeze every timer of the process:
    // leave it for the system clock.
    int err = got < 0 ? errno : EIO;
    DorvikDebug::PrintLevel(kDebugError, "SI_GetRawTime() - read of timer device failed, errno = %d (%s)\n",
                            err, strerror(err));
    close(g_timer_fd);
    g_timer_fd = -1;
  }
  return SystemMillis();
}

uint64_t RawTimeReadCount() { return g_reads.load(std::memory_order_relaxed); }

void SetDebugTimerOffset(int64_t offset) { g_offset = offset; }
int64_t DebugTimerOffset() { return g_offset; }

void ResetRawTimeSource() {
  if (g_timer_fd >= 0) close(g_timer_fd);
  g_timer_fd = -1;
  g_timer_tried = false;
  g_timer_is_file = false;
  g_multiplier = 1;
}
