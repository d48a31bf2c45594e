/*
 * Builds and tears down a throwaway directory tree that stands in for the device's file system.
 * The constructor points DORVIK_ROOT at a new folder, the member helpers map device paths below it
 * and pass them to the free functions, and the destructor restores the variable before deleting
 * the tree. The variable belongs to the whole process, so nested roots must end in reverse order.
 */
#include "tests/support/temp_device_root.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool WriteAll(const std::string& path, const void* data, size_t size, bool append) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    // A signal may interrupt the write before any byte is taken; that is retried, while a short
    // write just moves p forward.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts.
  return close(fd) == 0;
}

std::string Parent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // "/a/b" gives "/a"; "/a" and "a" give an empty string, which MakeDirs takes as nothing left to
  // make.
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

}  // namespace

bool MakeDirs(const std::string& path) {
  if (path.empty()) return true;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (!MakeDirs(Parent(path))) return false;
  // EEXIST counts as success because someone else may have made the folder since the stat.
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool WriteWholeFile(const std::string& path, const std::string& content) {
  return WriteAll(path, content.data(), content.size(), false);
}

std::string ReadWholeStream(FILE* f) {
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  // A partial read is thrown away, so callers never take half a file for the whole.
  if (ferror(f)) out.clear();
  return out;
}

std::string ReadWholeFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rbe");
  if (!f) return std::string();
  std::string out = ReadWholeStream(f);
  fclose(f);
  return out;
}

bool RemoveTree(const std::string& path) {
  struct stat st;
  // lstat keeps a link from being followed: the link itself is unlinked and its target stays. A
  // path that does not exist counts as removed.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0;
  DIR* dir = opendir(path.c_str());
  if (!dir) return false;
  bool ok = true;
  while (struct dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    // The recursive call stands before ok so that the remaining entries are still removed after
    // one has failed.
    ok = RemoveTree(path + "/" + e->d_name) && ok;
  }
  closedir(dir);
  return rmdir(path.c_str()) == 0 && ok;
}

TempDeviceRoot::TempDeviceRoot() {
  const char* old = getenv("DORVIK_ROOT");
  if (old) {
    had_root_ = true;
    saved_root_ = old;
  }
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dorvik-root-XXXXXX";
  char* made = mkdtemp(&pattern[0]);
  // On failure root_ stays empty, which ok() reports, and DORVIK_ROOT keeps its old value.
  if (!made) return;
  root_ = made;
  setenv("DORVIK_ROOT", root_.c_str(), 1);
}

TempDeviceRoot::~TempDeviceRoot() {
  if (had_root_)
    setenv("DORVIK_ROOT", saved_root_.c_str(), 1);
  else
    unsetenv("DORVIK_ROOT");
  if (!root_.empty()) RemoveTree(root_);
}

std::string TempDeviceRoot::Path(const std::string& device_path) const {
  if (device_path.empty() || device_path[0] != '/') return root_ + "/" + device_path;
  return root_ + device_path;
}

bool TempDeviceRoot::MakeDir(const std::string& device_path) const {
  return ok() && MakeDirs(Path(device_path));
}

bool TempDeviceRoot::WriteFile(const std::string& device_path, const void* data, size_t size) const {
  std::string path = Path(device_path);
  // ok() has to come first: with an empty root_, Path("/dev/fb0") is "/dev/fb0" itself, and the
  // write would reach the machine's real device.
  return ok() && MakeDirs(Parent(path)) && WriteAll(path, data, size, false);
}

bool TempDeviceRoot::WriteFile(const std::string& device_path, const std::string& content) const {
  return WriteFile(device_path, content.data(), content.size());
}

bool TempDeviceRoot::AppendFile(const std::string& device_path, const std::string& content) const {
  std::string path = Path(device_path);
  return ok() && MakeDirs(Parent(path)) && WriteAll(path, content.data(), content.size(), true);
}

bool TempDeviceRoot::MakeFifo(const std::string& device_path) const {
  std::string path = Path(device_path);
  return ok() && MakeDirs(Parent(path)) && mkfifo(path.c_str(), 0644) == 0;
}

bool TempDeviceRoot::Exists(const std::string& device_path) const {
  struct stat st;
  // lstat also finds a link whose target is missing.
  return ok() && lstat(Path(device_path).c_str(), &st) == 0;
}

std::string TempDeviceRoot::ReadFile(const std::string& device_path) const {
  return ok() ? ReadWholeFile(Path(device_path)) : std::string();
}
