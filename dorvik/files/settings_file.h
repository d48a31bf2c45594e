// The settings the device keeps under /psp (the volume tool's volume, pan and
// mute, the touch-screen calibration, the wireless configuration, and any
// other file a movie writes there) are read and written only here. A settings
// file is never truncated in place: the new content goes into a file of its
// own beside it, is synced, and is renamed over the old one, so a reader sees
// the whole old file or the whole new one, and a store that is full or
// read-only keeps the old file.
//
// Plain POSIX and the header-only device root only: the volume tool, a
// program of its own, compiles this source too.
#ifndef DORVIK_SETTINGS_FILE_H_
#define DORVIK_SETTINGS_FILE_H_

#include <sys/types.h>

#include <cstddef>

#include "dorvik/files/device_root.h"

enum SettingsReadResult {
  kSettingsRead,        // the content is in the buffer
  kSettingsMissing,     // no file (or a folder) at the path: the default holds
  kSettingsUnreadable,  // it exists but cannot be read; errno tells why
};

// Whether content read is whole by its format (a line ended, fields all
// there); a settings file written by someone else in place may be caught
// half written.
typedef bool (*SettingsContentCheck)(const char* text, size_t length);

// Reads the whole file at a device path into buffer (NUL-terminated, at most
// capacity - 1 bytes; *length gets the count). With a check, content that
// fails it is read again a few times, a few milliseconds apart, before it
// is handed back as it is (*whole false); the caller decides what a
// still-broken file means.
SettingsReadResult ReadSettingsFile(const char* device_path, char* buffer, size_t capacity,
                                    size_t* length, SettingsContentCheck check = nullptr,
                                    bool* whole = nullptr);

// Whether an open folder (O_PATH will do) is the settings store, /psp: a
// file a movie writes there is a settings file too.
bool IsSettingsStore(int folder);

// Whether a settings file (by its name in its folder) holds a secret: the
// wireless configuration holds the network's key. Made afresh, such a file is
// readable by its owner only.
bool SettingsFileHoldsSecret(const char* leaf);

// One replacement of a settings file, in two steps so that several files can
// be changed together: Prepare writes every new file, and only when all are
// written does Commit rename each over its old one.
//
// The new file keeps what the old one promised: its owner, group and mode
// (a replacement that cannot keep them fails with EPERM and the old file
// stays). Where there was no file, the new one is made as an open for writing
// would make it (0666 less the umask), or readable by its owner only when it
// holds a secret.
class SettingsFileReplacement {
 public:
  SettingsFileReplacement() = default;
  ~SettingsFileReplacement();
  SettingsFileReplacement(const SettingsFileReplacement&) = delete;
  SettingsFileReplacement& operator=(const SettingsFileReplacement&) = delete;

  // Writes and syncs the new file beside the settings file at a device path;
  // false with errno (ENOSPC, EROFS, EACCES, EPERM, ...) when it cannot, and
  // nothing is left.
  bool Prepare(const char* device_path, const void* data, size_t size);
  // The same for the file `leaf` of an open folder (an O_PATH descriptor will
  // do; the caller keeps its own): a path a movie names, whose folder was
  // opened inside the device root. Nothing is followed out of the folder.
  bool PrepareIn(int folder, const char* leaf, const void* data, size_t size);
  // Renames the new file over the settings file and syncs its folder; false
  // with errno when the rename fails (the old file then stays).
  bool Commit();
  // Removes a prepared file that was not committed.
  void Abandon();

 private:
  enum { kNameSize = 256 };  // a name in a folder and its terminator
  void Release();

  int folder_ = -1;  // our own O_PATH descriptor of the settings file's folder
  char leaf_[kNameSize] = {};
  char new_name_[kNameSize] = {};
  bool prepared_ = false;
};

// The mode to make the new file of the settings file `leaf` with: private
// (0600) while it is written when it will take an old file's owner and mode
// or holds a secret; else 0666, less the umask, as an open for writing
// makes a file.
mode_t NewSettingsFileMode(int folder, const char* leaf);

// For a writer that makes the new file itself, as it arrives (a download),
// and renames it over the settings file `leaf` of the folder: gives the open
// new file what the old one promised (or, where there is none, a secret's
// private mode) and syncs it. Call it just before the rename; false with
// errno when it cannot, and then the rename must not be made.
bool KeepSettingsFilePromise(int fd, int folder, const char* leaf);

// Prepare and Commit of one file.
bool ReplaceSettingsFile(const char* device_path, const void* data, size_t size);
bool ReplaceSettingsFileIn(int folder, const char* leaf, const void* data, size_t size);

#endif  // DORVIK_SETTINGS_FILE_H_
