#include "dorvik/net/cache_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_mem.h"

const char kStreamCacheFolder[] = "/mnt/usb/cache";

namespace {

// Makes the folder itself (a fixed device path) when missing.
void MakeFolder() {
  char path[sizeof kStreamCacheFolder];
  for (size_t i = 1; i < sizeof kStreamCacheFolder; ++i) {
    if (kStreamCacheFolder[i] != '/' && kStreamCacheFolder[i] != '\0') continue;
    memcpy(path, kStreamCacheFolder, i);
    path[i] = '\0';
    DevicePathBuffer resolved;
    if (resolved.Resolve(path)) mkdir(resolved.text, 0777);
  }
}

}  // namespace

char* StreamCachePath(const char* url_path) {
  if (!url_path) url_path = "";
  const size_t size = sizeof kStreamCacheFolder + strlen(url_path) + sizeof "/data" + 1;
  auto* out = static_cast<char*>(DV_MALLOC(size));
  if (!out) return nullptr;
  snprintf(out, size, "%s/%s/data", kStreamCacheFolder, url_path);
  if (char* query = strchr(out, '?')) *query = '\0';
  return out;
}

bool HasParentSegment(const char* path) {
  for (const char* p = path; p && *p;) {
    while (*p == '/') ++p;
    const char* end = strchr(p, '/');
    const size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
    if (n == 2 && p[0] == '.' && p[1] == '.') return true;
    p += n;
  }
  return false;
}

namespace {

// Opens the folder that holds the last segment of a local path (making the
// missing folders along it when create) and copies that segment into leaf;
// an empty leaf names the capture folder itself. A descriptor, or -1 with
// errno set.
int OpenParentInStreamCache(const char* local_path, bool create, char (&leaf)[256]) {
  leaf[0] = '\0';
  const size_t base = sizeof kStreamCacheFolder - 1;
  if (!local_path || strncmp(local_path, kStreamCacheFolder, base) != 0 ||
      (local_path[base] != '/' && local_path[base] != '\0') || HasParentSegment(local_path + base)) {
    errno = EACCES;
    return -1;
  }
  if (create) MakeFolder();
  DevicePathBuffer resolved;
  if (!resolved.Resolve(kStreamCacheFolder)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int dir = open(resolved.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  // Walk the segments below the folder; the last one is the leaf.
  const char* p = local_path + base;
  for (;;) {
    while (*p == '/') ++p;
    const char* end = strchr(p, '/');
    size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
    const char* rest = p + n;
    while (*rest == '/') ++rest;
    if (n >= sizeof leaf) {
      close(dir);
      errno = ENAMETOOLONG;
      return -1;
    }
    memcpy(leaf, p, n);
    leaf[n] = '\0';
    if (n == 0 || *rest == '\0') return dir;
    int fd = openat(dir, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create && mkdirat(dir, leaf, 0777) == 0)
      fd = openat(dir, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int saved = errno;
    close(dir);
    if (fd < 0) {
      errno = saved;
      return -1;
    }
    dir = fd;
    p = rest;
  }
}

void EndStreamCacheCopy(StreamCacheCopy* copy) {
  if (copy->file >= 0) close(copy->file);
  if (copy->folder >= 0) close(copy->folder);
  copy->file = copy->folder = -1;
  copy->name[0] = copy->temp[0] = '\0';
}

}  // namespace

int OpenInStreamCache(const char* local_path, bool create) {
  char leaf[256];
  const int dir = OpenParentInStreamCache(local_path, create, leaf);
  if (dir < 0) return -1;
  if (!leaf[0]) {
    // The folder itself.
    if (create) {
      close(dir);
      errno = EISDIR;
      return -1;
    }
    return dir;
  }
  const int flags = create ? (O_WRONLY | O_CREAT | O_TRUNC) : (O_RDONLY | O_NONBLOCK);
  const int fd = openat(dir, leaf, flags | O_NOFOLLOW | O_CLOEXEC, 0666);
  const int saved = errno;
  close(dir);
  errno = saved;
  return fd;
}

bool BeginStreamCacheCopy(const char* local_path, StreamCacheCopy* copy) {
  EndStreamCacheCopy(copy);
  const int dir = OpenParentInStreamCache(local_path, true, copy->name);
  if (dir < 0) return false;
  if (!copy->name[0]) {
    close(dir);
    errno = EISDIR;
    return false;
  }
  // A name of this process that no URL's copy takes (a dot name) and no
  // other copy in flight has.
  static unsigned counter = 0;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
    snprintf(copy->temp, sizeof copy->temp, ".capture.%ld.%u", static_cast<long>(getpid()), ++counter);
    fd = openat(dir, copy->temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int saved = errno;
    close(dir);
    copy->name[0] = copy->temp[0] = '\0';
    errno = saved;
    return false;
  }
  copy->folder = dir;
  copy->file = fd;
  return true;
}

bool KeepStreamCacheCopy(StreamCacheCopy* copy) {
  if (copy->file < 0 || copy->folder < 0) return false;
  // Renaming replaces a link at the name, never follows it.
  const bool kept = close(copy->file) == 0 && renameat(copy->folder, copy->temp, copy->folder, copy->name) == 0;
  copy->file = -1;
  if (!kept) unlinkat(copy->folder, copy->temp, 0);
  EndStreamCacheCopy(copy);
  return kept;
}

void DropStreamCacheCopy(StreamCacheCopy* copy) {
  if (copy->folder >= 0 && copy->temp[0]) unlinkat(copy->folder, copy->temp, 0);
  EndStreamCacheCopy(copy);
}
