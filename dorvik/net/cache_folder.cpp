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

int OpenInStreamCache(const char* local_path, bool create) {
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
  // Walk the segments below the folder; the last one is the target.
  const char* p = local_path + base;
  char segment[256];
  for (;;) {
    while (*p == '/') ++p;
    const char* end = strchr(p, '/');
    size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
    const char* rest = p + n;
    while (*rest == '/') ++rest;
    const bool last = *rest == '\0';
    if (n >= sizeof segment) {
      close(dir);
      errno = ENAMETOOLONG;
      return -1;
    }
    if (n == 0) {
      // The folder itself.
      if (create) {
        close(dir);
        errno = EISDIR;
        return -1;
      }
      return dir;
    }
    memcpy(segment, p, n);
    segment[n] = '\0';
    int fd;
    if (last) {
      const int flags = create ? (O_WRONLY | O_CREAT | O_TRUNC) : (O_RDONLY | O_NONBLOCK);
      fd = openat(dir, segment, flags | O_NOFOLLOW | O_CLOEXEC, 0666);
    } else {
      fd = openat(dir, segment, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT && create && mkdirat(dir, segment, 0777) == 0)
        fd = openat(dir, segment, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    const int saved = errno;
    close(dir);
    if (fd < 0) {
      errno = saved;
      return -1;
    }
    if (last) return fd;
    dir = fd;
    p = rest;
  }
}
