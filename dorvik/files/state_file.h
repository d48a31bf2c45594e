// The small files other programs keep for the player to read: the pid
// files (the player's own and the media daemon's), the daemon's state and
// properties, the board's values. Their folders are shared, so anything
// may be found at such a name: each is opened without blocking and without
// following a link, and read only when the open descriptor is a regular
// file. A FIFO, a device, a folder or a link there is disregarded with a
// line, as a stale file is, and never waits for a writer.
#ifndef DORVIK_FILES_STATE_FILE_H_
#define DORVIK_FILES_STATE_FILE_H_

#include <cstddef>

enum StateFileRead {
  kStateFileRead = 0,
  kStateFileMissing,     // nothing there (or a path too long to resolve)
  kStateFileNotRegular,  // a FIFO, device, folder, socket or link: disregarded
  kStateFileUnreadable,  // open or read failed otherwise
};

// Reads at most size - 1 bytes of the file at the device path into text,
// NUL-terminated (text is "" unless the result is kStateFileRead); *length,
// when given, gets the bytes read. who names the reader in the line logged
// for anything but a regular file or a missing one (missing is silent: the
// caller says what it means).
StateFileRead ReadStateFile(const char* device_path, char* text, size_t size, size_t* length, const char* who);

// The leading decimal of a state file (blanks, then digits); false when
// the file is not read or holds none. Values past unsigned long saturate.
bool ReadStateDecimal(const char* device_path, unsigned long* value, const char* who);

// Writes text as the whole content of the state file at the device path
// (made when absent), under the same rule: false, with the line, when
// something other than a regular file is there; a FIFO never waits for a
// reader.
bool WriteStateFile(const char* device_path, const char* text, const char* who);

#endif  // DORVIK_FILES_STATE_FILE_H_
