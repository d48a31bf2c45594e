// The lock that runs changing the stored settings hold, one at a time: an
// exclusive flock on a regular file beside the settings. Whatever stands at
// the lock's name is opened without blocking and without following a link,
// so a FIFO there cannot hang a run and a link cannot send the lock (or a
// file made for it) elsewhere. Anything but a regular file (a FIFO, a
// folder, a link) is replaced by a lock file of our own; a regular file is
// never removed, since another run may hold it. Where the lock cannot be had
// the run is told why and must change nothing.
#ifndef TOOLS_VOLUME_SETTINGS_LOCK_H_
#define TOOLS_VOLUME_SETTINGS_LOCK_H_

#include <sys/types.h>

class SettingsLock {
 public:
  enum Result {
    kLocked,
    kNoStore,   // no folder, or a read-only one without a lock file: nothing
                // can be stored there anyway, and the writes say so
    kRefused,   // errno and Why() tell why
  };

  SettingsLock() = default;
  ~SettingsLock();
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;

  // Takes the lock of the device path, waiting for another holder at most
  // wait_seconds. Held until the object goes.
  Result Take(const char* device_path, int wait_seconds);
  bool held() const { return fd_ >= 0; }
  // What stood in the way of the last refusal, for the error line, and the
  // system's error with it (0 when there is none).
  const char* Why() const { return why_; }
  int Error() const { return error_; }

 private:
  Result Refuse(const char* why);
  bool ReplaceOddFile(int folder, const char* leaf, mode_t seen, int wait_seconds);

  int fd_ = -1;
  const char* why_ = "";
  int error_ = 0;
};

#endif  // TOOLS_VOLUME_SETTINGS_LOCK_H_
