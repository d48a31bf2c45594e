#include "dorvik/files/confined_path.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/port_assert.h"
#include "dorvik/process/port_sys_calls.h"

namespace {

// As the system bounds the links it follows for one name.
constexpr int kMaxLinks = 40;
constexpr size_t kMax = DevicePathBuffer::kSize;
// The root's real path (shorter than PATH_MAX) always fits the walk.
static_assert(PATH_MAX <= kMax, "a real path fits a device path");

// Drops the last component of an absolute path; "/" stays.
void DropLast(char* path) {
  char* slash = strrchr(path, '/');
  DORVIK_ASSERT(slash);
  if (slash == path) {
    path[1] = '\0';
  } else {
    *slash = '\0';
  }
}

// Appends to an absolute path (the walk's is never relative).
bool Append(char* path, const char* component, size_t n) {
  DORVIK_ASSERT(path[0] == '/');
  size_t length = strlen(path);
  if (length > 1) {
    if (length + 1 >= kMax) return false;
    path[length++] = '/';
  }
  if (length + n >= kMax) return false;
  memcpy(path + length, component, n);
  path[length + n] = '\0';
  return true;
}

bool Inside(const char* path, const char* top) {
  const size_t n = strlen(top);
  // top is a real path, so absolute; a one-letter top that were not "/"
  // must still not admit every path, so the test stays in release builds.
  DORVIK_ASSERT(top[0] == '/');
  if (n == 1 && top[0] == '/') return true;
  return strncmp(path, top, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

const char* Refuse(const char* who, const char* path, const char* why) {
  DorvikDebug::PrintLevel(kDebugWarning, "%s: path '%s' refused: %s\n", who, path, why);
  return nullptr;
}

// The root's real path in top, of PATH_MAX bytes at least (without a device
// root: "/"); false when it cannot be had.
bool RootTop(char* top, size_t size) {
  char real[PATH_MAX];
  DORVIK_ASSERT(size >= sizeof real);
  const char* root = DeviceRoot();
  if (!root) {
    strcpy(top, "/");
    return true;
  }
  if (!PortSys().realpath(root, real)) return false;
  strcpy(top, real);
  return true;
}

// ConfinedDevicePath's walk, with the root's real path in top.
const char* Resolve(const char* path, char* buf, size_t size, const char* who, bool follow_last,
                    char* top, size_t top_size) {
  if (!buf || size == 0) return nullptr;
  buf[0] = '\0';
  if (!path) return nullptr;
  if (!who) who = "ConfinedDevicePath";
  if (!RootTop(top, top_size)) return Refuse(who, path, "the device root cannot be resolved");

  // What is left to walk; a link's target goes in front of the rest.
  char rest[2 * kMax];
  char spare[2 * kMax];
  if (strlen(path) >= sizeof rest) return Refuse(who, path, "too long");
  char current[kMax];
  if (!DeviceRoot() && path[0] != '/') {
    // On the device a relative name is the current folder's, as ever.
    if (!PortSys().getcwd(current, sizeof current)) return Refuse(who, path, "no current folder");
  } else {
    DORVIK_ASSERT(strlen(top) < sizeof current);
    strcpy(current, top);
  }
  strcpy(rest, path);
  int links = 0;
  bool missing = false;
  const char* p = rest;
  for (;;) {
    while (*p == '/') ++p;
    if (!*p) break;
    const char* end = strchr(p, '/');
    const size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
    const char* component = p;
    p += n;
    if (n == 1 && component[0] == '.') continue;
    if (n == 2 && component[0] == '.' && component[1] == '.') {
      DropLast(current);
      continue;
    }
    if (!Append(current, component, n)) return Refuse(who, path, "too long");
    // Below a name that does not exist nothing is followed: the system
    // would not find it either.
    if (missing) continue;
    struct stat st;
    if (PortSys().lstat(current, &st) != 0) {
      missing = true;
      continue;
    }
    if (!S_ISLNK(st.st_mode)) continue;
    const char* after = p;
    while (*after == '/') ++after;
    // A link that is itself the thing named (to be removed) stays a link.
    if (!follow_last && !*after) continue;
    if (++links > kMaxLinks) return Refuse(who, path, "too many symbolic links");
    char target[kMax];
    const ssize_t got = PortSys().readlink(current, target, sizeof target - 1);
    if (got <= 0) return Refuse(who, path, "unreadable symbolic link");
    target[got] = '\0';
    const size_t rest_length = strlen(p);
    if (static_cast<size_t>(got) + 1 + rest_length >= sizeof spare) {
      return Refuse(who, path, "too long");
    }
    memcpy(spare, target, static_cast<size_t>(got));
    spare[got] = '/';
    memcpy(spare + got + 1, p, rest_length + 1);
    memcpy(rest, spare, static_cast<size_t>(got) + 1 + rest_length + 1);
    p = rest;
    if (target[0] == '/') {
      strcpy(current, "/");
    } else {
      DropLast(current);
    }
  }
  if (!Inside(current, top)) return Refuse(who, path, "it leaves the device root");
  const size_t length = strlen(current);
  if (length + 1 > size) return Refuse(who, path, "too long");
  memcpy(buf, current, length + 1);
  return buf;
}

// -1: not known yet; 0: the kernel has no openat2; 1: it has.
std::atomic<int> g_openat2{-1};
std::atomic<bool> g_by_components{false};

// One openat(..., O_NOFOLLOW) per component below base: no link is
// followed and ".." is refused, so nothing outside base is reached.
int OpenByComponents(int base, const char* relative, int flags, unsigned mode) {
  int dir = base;
  // relative is a walked path below base: no leading, doubled or (but for
  // "." itself) empty component, and no "..".
  const char* p = relative;
  for (;;) {
    DORVIK_ASSERT(*p != '\0');
    DORVIK_ASSERT(*p != '/');
    const char* end = strchr(p, '/');
    const size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
    const char* after = p + n;
    while (*after == '/') ++after;
    const bool last = *after == '\0';
    char component[NAME_MAX + 1];
    if (n > NAME_MAX) {
      if (dir != base) close(dir);
      errno = ENAMETOOLONG;
      return -1;
    }
    memcpy(component, p, n);
    component[n] = '\0';
    // Kept in release builds too: a ".." here would leave base.
    DORVIK_ASSERT(strcmp(component, "..") != 0);
    if (strcmp(component, "..") == 0) {
      if (dir != base) close(dir);
      errno = EXDEV;
      return -1;
    }
    int next;
    if (last) {
      do {
        next = PortSys().openat(dir, component, flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
      } while (next < 0 && errno == EINTR);
    } else {
      next = PortSys().openat(dir, component, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
      struct stat st;
      // A link in a folder's place reads as "not a folder": say what it
      // is. When that cannot be told, the open's own answer stands.
      if (next < 0 && errno == ENOTDIR) {
        const bool link = PortSys().fstatat(dir, component, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        errno = link ? ELOOP : ENOTDIR;
      }
    }
    const int saved = errno;
    if (dir != base) close(dir);
    errno = saved;
    if (next < 0 || last) return next;
    dir = next;
    p = after;
  }
}

// Opens relative (no ".." and no link expected) below base, following no
// link: through the kernel's openat2 where it has it.
int OpenBeneath(int base, const char* relative, int flags, unsigned mode) {
  if (!g_by_components.load() && g_openat2.load() != 0) {
    struct open_how how;
    memset(&how, 0, sizeof how);
    how.flags = static_cast<uint64_t>(static_cast<unsigned>(flags | O_CLOEXEC));
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd;
    int tries = 0;
    // EAGAIN: a rename elsewhere raced the walk; it is safe to ask again.
    do {
      fd = PortSys().openat2(base, relative, &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || (errno == EAGAIN && ++tries < 8)));
    if (fd >= 0 || errno != ENOSYS) {
      g_openat2.store(1);
      return static_cast<int>(fd);
    }
    g_openat2.store(0);
  }
  return OpenByComponents(base, relative, flags, mode);
}

// Opens the host path (a result of Resolve, inside top) relative to a
// descriptor of top.
int OpenResolved(const char* top, const char* resolved, int flags, unsigned mode) {
  const int root = PortSys().open(top, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (root < 0) return -1;
  const char* relative = resolved + strlen(top);
  while (*relative == '/') ++relative;
  const int fd = OpenBeneath(root, *relative ? relative : ".", flags, mode);
  const int saved = errno;
  close(root);
  errno = saved;
  return fd;
}

// Whether the resolved path lies below the resolved device folder `within`.
bool Below(const char* resolved, const char* within, const char* who) {
  DevicePathBuffer folder;
  char top[PATH_MAX];
  if (!Resolve(within, folder.text, DevicePathBuffer::kSize, who, true, top, sizeof top)) return false;
  const size_t n = strlen(folder.text);
  return Inside(resolved, folder.text) && resolved[n] == '/';
}

// Resolves and opens; with leaf given, the folder that holds the last
// component is opened instead and the component's name copied to leaf.
int Confined(const char* path, int flags, unsigned mode, const char* who, bool follow_last,
             const char* within, char* leaf, size_t leaf_size) {
  if (!who) who = "OpenConfined";
  // A path that changes under the walk is walked again, a few times.
  for (int attempt = 0;; ++attempt) {
    DevicePathBuffer resolved;
    char top[PATH_MAX];
    if (!Resolve(path, resolved.text, DevicePathBuffer::kSize, who, follow_last, top, sizeof top)) {
      errno = EACCES;
      return -1;
    }
    if (within && !Below(resolved.text, within, who)) {
      Refuse(who, path, "it is not below its folder");
      errno = EACCES;
      return -1;
    }
    const char* open_path = resolved.text;
    if (leaf) {
      char* slash = strrchr(resolved.text, '/');
      DORVIK_ASSERT(slash);  // the walk's result is absolute
      const size_t top_length = strlen(top);
      if (static_cast<size_t>(slash - resolved.text) < (top_length > 1 ? top_length : 0) ||
          strlen(slash + 1) + 1 > leaf_size || !slash[1]) {
        Refuse(who, path, "it names no file in a folder");
        errno = EACCES;
        return -1;
      }
      strcpy(leaf, slash + 1);
      if (slash == resolved.text) {
        slash[1] = '\0';
      } else {
        *slash = '\0';
      }
    }
    const int fd = OpenResolved(top, open_path, flags, mode);
    if (fd >= 0) return fd;
    // Only a link met on the way (ELOOP) may be a race; the walked path
    // has no "..", so nothing else escapes and any other failure is final.
    if (errno == EAGAIN) {
      // openat2 kept finding its walk raced by renames elsewhere.
      Refuse(who, path, "it kept changing while it was opened");
      errno = EAGAIN;
      return -1;
    }
    if (errno != ELOOP) return -1;
    if (attempt == 2) {
      Refuse(who, path, "a link turned up on its way since it was checked");
      errno = ELOOP;
      return -1;
    }
  }
}

}  // namespace

const char* ConfinedDevicePath(const char* path, char* buf, size_t size, const char* who,
                               bool follow_last) {
  char top[PATH_MAX];
  return Resolve(path, buf, size, who, follow_last, top, sizeof top);
}

int OpenConfined(const char* path, int flags, unsigned mode, const char* who, bool follow_last,
                 const char* within) {
  return Confined(path, flags, mode, who, follow_last, within, nullptr, 0);
}

int OpenConfinedFolder(const char* path, char* leaf, size_t leaf_size, const char* who,
                       const char* within, bool follow_last) {
  if (!leaf || leaf_size == 0) {
    errno = EINVAL;
    return -1;
  }
  leaf[0] = '\0';
  return Confined(path, O_PATH | O_DIRECTORY, 0, who, follow_last, within, leaf, leaf_size);
}

int MakeConfinedFolders(const char* path, const char* who) {
  if (!path || !*path) {
    errno = EINVAL;
    return -1;
  }
  const size_t length = strlen(path);
  if (length >= kMax) {
    errno = ENAMETOOLONG;
    return -1;
  }
  char prefix[kMax];
  memcpy(prefix, path, length + 1);
  // Each '/' after the first character ends a folder's name; the text
  // after the last one is the file itself.
  for (size_t i = 1; i < length; ++i) {
    if (prefix[i] != '/' || prefix[i - 1] == '/') continue;
    prefix[i] = '\0';
    char leaf[NAME_MAX + 1];
    const int folder = OpenConfinedFolder(prefix, leaf, sizeof leaf, who, nullptr);
    int result = folder < 0 ? -1 : 0;
    // The walk took "." and ".." away: the leaf is a name.
    if (folder >= 0) {
      struct stat st;
      if (PortSys().mkdirat(folder, leaf, 0777) != 0 && errno != EEXIST) {
        result = -1;
      } else if (PortSys().fstatat(folder, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        result = -1;
      } else if (S_ISLNK(st.st_mode)) {
        // A link to a folder is walked by the next prefix's check.
      } else if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        result = -1;
      }
    }
    const int saved = errno;
    if (folder >= 0) close(folder);
    errno = saved;
    prefix[i] = '/';
    // The folder that leaves the root (or the check) is refused here.
    if (result != 0) return -1;
  }
  return 0;
}

void ConfinedOpenByComponentsForTest(bool on) {
  g_by_components.store(on);
  // Whether the kernel has openat2 is asked again.
  g_openat2.store(-1);
}

int ConfinedOpenComponentsForTest(int base, const char* relative, int flags, unsigned mode) {
  return OpenByComponents(base, relative, flags, mode);
}

const char* DeviceToolPath(const char* name, char* buf, size_t size) {
  if (!buf || size == 0 || !name || !*name || strchr(name, '/')) return nullptr;
  buf[0] = '\0';
  const char* root = DeviceRoot();
  if (!root) {
    if (strlen(name) + 1 > size) return nullptr;
    memcpy(buf, name, strlen(name) + 1);
    return buf;
  }
  char top[PATH_MAX];
  if (!realpath(root, top)) return nullptr;
  const char* search = getenv("PATH");
  if (!search) search = "/usr/bin:/bin";
  for (const char* p = search;;) {
    const char* end = strchr(p, ':');
    const size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
    if (n > 0 && p[0] == '/' && n < kMax) {
      char folder[kMax];
      memcpy(folder, p, n);
      folder[n] = '\0';
      char real[PATH_MAX];
      // A folder of the root's own, or the folder of that name under it.
      const bool own = realpath(folder, real) && Inside(real, top);
      char candidate[kMax];
      const int made = own ? snprintf(candidate, sizeof candidate, "%s/%s", real, name)
                           : snprintf(candidate, sizeof candidate, "%s%s/%s", top, folder, name);
      char resolved[PATH_MAX];
      struct stat st;
      if (made > 0 && static_cast<size_t>(made) < sizeof candidate && realpath(candidate, resolved) &&
          Inside(resolved, top) && stat(resolved, &st) == 0 && S_ISREG(st.st_mode) &&
          access(resolved, X_OK) == 0 && strlen(resolved) + 1 <= size) {
        memcpy(buf, resolved, strlen(resolved) + 1);
        return buf;
      }
    }
    if (!end) break;
    p = end + 1;
  }
  return nullptr;
}
