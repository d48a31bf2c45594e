/*
 * Turns a URL path into a local path on removable media and opens, writes or checks what lies
 * there. RelativeInStreamCache checks a local path's prefix and segments, then OpenParentBelow
 * walks it one folder descriptor at a time and hands back the parent and the last name, on which
 * later calls work with openat, renameat and unlinkat. A write runs Begin, then the caller's
 * writes to the copy's file, then Keep or Drop. StreamCacheCopy carries the three descriptors and
 * two names between those calls. MatchStreamCacheOrigin walks the same relative path below the
 * record folder to tell which site a copy came from.
 */
#include "dorvik/net/cache_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_mem.h"

const char kStreamCacheFolder[] = "/mnt/usb/cache";
const char kStreamCacheOriginFolder[] = "/mnt/usb/cache-origin";

namespace {

// Makes one of the two fixed folders when missing.
void MakeFolder(const char* folder) {
  char path[64];
  // Starting at 1 skips the root slash, so "/mnt/usb/cache" is made as "/mnt", "/mnt/usb" and then
  // the whole path. A failed mkdir is ignored, since the folder usually exists already and the
  // caller's open reports a real failure.
  for (size_t i = 1;; ++i) {
    if (folder[i] != '/' && folder[i] != '\0') continue;
    if (i >= sizeof path) return;
    memcpy(path, folder, i);
    path[i] = '\0';
    DevicePathBuffer resolved;
    if (resolved.Resolve(path)) mkdir(resolved.text, 0777);
    if (folder[i] == '\0') return;
  }
}

}  // namespace

bool StreamCacheOrigin(const char* protocol, const char* host, int port, char* out, size_t size) {
  const int n = snprintf(out, size, "%s%s:%d", protocol ? protocol : "", host ? host : "", port);
  return n > 0 && static_cast<size_t>(n) < size && static_cast<size_t>(n) <= kStreamCacheOriginMax;
}

char* StreamCachePath(const char* url_path) {
  if (!url_path) url_path = "";
  const size_t size = sizeof kStreamCacheFolder + strlen(url_path) + sizeof "/data" + 1;
  auto* out = static_cast<char*>(DV_MALLOC(size));
  if (!out) return nullptr;
  snprintf(out, size, "%s/%s/data", kStreamCacheFolder, url_path);
  // The cut comes after "/data" is added, so "a/b?x=1" ends as "/mnt/usb/cache/a/b" while "a/b"
  // becomes "/mnt/usb/cache/a/b/data".
  if (char* query = strchr(out, '?')) *query = '\0';
  return out;
}

bool HasParentSegment(const char* path) {
  for (const char* p = path; p && *p;) {
    while (*p == '/') ++p;
    const char* end = strchr(p, '/');
    const size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
    // Only a segment of exactly two dots counts; "..b" and "..." are ordinary names.
    if (n == 2 && p[0] == '.' && p[1] == '.') return true;
    p += n;
  }
  return false;
}

namespace {

// The part of a local path made by StreamCachePath below the capture
// folder, or null (errno EACCES) for another path or one with a ".."
// segment.
const char* RelativeInStreamCache(const char* local_path) {
  const size_t base = sizeof kStreamCacheFolder - 1;
  // The character after the prefix must end it: "/mnt/usb/cache-origin/x" also begins with
  // "/mnt/usb/cache", but its next character is "-", so it is refused.
  if (!local_path || strncmp(local_path, kStreamCacheFolder, base) != 0 ||
      (local_path[base] != '/' && local_path[base] != '\0') || HasParentSegment(local_path + base)) {
    errno = EACCES;
    return nullptr;
  }
  return local_path + base;
}

}  // namespace

