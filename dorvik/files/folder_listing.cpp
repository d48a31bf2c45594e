/*
 * Turns a folder into a DIR stream: ListFolderAt opens the path as a short-lived O_PATH descriptor
 * and passes it to ListOpenFolder, which reopens it for reading.
 */
#include "dorvik/files/folder_listing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

DIR* ListOpenFolder(int folder) {
  if (folder < 0) {
    errno = EBADF;
    return nullptr;
  }
  int fd;
  do {
    // Opening "." gives the listing its own read position, which a dup would share.
    fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    const int saved = errno;
    close(fd);
    errno = saved;
  }
  return dir;
}

DIR* ListFolderAt(const char* host_path) {
  if (!host_path) {
    errno = EINVAL;
    return nullptr;
  }
  int folder;
  do {
    folder = open(host_path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (folder < 0 && errno == EINTR);
  if (folder < 0) return nullptr;
  DIR* dir = ListOpenFolder(folder);
  const int saved = errno;
  close(folder);
  errno = saved;
  return dir;
}
