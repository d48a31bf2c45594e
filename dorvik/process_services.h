// Process-wide services of the player that main brings up and tears down
// and the main loop runs: the video statistics, the shared memory blocks
// and the memory-state monitor (each built with its own service).
#ifndef DORVIK_PROCESS_SERVICES_H_
#define DORVIK_PROCESS_SERVICES_H_

class DorvikVidStats {
 public:
  // Records this process's id for the statistics.
  static void RuntimeInit();
  static void RuntimeCleanup();

 private:
  DorvikVidStats() = delete;
};

class SharedMemoryObject {
 public:
  static void GlobalCleanup();

 private:
  SharedMemoryObject() = delete;
};

class MemoryStateMonitor {
 public:
  // Looks at the free memory and acts on a low state; once a pass.
  static void Check();

 private:
  MemoryStateMonitor() = delete;
};

#endif  // DORVIK_PROCESS_SERVICES_H_