// Each turn holds one open folder and one segment: "/a/b/data" opens a, then b, and returns b's
// descriptor with "data" in leaf. The leaf itself is never opened, so it may be missing or a link,
// and the caller must open it with O_NOFOLLOW. Segments of ".." are not judged here; in this file
// the relative path has already passed RelativeInStreamCache. The caller owns the descriptor.
int OpenParentBelow(const char* folder, const char* relative, bool create, char (&leaf)[256]) {
  leaf[0] = '\0';
  if (create) MakeFolder(folder);
  DevicePathBuffer resolved;
  if (!resolved.Resolve(folder)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int dir = open(resolved.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  // Walk the segments below the folder; the last one is the leaf.
  const char* p = relative;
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
    // n is 0 only when no segment is left at all, as for "" or "/". Closing slashes were skipped
    // into rest, so "a/b/" still has the leaf "b".
    if (n == 0 || *rest == '\0') return dir;
    int fd = openat(dir, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create && mkdirat(dir, leaf, 0777) == 0)
      fd = openat(dir, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // close may change errno, so the reason for the failed open is kept across it.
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

namespace {

int OpenParentInStreamCache(const char* local_path, bool create, char (&leaf)[256]) {
  leaf[0] = '\0';
  const char* relative = RelativeInStreamCache(local_path);
  return relative ? OpenParentBelow(kStreamCacheFolder, relative, create, leaf) : -1;
}

// Creates a file for writing under a dot name of this process's id and a
// count, which no other copy in flight has. A descriptor, or -1 with errno
// set.
int CreateTempIn(int dir, char (&temp)[64]) {
  static unsigned counter = 0;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
    // The count moves on with each attempt, so a name left by an earlier process with the same id
    // (EEXIST) is passed over. Any other error would only repeat, and ends the loop.
    snprintf(temp, sizeof temp, ".capture.%ld.%u", static_cast<long>(getpid()), ++counter);
    fd = openat(dir, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) temp[0] = '\0';
  return fd;
}

bool WriteWhole(int fd, const char* bytes, size_t n) {
  while (n > 0) {
    const ssize_t wrote = write(fd, bytes, n);
    if (wrote < 0 && errno == EINTR) continue;
    // A write of no bytes counts as failure, as trying again could loop forever.
    if (wrote <= 0) return false;
    bytes += wrote;
    n -= static_cast<size_t>(wrote);
  }
  return true;
}

// Lets go of the descriptors and names but removes no file, so callers unlink the temporary first.
// The -1 values make a second call harmless.
void EndStreamCacheCopy(StreamCacheCopy* copy) {
  if (copy->file >= 0) close(copy->file);
  if (copy->folder >= 0) close(copy->folder);
  if (copy->origin_folder >= 0) close(copy->origin_folder);
  copy->file = copy->folder = copy->origin_folder = -1;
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
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a pipe.
  const int flags = create ? (O_WRONLY | O_CREAT | O_TRUNC) : (O_RDONLY | O_NONBLOCK);
  const int fd = openat(dir, leaf, flags | O_NOFOLLOW | O_CLOEXEC, 0666);
  const int saved = errno;
  close(dir);
  errno = saved;
  return fd;
}

bool BeginStreamCacheCopy(const char* local_path, StreamCacheCopy* copy) {
  // This closes whatever descriptors the struct holds, so they must be -1 or its own before the
  // call.
  EndStreamCacheCopy(copy);
  const int dir = OpenParentInStreamCache(local_path, true, copy->name);
  if (dir < 0) return false;
  if (!copy->name[0]) {
    close(dir);
    errno = EISDIR;
    return false;
  }
  // The record's folder, at the same place below its own folder.
  char leaf[256];
  const char* relative = RelativeInStreamCache(local_path);
  const int origin_dir = relative ? OpenParentBelow(kStreamCacheOriginFolder, relative, true, leaf) : -1;
  const int fd = origin_dir >= 0 ? CreateTempIn(dir, copy->temp) : -1;
  if (fd < 0) {
    const int saved = errno;
    close(dir);
    if (origin_dir >= 0) close(origin_dir);
    copy->name[0] = copy->temp[0] = '\0';
    errno = saved;
    return false;
  }
  copy->folder = dir;
  copy->file = fd;
  copy->origin_folder = origin_dir;
  return true;
}

bool KeepStreamCacheCopy(StreamCacheCopy* copy, const char* origin) {
  char text[kStreamCacheOriginMax + 2];
  const int n = origin ? snprintf(text, sizeof text, "%s\n", origin) : -1;
  // A null origin gives n = -1 and an empty one n = 1, the line break alone; neither can make a
  // record.
  if (copy->file < 0 || copy->folder < 0 || copy->origin_folder < 0 || n <= 1 ||
      static_cast<size_t>(n) >= sizeof text) {
    DropStreamCacheCopy(copy);
    return false;
  }
  // The new record, written aside first.
  char record[64];
  const int fd = CreateTempIn(copy->origin_folder, record);
  if (fd < 0) {
    DropStreamCacheCopy(copy);
    return false;
  }
  const bool written = WriteWhole(fd, text, static_cast<size_t>(n));
  // close stands first in the condition so that the descriptor is released however the write went,
  // and an error reported only at close also counts.
  if (close(fd) != 0 || !written ||
      // The old record goes before its copy is replaced.
      (unlinkat(copy->origin_folder, copy->name, 0) != 0 && errno != ENOENT)) {
    unlinkat(copy->origin_folder, record, 0);
    DropStreamCacheCopy(copy);
    return false;
  }
  // Renaming replaces a link at the name, never follows it.
  const bool kept = close(copy->file) == 0 && renameat(copy->folder, copy->temp, copy->folder, copy->name) == 0;
  // The descriptor is spent even if close failed; without this, EndStreamCacheCopy would close the
  // same number again.
  copy->file = -1;
  const bool recorded = kept && renameat(copy->origin_folder, record, copy->origin_folder, copy->name) == 0;
  if (!kept) unlinkat(copy->folder, copy->temp, 0);
  if (!recorded) unlinkat(copy->origin_folder, record, 0);
  EndStreamCacheCopy(copy);
  return recorded;
}

void DropStreamCacheCopy(StreamCacheCopy* copy) {
  if (copy->folder >= 0 && copy->temp[0]) unlinkat(copy->folder, copy->temp, 0);
  EndStreamCacheCopy(copy);
}

bool ReadOneLineRecord(int dir, const char* leaf, char* text, size_t capacity, size_t* length) {
  // Keeps capacity - 1 below from wrapping around at zero.
  if (capacity < 3) return false;
  const int fd = leaf[0] ? openat(dir, leaf, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC) : -1;
  if (fd < 0) return false;
  size_t n = 0;
  struct stat st;
  // The type is asked of the open descriptor, so it is that of the very file read, and a folder or
  // device is turned away before any read.
  bool readable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  while (readable && n < capacity - 1) {
    const ssize_t got = read(fd, text + n, capacity - 1 - n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) readable = false;
    if (got <= 0) break;
    n += static_cast<size_t>(got);
  }
  close(fd);
  // A buffer filled to capacity - 1 means the file may go on, so it is refused. With the 1027
  // bytes MatchStreamCacheOrigin passes, 1026 read bytes fail, while the longest record, 1024
  // characters and a break, still passes.
  if (!readable || n < 2 || n >= capacity - 1 || text[n - 1] != '\n' || memchr(text, '\n', n - 1) ||
      memchr(text, '\0', n))
    return false;
  text[n - 1] = '\0';
  *length = n - 1;
  return true;
}

StreamCacheOriginMatch MatchStreamCacheOrigin(const char* local_path, const char* origin, char* recorded,
                                              size_t size) {
  if (size > 0) recorded[0] = '\0';
  const char* relative = RelativeInStreamCache(local_path);
  char leaf[256];
  // Nothing is created when looking, so a missing record folder ends as kNone.
  const int dir = relative ? OpenParentBelow(kStreamCacheOriginFolder, relative, false, leaf) : -1;
  if (dir < 0) return StreamCacheOriginMatch::kNone;
  // A record is one line of at most the longest origin; anything else is
  // no record of this player's.
  char text[kStreamCacheOriginMax + 3];
  size_t n = 0;
  const bool record = ReadOneLineRecord(dir, leaf, text, sizeof text, &n);
  close(dir);
  if (!record) return StreamCacheOriginMatch::kNone;
  if (size > 0) {
    // Shown in the log: what lies on the stick may be any bytes.
    const size_t shown = n < size - 1 ? n : size - 1;
    for (size_t i = 0; i < shown; ++i)
      recorded[i] = text[i] >= 0x20 && text[i] < 0x7f ? text[i] : '?';
    recorded[shown] = '\0';
  }
  const bool same = origin && strlen(origin) == n && strncasecmp(text, origin, n) == 0;
  return same ? StreamCacheOriginMatch::kSame : StreamCacheOriginMatch::kOther;
}
