#include "dorvik/files/settings_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dorvik/files/folder_listing.h"

namespace {

// Reads of content that fails its check: a writer in place is between its
// truncation and its write for microseconds, so a few short waits see it
// through without holding the caller up for long.
constexpr int kSettingsReadTries = 10;
constexpr long kSettingsRetryNanos = 5 * 1000 * 1000;

// The folder of a host path ("." for a bare name) and the leaf after it.
bool SplitSettingsPath(const char* path, char* folder, size_t folder_size, const char** leaf) {
  const char* slash = strrchr(path, '/');
  if (!slash) {
    if (folder_size < 2) return false;
    strcpy(folder, ".");
    *leaf = path;
    return true;
  }
  size_t n = static_cast<size_t>(slash - path);
  if (n == 0) n = 1;  // "/name": the folder is "/"
  if (n + 1 > folder_size) return false;
  memcpy(folder, path, n);
  folder[n] = '\0';
  *leaf = slash + 1;
  return **leaf != '\0';
}

// The name of this process's new file beside a settings file:
// ".<leaf>.<pid>.new". A killed writer leaves it; the pid tells whether its
// writer still runs.
bool NewFileName(const char* folder, const char* leaf, long pid, char* out, size_t size) {
  const int n = snprintf(out, size, "%s/.%s.%ld.new", folder, leaf, pid);
  return n > 0 && static_cast<size_t>(n) < size;
}

// Removes new files of this settings file left by writers that no longer run
// (killed between writing and renaming). The folder holds a few settings, so
// a walk of it costs next to nothing beside the write.
void RemoveDeadWritersFiles(const char* folder, const char* leaf) {
  DIR* dir = ListFolderAt(folder);
  if (!dir) return;
  const size_t leaf_length = strlen(leaf);
  while (struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] != '.' || strncmp(name + 1, leaf, leaf_length) != 0 || name[1 + leaf_length] != '.')
      continue;
    const char* digits = name + 2 + leaf_length;
    char* end = nullptr;
    errno = 0;
    const long pid = strtol(digits, &end, 10);
    if (errno || end == digits || pid <= 0 || strcmp(end, ".new") != 0) continue;
    if (pid == static_cast<long>(getpid())) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // it runs
    unlinkat(dirfd(dir), name, 0);
  }
  closedir(dir);
}

bool WriteWholeSettings(int fd, const char* data, size_t size) {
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

void SyncSettingsFolder(const char* path) {
  char folder[DevicePathBuffer::kSize];
  const char* leaf = nullptr;
  if (!SplitSettingsPath(path, folder, sizeof folder, &leaf)) return;
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // not every file system syncs a folder; the rename stands anyway
  close(fd);
}

// One read of the whole file.
SettingsReadResult ReadSettingsOnce(const char* path, char* buffer, size_t capacity, size_t* length) {
  *length = 0;
  buffer[0] = '\0';
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? kSettingsMissing : kSettingsUnreadable;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int e = errno;
    close(fd);
    errno = e;
    return kSettingsUnreadable;
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    return kSettingsMissing;
  }
  size_t got = 0;
  while (got + 1 < capacity) {
    const ssize_t n = read(fd, buffer + got, capacity - 1 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      close(fd);
      buffer[0] = '\0';
      errno = e;
      return kSettingsUnreadable;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  buffer[got] = '\0';
  *length = got;
  return kSettingsRead;
}

}  // namespace

SettingsReadResult ReadSettingsFile(const char* device_path, char* buffer, size_t capacity,
                                    size_t* length, SettingsContentCheck check, bool* whole) {
  size_t ignored = 0;
  if (!length) length = &ignored;
  if (whole) *whole = false;
  if (!buffer || capacity == 0) {
    errno = EINVAL;
    return kSettingsUnreadable;
  }
  buffer[0] = '\0';
  *length = 0;
  DevicePathBuffer real;
  if (!real.Resolve(device_path)) {
    errno = ENAMETOOLONG;
    return kSettingsUnreadable;
  }
  SettingsReadResult result = kSettingsUnreadable;
  for (int attempt = 0; attempt < kSettingsReadTries; ++attempt) {
    if (attempt > 0) {
      struct timespec pause = {0, kSettingsRetryNanos};
      nanosleep(&pause, nullptr);
    }
    result = ReadSettingsOnce(real.text, buffer, capacity, length);
    if (result != kSettingsRead) return result;
    if (!check || check(buffer, *length)) {
      if (whole) *whole = true;
      return result;
    }
  }
  return result;
}

bool SettingsFileReplacement::Prepare(const char* device_path, const void* data, size_t size) {
  Abandon();
  if (!final_path_.Resolve(device_path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  char folder[DevicePathBuffer::kSize];
  const char* leaf = nullptr;
  if (!SplitSettingsPath(final_path_.text, folder, sizeof folder, &leaf) ||
      !NewFileName(folder, leaf, static_cast<long>(getpid()), new_path_.text, sizeof new_path_.text)) {
    errno = ENAMETOOLONG;
    return false;
  }
  RemoveDeadWritersFiles(folder, leaf);
  // Our own name: whatever stands there is this pid's (an earlier process
  // that had it, or a replacement of ours abandoned), never a live writer's.
  unlink(new_path_.text);
  int fd;
  do {
    fd = open(new_path_.text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  bool ok = WriteWholeSettings(fd, static_cast<const char*>(data), size) && fsync(fd) == 0;
  int e = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    unlink(new_path_.text);
    errno = e;
    return false;
  }
  prepared_ = true;
  return true;
}

bool SettingsFileReplacement::Commit() {
  if (!prepared_) {
    errno = EINVAL;
    return false;
  }
  if (rename(new_path_.text, final_path_.text) != 0) {
    const int e = errno;
    Abandon();
    errno = e;
    return false;
  }
  prepared_ = false;
  SyncSettingsFolder(final_path_.text);
  return true;
}

void SettingsFileReplacement::Abandon() {
  if (!prepared_) return;
  const int e = errno;
  unlink(new_path_.text);
  prepared_ = false;
  errno = e;
}

bool ReplaceSettingsFile(const char* device_path, const void* data, size_t size) {
  SettingsFileReplacement replacement;
  return replacement.Prepare(device_path, data, size) && replacement.Commit();
}
