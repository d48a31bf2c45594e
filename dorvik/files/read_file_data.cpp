/*
 * Loads a file into a single NUL-terminated block. ReadFileData resolves and opens the path, then
 * passes the descriptor and the caller's piece size to ReadOpenFileData, which vets the file,
 * picks a piece size and reads until end of file, a drained FIFO, an error or the size limit. The
 * length argument works both ways: piece size in, byte count out. A read error after some data
 * still returns that data, while a failed reallocation drops it and returns null.
 */
#include "dorvik/files/read_file_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"

namespace {

const char* FileTypeName(mode_t mode) {
  if (S_ISREG(mode)) return "regular";
  if (S_ISDIR(mode)) return "directory";
  if (S_ISCHR(mode)) return "chardev";
  if (S_ISBLK(mode)) return "blkdev";
  if (S_ISFIFO(mode)) return "FIFO";
  if (S_ISLNK(mode)) return "symlink";
  if (S_ISSOCK(mode)) return "socket";
  return "unknown type";
}

// Checked on the open descriptor, so that the name cannot be swapped for
// something else between the check and the read.
bool IsOwnedPrivateFile(const struct stat& st) {
  const uid_t me = geteuid();
  // The mode test looks at the others-write bit: 0644 passes, 0666 is refused.
  return S_ISREG(st.st_mode) && (st.st_uid == me || st.st_uid == 0) && (st.st_mode & S_IWOTH) == 0;
}

}  // namespace

void FreeFileData(char* block) {
  if (block) DV_FREE(block);
}

char* ReadFileData(const char* path, size_t* length, unsigned flags) {
  // The piece size is saved before *length is cleared, so every early return leaves 0 there.
  size_t wanted = length ? *length : 0;
  if (length) *length = 0;
  if (!path) return nullptr;
  DevicePathBuffer resolved;
  const char* where = (flags & kReadHostPath) ? path : resolved.Resolve(path);
  const bool owned_only = (flags & kReadOwnedFileOnly) != 0;
  int fd = -1;
  if (where) {
    do {
      // O_NONBLOCK keeps the open of a FIFO without a writer from hanging, and makes later reads
      // report EAGAIN instead of waiting. O_NOFOLLOW refuses a link only at the last part of the
      // path.
      fd = open(where, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | (owned_only ? O_NOFOLLOW : 0));
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) {
    // With no resolved path open() never ran, so errno would be stale; the error is named here
    // instead.
    const int err = where ? errno : ENAMETOOLONG;
    DorvikDebug::Print("ClientObject::ReadFileData(%s) failed open errno=%d (%s)\n", path, err, strerror(err));
    return nullptr;
  }
  // ReadOpenFileData takes its piece size from *length, which was cleared above, so it is put back
  // first.
  if (length) *length = wanted;
  return ReadOpenFileData(fd, path, length, flags);
}

// Takes over fd: once it is known to be non-negative, every way out closes it.
char* ReadOpenFileData(int fd, const char* path, size_t* length, unsigned flags) {
  size_t wanted = length ? *length : 0;
  if (length) *length = 0;
  if (fd < 0) return nullptr;
  if (!path) path = "";
  const bool owned_only = (flags & kReadOwnedFileOnly) != 0;
  struct stat st;
  const bool have_stat = fstat(fd, &st) == 0;
  // Kept now because the calls that follow may change errno before it is logged.
  const int stat_errno = errno;
  if (owned_only && (!have_stat || !IsOwnedPrivateFile(st))) {
    DorvikDebug::Print("ClientObject::ReadFileData(%s) - refused: not a regular file of this user or root "
                       "kept from others' writes\n", path);
    close(fd);
    return nullptr;
  }
  // What is known to be over the limit is refused before anything is
  // allocated for it; everything else is read to the limit and one byte.
  constexpr size_t kMostRead = static_cast<size_t>(kReadFileHardLimit) + 1;
  // A reported size of 524287 still passes; 524288 is refused.
  if (have_stat && st.st_size > kReadFileHardLimit) {
    DorvikDebug::Print("ClientObject::ReadFileData(%s) - refused: %lld bytes is over the hard limit of "
                       "512k\n", path, static_cast<long long>(st.st_size));
    close(fd);
    return nullptr;
  }
  if (wanted > kMostRead) wanted = kMostRead;
  // A reported size wins over the caller's length. For 1000 bytes the first piece is 1000 and the
  // block 1001; the next round grows the block to 2002 and its read returns 0, which ends the
  // loop.
  size_t chunk;
  if (have_stat && st.st_size > 0) {
    chunk = static_cast<size_t>(st.st_size);
  } else if (wanted) {
    chunk = wanted;
  } else if (have_stat) {
    chunk = kReadFileDefaultChunk;
    DorvikDebug::Print("ClientObject::ReadFileData(%s) - no length specified and file is %s with no length - "
                       "defaulting to dynamic read\n", path, FileTypeName(st.st_mode));
  } else {
    chunk = kReadFileUnknownChunk;
    DorvikDebug::Print("ClientObject::ReadFileData(%s) - fstat() failed errno=%d (%s), unable to get length, "
                       "defaulting to 256\n", path, stat_errno, strerror(stat_errno));
  }

  // Room grows by doubling (reads stay chunk-sized), so a long FIFO read
  // does not copy the block once per piece.
  size_t capacity = chunk + 1;
  char* block = capacity > chunk ? static_cast<char*>(DV_MALLOC(capacity)) : nullptr;
  if (!block) {
    DorvikDebug::Print("ClientObject::ReadFileData(%s) failed malloc for %u bytes\n", path,
                       static_cast<unsigned>(chunk + 1));
    close(fd);
    return nullptr;
  }
  block[0] = '\0';
  size_t total = 0;
  for (;;) {
    // The last piece stops at the limit and one byte.
    if (chunk > kMostRead - total) chunk = kMostRead - total;
    const size_t need = total + chunk + 1;
    if (need > capacity) {
      size_t grown = capacity * 2 > need ? capacity * 2 : need;
      char* bigger = static_cast<char*>(DV_REALLOC(block, grown));
      if (!bigger) {
        DorvikDebug::Print("ClientObject::ReadFileData(%s) realloc(%d) failed after %d bytes read\n", path,
                           static_cast<int>(need), static_cast<int>(total));
        DV_FREE(block);
        close(fd);
        if (length) *length = 0;
        return nullptr;
      }
      block = bigger;
      capacity = grown;
    }
    ssize_t n;
    do {
      n = read(fd, block + total, chunk);
    } while (n < 0 && errno == EINTR);
    // Nothing more waiting in a FIFO after some data: that is its end.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && total > 0) break;
    // An empty FIFO that still has a writer also lands here with EAGAIN, and gives null because
    // nothing was read.
    if (n < 0) {
      const int err = errno;
      DorvikDebug::Print("ClientObject::ReadFileData(%s,%d) failed read errno=%d (%s)\n", path,
                         static_cast<int>(chunk), err, strerror(err));
      if (total == 0) {
        DV_FREE(block);
        close(fd);
        return nullptr;
      }
      break;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
    block[total] = '\0';
    // Updated after each piece, so every break below or above leaves the right count.
    if (length) *length = total;
    // The extra byte tells a file that goes past the limit from one that just fills it: the former
    // comes back cut, with a length of 524288.
    if (total > kReadFileHardLimit) {
      DorvikDebug::Print("ClientObject::ReadFileData(%s) reached hard limit of 512k\n", path);
      break;
    }
  }
  close(fd);
  return block;
}
