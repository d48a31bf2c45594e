// The one writer of a whole file that a movie names by path (the device
// natives' file writer, putfile:). The path is taken inside the device root
// as every movie's path is. A file of the settings store (directly in /psp)
// is replaced whole through the settings door, keeping its owner, group and
// mode, so the device's settings are never caught empty or lost to a full
// store; any other file is truncated and written in place, as it may be a
// driver's file that is read as it is written.
#ifndef DORVIK_NAMED_FILE_WRITE_H_
#define DORVIK_NAMED_FILE_WRITE_H_

#include <cstddef>

enum NamedFileWrite {
  kNamedFileWritten,
  kNamedFileNotOpened,   // refused, missing folder, no right, ...; errno tells
  kNamedFileNotWritten,  // opened, but the write failed; errno tells
};

// Writes the bytes as the file's whole content, creating it (0644) when it
// is not there. `who` names the caller in the lines of a refused path.
NamedFileWrite WriteNamedFile(const char* path, const char* data, size_t size, const char* who);

#endif  // DORVIK_NAMED_FILE_WRITE_H_
