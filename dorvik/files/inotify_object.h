// The file-watch service: one inotify instance for the process, opened at
// start-up. No watch is added yet. The descriptor is close-on-exec, so a
// forced restart (which replaces the process image without a shutdown of
// the descriptor) does not inherit it.
#ifndef DORVIK_INOTIFY_OBJECT_H_
#define DORVIK_INOTIFY_OBJECT_H_

class InotifyObject {
 public:
  // Opens the instance; logs the failure. Idempotent.
  static void GlobalInit();
  // Logs that the descriptor is left to the end of the process (it is not
  // closed: the process ends right after, or execs with it closed).
  static void GlobalCleanup();

  static bool Initialized();
  static int Descriptor();

  // Closes the descriptor and forgets it. For tests.
  static void ResetForTest();

 private:
  InotifyObject() = delete;
};

#endif  // DORVIK_INOTIFY_OBJECT_H_
