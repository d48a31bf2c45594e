/*
 * Resets one process-wide record of video session counts and process ids at start-up and logs it
 * at clean-up.
 */
#include <unistd.h>

#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/process_services.h"

namespace {

// The video-statistics log level.
constexpr uint32_t kVideoStatsLevel = 256;

struct VidStats {
  int started = 0;
  int cancelled = 0;
  unsigned originating_pid = 0;
  unsigned last_reporting_pid = 0;
};
VidStats g_stats;

}  // namespace

void DorvikVidStats::RuntimeInit() {
  // The reset comes first, as it would zero the pid stored next.
  g_stats = VidStats();
  g_stats.originating_pid = static_cast<unsigned>(getpid());
}

// Leaves the record as it stands after logging; only RuntimeInit resets it.
void DorvikVidStats::RuntimeCleanup() {
  DorvikDebug::PrintLevel(kVideoStatsLevel,
                          "DorvikVidStats::RuntimeCleanup(): %d sessions started, %d cancelled, originating pid=%u, last "
                          "reporting pid=%u\n",
                          g_stats.started, g_stats.cancelled, g_stats.originating_pid, g_stats.last_reporting_pid);
}
