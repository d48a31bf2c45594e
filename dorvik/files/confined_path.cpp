#include "dorvik/files/confined_path.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"

namespace {

// As the system bounds the links it follows for one name.
constexpr int kMaxLinks = 40;
constexpr size_t kMax = DevicePathBuffer::kSize;

// Drops the last component of an absolute path; "/" stays.
void DropLast(char* path) {
  char* slash = strrchr(path, '/');
  if (!slash) return;
  if (slash == path) {
    path[1] = '\0';
  } else {
    *slash = '\0';
  }
}

bool Append(char* path, const char* component, size_t n) {
  size_t length = strlen(path);
  if (length > 1 || path[0] != '/') {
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
  if (n == 1 && top[0] == '/') return true;
  return strncmp(path, top, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

const char* Refuse(const char* who, const char* path, const char* why) {
  DorvikDebug::PrintLevel(kDebugWarning, "%s: path '%s' refused: %s\n", who, path, why);
  return nullptr;
}

}  // namespace

const char* ConfinedDevicePath(const char* path, char* buf, size_t size, const char* who,
                               bool follow_last) {
  if (!buf || size == 0) return nullptr;
  buf[0] = '\0';
  if (!path) return nullptr;
  if (!who) who = "ConfinedDevicePath";
  const char* root = DeviceRoot();
  if (!root) {
    const char* real = DevicePath(path, buf, size);
    return real ? real : Refuse(who, path, "too long");
  }
  char top[PATH_MAX];
  if (!realpath(root, top)) return Refuse(who, path, "the device root cannot be resolved");

  // What is left to walk; a link's target goes in front of the rest.
  char rest[2 * kMax];
  char spare[2 * kMax];
  if (strlen(path) >= sizeof rest) return Refuse(who, path, "too long");
  strcpy(rest, path);
  char current[kMax];
  if (strlen(top) >= sizeof current) return Refuse(who, path, "too long");
  strcpy(current, top);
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
    if (lstat(current, &st) != 0) {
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
    const ssize_t got = readlink(current, target, sizeof target - 1);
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
