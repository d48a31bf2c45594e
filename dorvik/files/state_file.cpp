/*
 * Opens small text files by device path and moves their bytes only after fstat has confirmed that
 * the open descriptor is a regular file. ReadStateFile does the bounded read and sorts each result
 * into one of four outcomes; ReadStateDecimal runs it on a stack buffer and parses the leading
 * digits. WriteStateFile follows the same resolve, open and check order for output and reports
 * success only when the whole text went out. No state is shared between calls: each opens and
 * closes its own descriptor.
 */
#include "dorvik/files/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"

namespace {

const char* StateFileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

}  // namespace

StateFileRead ReadStateFile(const char* device_path, char* text, size_t size, size_t* length, const char* who) {
  // The outputs are cleared before any check, so an early return leaves an empty string and length
  // 0. A size below 2 is refused because no byte would fit beside the terminator.
  if (length) *length = 0;
  if (text && size) text[0] = '\0';
  if (!device_path || !text || size < 2) return kStateFileUnreadable;
  if (!who) who = "ReadStateFile()";
  DevicePathBuffer resolved;
  const char* where = resolved.Resolve(device_path);
  if (!where) return kStateFileMissing;
  // O_NONBLOCK: a FIFO without a writer opens at once instead of waiting
  // for one; O_NOFOLLOW: a link planted at the name is not read through.
  int fd;
  do {
    fd = open(where, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // errno is copied at once because the logging below may change it.
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return kStateFileMissing;
    if (err == ELOOP) {
      DorvikDebug::Print("%s: disregarding %s: a link, not a regular file\n", who, device_path);
      return kStateFileNotRegular;
    }
    DorvikDebug::Print("%s: disregarding %s: open failed, errno = %d (%s)\n", who, device_path, err, strerror(err));
    return kStateFileUnreadable;
  }
  // Judged on the descriptor read, so the name cannot change in between.
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    DorvikDebug::Print("%s: disregarding %s: %s, not a regular file\n", who, device_path,
                       StateFileKind(st.st_mode));
    close(fd);
    return kStateFileNotRegular;
  }
  // A regular file never blocks; /proc values report no size, so read to
  // the end or the room.
  size_t total = 0;
  bool failed = false;
  // One byte stays reserved for the terminator: with size 64 at most 63 bytes are read, and the
  // rest of a longer file is left unread without notice.
  while (total < size - 1) {
    const ssize_t n = read(fd, text + total, size - 1 - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  close(fd);
  text[total] = '\0';
  // An error after some bytes have arrived still counts as a read of those bytes. An empty file is
  // a successful read of length 0.
  if (failed && total == 0) {
    DorvikDebug::Print("%s: disregarding %s: read failed\n", who, device_path);
    return kStateFileUnreadable;
  }
  if (length) *length = total;
  return kStateFileRead;
}

bool ReadStateDecimal(const char* device_path, unsigned long* value, const char* who) {
  char text[64];
  if (ReadStateFile(device_path, text, sizeof text, nullptr, who) != kStateFileRead) return false;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  // The first character after the blanks must be a digit: "-5" fails and leaves *value untouched,
  // while "12 kB" gives 12.
  if (*p < '0' || *p > '9') return false;
  unsigned long result = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const unsigned long digit = static_cast<unsigned long>(*p - '0');
    // The test comes before the multiplication so nothing wraps. With a 32-bit long, 429496729
    // followed by 5 gives 4294967295 exactly; followed by 6 the limit is 429496728, so the result
    // saturates and stays there for further digits.
    result = result > (ULONG_MAX - digit) / 10 ? ULONG_MAX : result * 10 + digit;
  }
  if (value) *value = result;
  return true;
}

bool WriteStateFile(const char* device_path, const char* text, const char* who) {
  if (!device_path || !text) return false;
  if (!who) who = "WriteStateFile()";
  DevicePathBuffer resolved;
  const char* where = resolved.Resolve(device_path);
  if (!where) return false;
  int fd;
  do {
    fd = open(where, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    // No folder for it: nothing to say, as before.
    if (err == ENOENT || err == ENOTDIR) return false;
    DorvikDebug::Print("%s: %s not written: %s\n", who, device_path,
                       err == ELOOP ? "a link, not a regular file" : strerror(err));
    return false;
  }
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    DorvikDebug::Print("%s: %s not written: %s, not a regular file\n", who, device_path, StateFileKind(st.st_mode));
    close(fd);
    return false;
  }
  // An empty text skips the loop, leaves the file empty and counts as written.
  const size_t size = strlen(text);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, text + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return done == size;
}
