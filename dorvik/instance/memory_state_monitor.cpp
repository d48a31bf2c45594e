/*
 * Watches the machine's available memory and has the player restart when it runs too low. Check
 * reads /proc/meminfo once the interval has passed, adds up free, cached and buffer memory and
 * compares the sum with two thresholds from the host options. A sum below the fatal one only sets
 * a flag, on which the following Check acts. LastTotal gives the latest sum and forces a reading
 * when there is none yet.
 */
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dorvik/instance/client_object.h"
#include "dorvik/files/device_root.h"
#include "dorvik/files/state_file.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/host_options.h"
#include "dorvik/process/process_services.h"
#include "dorvik/process/si_time.h"

namespace {

constexpr int kNormalInterval = 300;
constexpr int kFlaggedInterval = 60;

bool g_restart_flagged = false;
int g_last_check = 0;
unsigned g_last_total = 0;
int g_interval = kNormalInterval;

bool EndsName(char c) { return c == ' ' || c == ':' || c == '\t' || c == '\r' || c == '\n'; }
bool EndsValue(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first word of the line (up to a space, ':', tab or line end) and the
// next word as a decimal; false for a line without both.
bool SplitLine(char* line, char** name, unsigned* value) {
  // "MemFree:  5120 kB" gives the name MemFree and the value 5120. The line is cut in place, so
  // name points into the caller's buffer.
  char* p = line;
  while (*p && EndsName(*p)) ++p;
  *name = p;
  while (*p && !EndsName(*p)) ++p;
  if (!*p) return false;
  *p++ = '\0';
  while (*p && (EndsName(*p))) ++p;
  char* start = p;
  while (*p && !EndsValue(*p)) ++p;
  *p = '\0';
  if (start == p) return false;
  *value = static_cast<unsigned>(strtoul(start, nullptr, 10));
  return true;
}

}  // namespace

int MemoryStateMonitor::Check() {
  // Tested before the interval, so the first call after the flagging one already requests the
  // exit; later calls repeat that only while no quit is pending.
  if (g_restart_flagged) {
    if (!ClientObject::process().QuitRequested()) {
      DorvikDebug::Print("MemoryStateMonitor::Check() - forcing client object to restart\n");
      ClientObject::RequestExit(true);
    }
    return 1;
  }
  const int now = static_cast<int>(SI_GetRawTime() / 1000);
  // With the last reading at 1000 and an interval of 300, 1299 returns 0 and 1300 reads. Through
  // abs() a clock set far back causes a reading too.
  if (abs(now - g_last_check) < g_interval) return 0;
  // The kernel's table: its first lines hold what is wanted.
  char text[4096];
  const StateFileRead read = ReadStateFile("/proc/meminfo", text, sizeof text, nullptr, "MemoryStateMonitor::Check()");
  if (read != kStateFileRead) {
    if (read == kStateFileMissing) {
      DorvikDebug::PrintLevel(kDebugError,
                              "MemoryStateMonitor::Check() - Failed to open /proc/meminfo - errno = %d (%s)\n",
                              ENOENT, strerror(ENOENT));
    }
    return 0;
  }
  unsigned free_k = 0, cached_k = 0, buffers_k = 0;
  char* saved = nullptr;
  for (char* line = strtok_r(text, "\n", &saved); line && (free_k == 0 || cached_k == 0 || buffers_k == 0);
       line = strtok_r(nullptr, "\n", &saved)) {
    char* name = nullptr;
    unsigned value = 0;
    if (!SplitLine(line, &name, &value)) continue;
    if (strcasecmp(name, "memfree") == 0) {
      free_k = value;
    } else if (strcasecmp(name, "cached") == 0) {
      cached_k = value;
    } else if (strcasecmp(name, "buffers") == 0) {
      buffers_k = value;
    }
  }
  // Zero counts as not found for these two; Buffers may be 0 and then adds nothing.
  if (free_k == 0 || cached_k == 0) {
    DorvikDebug::PrintLevel(kDebugError,
                            "MemoryStateMonitor::Check() - Failed to get required values from /proc/meminfo: MemFree = "
                            "%u, Cached = %u\n",
                            free_k, cached_k);
    // g_last_check is left alone, so the next call tries again without waiting out an interval.
    return 0;
  }
  const unsigned total = free_k + cached_k + buffers_k;
  g_last_check = now;
  g_last_total = total;
  const HostOptions& options = ClientObject::Options();
  const unsigned fatal = static_cast<unsigned>(options.fatalLowMemoryK);
  const unsigned critical = static_cast<unsigned>(options.criticalLowMemoryK);
  // 3000 free, 4000 cached and 1000 buffers make 8000: below a fatal threshold of 10000 that flags
  // the restart, while 15000 under a critical one of 20000 is only logged.
  if (total < fatal) {
    DorvikDebug::PrintLevel(kDebugError,
                            "MemoryStateMonitor::Check() - got MemFree=%ukb, Cached=%ukb, Buffers=%ukb, total=%ukb - below "
                            "fatal threshold, flagging restart!\n",
                            free_k, cached_k, buffers_k, total);
    g_interval = kFlaggedInterval;
    g_restart_flagged = true;
  } else if (total < critical) {
    DorvikDebug::PrintLevel(kDebugError,
                            "MemoryStateMonitor::Check() - got total MemFree=%ukb, Cached=%ukb, Buffers=%ukb, total=%ukb "
                            "- ActionscriptStuck LIKELY!\n",
                            free_k, cached_k, buffers_k, total);
  } else {
    DorvikDebug::Print(
        "MemoryStateMonitor::Check() - MemFree=%ukb, Cached=%ukb, Buffers=%ukb, total=%ukb - above danger zone by %dkb\n",
        free_k, cached_k, buffers_k, total, static_cast<int>(total - critical));
  }
  return 1;
}

unsigned MemoryStateMonitor::LastTotal() {
  if (g_last_total == 0) {
    // A reading now, whenever the last one was.
    const int saved = g_interval;
    // No time difference is below 0, so the interval test cannot hold this reading back. If it
    // fails, the total stays 0.
    g_interval = 0;
    Check();
    g_interval = saved;
  }
  return g_last_total;
}

void MemoryStateMonitor::ResetForTest() {
  g_restart_flagged = false;
  g_last_check = 0;
  g_last_total = 0;
  g_interval = kNormalInterval;
}
