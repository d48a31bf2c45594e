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

// The folder of the device's settings.
constexpr char kSettingsStore[] = "/psp";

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

// Removes new files of this settings file left by writers that no longer run
// (killed between writing and renaming). The folder holds a few settings, so
// a walk of it costs next to nothing beside the write. A new file is named
// ".<leaf>.<pid>.new": the pid tells whether its writer still runs.
void RemoveDeadWritersFiles(int folder, const char* leaf) {
  DIR* dir = ListOpenFolder(folder);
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
    unlinkat(folder, name, 0);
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

void SyncSettingsFolder(int folder) {
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // not every file system syncs a folder; the rename stands anyway
  close(fd);
}

// What the new file must keep of the file it replaces, or how a file that
// is not there yet is made.
struct SettingsFileOwner {
  bool replaces = false;  // a regular file stands at the name
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
};

SettingsFileOwner OwnerOf(int folder, const char* leaf) {
  SettingsFileOwner owner;
  struct stat st;
  // A link at the name is replaced, never followed: what it named is not
  // what the rename changes.
  if (fstatat(folder, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
    owner.replaces = true;
    owner.uid = st.st_uid;
    owner.gid = st.st_gid;
    owner.mode = st.st_mode & 07777;
  }
  return owner;
}

// A new file is private while it is written when it will take an old one's
// owner and mode (it becomes what the old file was only once it is ours
// alone to change) or holds a secret; else it is made as an open for writing
// makes it.
mode_t MadeMode(const SettingsFileOwner& owner, const char* leaf) {
  return owner.replaces || SettingsFileHoldsSecret(leaf) ? 0600 : 0666;
}

// Gives the new file the old one's owner, group and mode; only what differs
// is changed (a store without owners, such as FAT, then needs nothing). The
// owner first: changing it clears the set-id bits that the mode then puts
// back.
bool KeepOwner(int fd, const SettingsFileOwner& owner) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if ((st.st_uid != owner.uid || st.st_gid != owner.gid) && fchown(fd, owner.uid, owner.gid) != 0)
    return false;
  if (fstat(fd, &st) != 0) return false;
  return (st.st_mode & 07777) == owner.mode || fchmod(fd, owner.mode) == 0;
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

bool IsSettingsStore(int folder) {
  DevicePathBuffer store;
  struct stat named;
  struct stat own;
  return folder >= 0 && store.Resolve(kSettingsStore) && stat(store.text, &own) == 0 &&
         fstat(folder, &named) == 0 && named.st_dev == own.st_dev && named.st_ino == own.st_ino;
}

mode_t NewSettingsFileMode(int folder, const char* leaf) { return MadeMode(OwnerOf(folder, leaf), leaf); }

bool KeepSettingsFilePromise(int fd, int folder, const char* leaf) {
  const SettingsFileOwner owner = OwnerOf(folder, leaf);
  bool ok;
  if (owner.replaces) {
    ok = KeepOwner(fd, owner);
  } else {
    struct stat st;
    ok = !SettingsFileHoldsSecret(leaf) ||
         (fstat(fd, &st) == 0 && ((st.st_mode & 07777) == 0600 || fchmod(fd, 0600) == 0));
  }
  return ok && fsync(fd) == 0;
}

bool SettingsFileHoldsSecret(const char* leaf) {
  return leaf && strcmp(leaf, "wifi_config") == 0;
}

SettingsFileReplacement::~SettingsFileReplacement() {
  Abandon();
  Release();
}

void SettingsFileReplacement::Release() {
  if (folder_ >= 0) close(folder_);
  folder_ = -1;
}

bool SettingsFileReplacement::Prepare(const char* device_path, const void* data, size_t size) {
  Abandon();
  Release();
  DevicePathBuffer path;
  char folder_path[DevicePathBuffer::kSize];
  const char* leaf = nullptr;
  if (!path.Resolve(device_path) ||
      !SplitSettingsPath(path.text, folder_path, sizeof folder_path, &leaf)) {
    errno = ENAMETOOLONG;
    return false;
  }
  int folder;
  do {
    folder = open(folder_path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (folder < 0 && errno == EINTR);
  if (folder < 0) return false;
  const bool ok = PrepareIn(folder, leaf, data, size);
  const int e = errno;
  close(folder);
  errno = e;
  return ok;
}

bool SettingsFileReplacement::PrepareIn(int folder, const char* leaf, const void* data, size_t size) {
  Abandon();
  Release();
  if (!leaf || !*leaf || strchr(leaf, '/') || strcmp(leaf, ".") == 0 || strcmp(leaf, "..") == 0) {
    errno = EINVAL;
    return false;
  }
  const int n = snprintf(new_name_, sizeof new_name_, ".%s.%ld.new", leaf, static_cast<long>(getpid()));
  if (n <= 0 || static_cast<size_t>(n) >= sizeof new_name_ || strlen(leaf) >= sizeof leaf_) {
    errno = ENAMETOOLONG;
    return false;
  }
  strcpy(leaf_, leaf);
  do {
    folder_ = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  } while (folder_ < 0 && errno == EINTR);
  if (folder_ < 0) return false;
  RemoveDeadWritersFiles(folder_, leaf_);
  // Our own name: whatever stands there is this pid's (an earlier process
  // that had it, or a replacement of ours abandoned), never a live writer's.
  unlinkat(folder_, new_name_, 0);
  const SettingsFileOwner owner = OwnerOf(folder_, leaf_);
  const mode_t made = MadeMode(owner, leaf_);
  int fd;
  do {
    fd = openat(folder_, new_name_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, made);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  bool ok = (!owner.replaces || KeepOwner(fd, owner)) &&
            WriteWholeSettings(fd, static_cast<const char*>(data), size) && fsync(fd) == 0;
  int e = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    unlinkat(folder_, new_name_, 0);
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
  if (renameat(folder_, new_name_, folder_, leaf_) != 0) {
    const int e = errno;
    Abandon();
    errno = e;
    return false;
  }
  prepared_ = false;
  SyncSettingsFolder(folder_);
  return true;
}

void SettingsFileReplacement::Abandon() {
  if (!prepared_) return;
  const int e = errno;
  unlinkat(folder_, new_name_, 0);
  prepared_ = false;
  errno = e;
}

bool ReplaceSettingsFile(const char* device_path, const void* data, size_t size) {
  SettingsFileReplacement replacement;
  return replacement.Prepare(device_path, data, size) && replacement.Commit();
}

bool ReplaceSettingsFileIn(int folder, const char* leaf, const void* data, size_t size) {
  SettingsFileReplacement replacement;
  return replacement.PrepareIn(folder, leaf, data, size) && replacement.Commit();
}
