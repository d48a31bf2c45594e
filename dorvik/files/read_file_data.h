// The port's whole-file reader: device value files, /proc entries, FIFOs and
// the soft-event file. A file that reports a size is read in one piece of
// that size; one that reports none (a /proc entry, a FIFO) is read in pieces
// of the caller's length or 4096 bytes, up to 512 KB. A file that reports
// more than 512 KB is refused before anything is allocated for it. Reading goes on to the
// end of the file (or, in a FIFO, to the end of what is waiting): a short
// piece is no end, as the kernel's tables hand out one group of lines per
// read.
#ifndef DORVIK_READ_FILE_DATA_H_
#define DORVIK_READ_FILE_DATA_H_

#include <cstddef>

enum ReadFileFlags : unsigned {
  kReadAnyFile = 0,
  // Only a regular file (not a link to one) owned by this user or root and
  // not writable by others: for files in world-writable folders such as
  // /tmp, where anyone could have put something in the player's way.
  kReadOwnedFileOnly = 1,
  // The path is a host path already resolved: it is not taken under the
  // root again.
  kReadHostPath = 2,
};

enum { kReadFileHardLimit = 524287, kReadFileDefaultChunk = 4096, kReadFileUnknownChunk = 256 };

// Reads the file at path (an absolute path is a device path, taken under
// DORVIK_ROOT). *length is the piece size to use when the file reports no
// size (0: 4096); on return it holds the bytes read. Returns a NUL-terminated
// tracked block (free it with FreeFileData), or null with *length 0.
char* ReadFileData(const char* path, size_t* length, unsigned flags = kReadAnyFile);
// The same for a file already open (a movie's path is opened where it was
// checked, OpenConfined): fd is read from and closed; path only names it
// in the log.
char* ReadOpenFileData(int fd, const char* path, size_t* length, unsigned flags = kReadAnyFile);
void FreeFileData(char* block);

#endif  // DORVIK_READ_FILE_DATA_H_
