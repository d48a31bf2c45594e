/*
 * Opens files without following a link at the last part of the name; OpenOwnStream and
 * CreateFreshFile both go through OpenOwnFile, which adds that flag.
 */
#include "dorvik/files/own_file.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int OpenOwnFile(const char* host_path, int flags, unsigned mode) {
  if (!host_path) {
    errno = EINVAL;
    return -1;
  }
  int fd;
  do {
    fd = open(host_path, flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

FILE* OpenOwnStream(const char* host_path, const char* mode) {
  if (!mode || (mode[0] != 'a' && mode[0] != 'w')) {
    errno = EINVAL;
    return nullptr;
  }
  const bool plus = strchr(mode, '+') != nullptr;
  const int flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | (mode[0] == 'a' ? O_APPEND : O_TRUNC);
  const int fd = OpenOwnFile(host_path, flags, 0644);
  if (fd < 0) return nullptr;
  // The stream's mode must agree with the descriptor's flags; other letters in mode, such as "b",
  // are dropped. The open above has already truncated for "w".
  FILE* stream = fdopen(fd, plus ? (mode[0] == 'a' ? "a+" : "w+") : mode[0] == 'a' ? "a" : "w");
  if (!stream) {
    const int saved = errno;
    close(fd);
    errno = saved;
  }
  return stream;
}

int CreateFreshFile(const char* host_path, int flags, unsigned mode) {
  if (!host_path) {
    errno = EINVAL;
    return -1;
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (unlink(host_path) != 0 && errno != ENOENT) return -1;
    const int fd = OpenOwnFile(host_path, flags | O_CREAT | O_EXCL, mode);
    // EEXIST means something took the name after the unlink, so only that error goes round again.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}
