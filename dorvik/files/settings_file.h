// The settings the device keeps under /psp (the volume tool's volume, pan and
// mute, the touch-screen calibration, the wireless configuration) are read
// and written only here. A settings file is never truncated in place: the new
// content goes into a file of its own beside it, is synced, and is renamed
// over the old one, so a reader sees the whole old file or the whole new one,
// and a store that is full or read-only keeps the old file.
//
// Plain POSIX and the header-only device root only: the volume tool, a
// program of its own, compiles this source too.
#ifndef DORVIK_SETTINGS_FILE_H_
#define DORVIK_SETTINGS_FILE_H_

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

// One replacement of a settings file, in two steps so that several files can
// be changed together: Prepare writes every new file, and only when all are
// written does Commit rename each over its old one.
class SettingsFileReplacement {
 public:
  SettingsFileReplacement() = default;
  ~SettingsFileReplacement() { Abandon(); }
  SettingsFileReplacement(const SettingsFileReplacement&) = delete;
  SettingsFileReplacement& operator=(const SettingsFileReplacement&) = delete;

  // Writes and syncs the new file beside the settings file; false with errno
  // (ENOSPC, EROFS, EACCES, ...) when it cannot, and nothing is left.
  bool Prepare(const char* device_path, const void* data, size_t size);
  // Renames the new file over the settings file and syncs its folder; false
  // with errno when the rename fails (the old file then stays).
  bool Commit();
  // Removes a prepared file that was not committed.
  void Abandon();

 private:
  DevicePathBuffer final_path_;
  DevicePathBuffer new_path_;
  bool prepared_ = false;
};

// Prepare and Commit of one file.
bool ReplaceSettingsFile(const char* device_path, const void* data, size_t size);

#endif  // DORVIK_SETTINGS_FILE_H_
