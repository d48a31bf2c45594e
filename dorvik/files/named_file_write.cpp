#include "dorvik/files/named_file_write.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "dorvik/files/confined_path.h"
#include "dorvik/files/settings_file.h"

namespace {

bool WriteAllBytes(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Any other file: truncated in place. Opened without blocking (a FIFO with
// no reader fails rather than holding the player) and without following a
// link that turned up at the name since the folder was opened; the write
// itself blocks as a driver's file may need.
NamedFileWrite WriteInPlace(int folder, const char* leaf, const char* data, size_t size) {
  int fd;
  do {
    fd = openat(folder, leaf, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kNamedFileNotOpened;
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  bool ok = WriteAllBytes(fd, data, size);
  int e = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  errno = e;
  return ok ? kNamedFileWritten : kNamedFileNotWritten;
}

}  // namespace

NamedFileWrite WriteNamedFile(const char* path, const char* data, size_t size, const char* who) {
  // The folder of the file the path leads to (a link at the end is followed
  // inside the root), so that a link to a settings file is known for one.
  // A link that turns up at the name after the walk is walked again, a few
  // times, as OpenConfined does.
  for (int attempt = 0;; ++attempt) {
    char leaf[NAME_MAX + 1];
    const int folder = OpenConfinedFolder(path, leaf, sizeof leaf, who, nullptr, true);
    if (folder < 0) return kNamedFileNotOpened;
    NamedFileWrite result;
    if (IsSettingsStore(folder)) {
      result = ReplaceSettingsFileIn(folder, leaf, data, size) ? kNamedFileWritten : kNamedFileNotOpened;
    } else {
      result = WriteInPlace(folder, leaf, data, size);
    }
    const int e = errno;
    close(folder);
    errno = e;
    if (result != kNamedFileNotOpened || e != ELOOP || attempt == 2) return result;
  }
}
