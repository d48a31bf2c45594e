// Process-wide services of the player that main brings up and tears down
// and the main loop runs: the video statistics and the memory-state
// monitor (the shared memory blocks are in shared_memory_object.h).
#ifndef DORVIK_PROCESS_SERVICES_H_
#define DORVIK_PROCESS_SERVICES_H_

// Video playback sessions (this player plays no video, so none are
// counted) and the process that started, reported once at exit.
class DorvikVidStats {
 public:
  // Records this process's id for the statistics.
  static void RuntimeInit();
  // The summary line, at the video-statistics log level.
  static void RuntimeCleanup();

 private:
  DorvikVidStats() = delete;
};

// Watches the system's free memory (MemFree + Cached + Buffers of
// /proc/meminfo, every five minutes) and makes the player restart itself
// when it falls below the fatal threshold (FatalLowMemory,
// CriticalLowMemory of the options, KB).
class MemoryStateMonitor {
 public:
  // Once a pass: 1 when a reading was taken or a restart is pending, 0
  // when none was due or it failed.
  static int Check();
  // The last total in KB, reading first when there was none.
  static unsigned LastTotal();
  static void ResetForTest();

 private:
  MemoryStateMonitor() = delete;
};

#endif  // DORVIK_PROCESS_SERVICES_H_
