// Every absolute path of the device that the port opens goes through
// DevicePath(). With DORVIK_ROOT set in the environment the path is taken
// under that folder, so that a test or a desktop run can lay out its own
// /dev, /proc, /psp, /tmp and /var/run; unset, the device's own paths are used.
//
// Header-only so that the stand-alone tools resolve paths the same way.
#ifndef DORVIK_DEVICE_ROOT_H_
#define DORVIK_DEVICE_ROOT_H_

#include <cstddef>
#include <cstdlib>
#include <cstring>

// The root in force, or null when paths are the device's own.
inline const char* DeviceRoot() {
  const char* root = getenv("DORVIK_ROOT");
  return (root && *root) ? root : nullptr;
}

// Writes the resolved form of `path` into buf and returns buf; null when it
// does not fit (buf then holds an empty string). Relative paths are left as
// they are: only absolute device paths move under the root.
inline const char* DevicePath(const char* path, char* buf, size_t size) {
  if (!buf || size == 0) return nullptr;
  buf[0] = '\0';
  if (!path) return nullptr;
  const char* root = path[0] == '/' ? DeviceRoot() : nullptr;
  size_t root_len = root ? strlen(root) : 0;
  while (root_len > 1 && root[root_len - 1] == '/') --root_len;  // "x/" + "/dev"
  size_t path_len = strlen(path);
  if (root_len + path_len + 1 > size) return nullptr;
  if (root_len) memcpy(buf, root, root_len);
  memcpy(buf + root_len, path, path_len + 1);
  return buf;
}

// Like DevicePath, but a relative path is read from the device's top
// folder ("player.log" is "/player.log"), so that a file the player writes
// on a name from its options never lands in the folder it was started from.
inline const char* DeviceFilePath(const char* path, char* buf, size_t size) {
  if (!path || path[0] == '/' || path[0] == '\0') return DevicePath(path, buf, size);
  char absolute[4096];
  const size_t path_len = strlen(path);
  if (path_len + 2 > sizeof absolute) return DevicePath(nullptr, buf, size);
  absolute[0] = '/';
  memcpy(absolute + 1, path, path_len + 1);
  return DevicePath(absolute, buf, size);
}

// Whether a "/"-separated path has a ".." component (one that could climb
// out of the root); "a..b" has none.
inline bool HasParentComponent(const char* path) {
  for (const char* p = path; p && *p;) {
    const char* end = strchr(p, '/');
    const size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
    if (n == 2 && p[0] == '.' && p[1] == '.') return true;
    if (!end) break;
    p = end + 1;
  }
  return false;
}

// A path buffer sized for every device path the port builds.
struct DevicePathBuffer {
  enum { kSize = 4096 };
  char text[kSize];
  const char* Resolve(const char* path) { return DevicePath(path, text, kSize); }
  const char* ResolveFile(const char* path) { return DeviceFilePath(path, text, kSize); }
};

#endif  // DORVIK_DEVICE_ROOT_H_
