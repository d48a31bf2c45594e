// File, directory, environment and process selectors.
//
// Every path a movie names is a device path: it is taken under the device
// root like the port's own, and one with a ".." component is refused. It is
// opened where it was checked (OpenConfined), so nothing a movie names
// leaves the root, not even through a folder swapped for a link meanwhile.
// On the device (no root) a plain path reaches the same file as before.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dorvik/process/backtick.h"
#include "dorvik/process/child_command.h"
#include "dorvik/instance/client_object.h"
#include "dorvik/files/confined_path.h"
#include "dorvik/files/folder_listing.h"
#include "dorvik/files/named_file_write.h"
#include "dorvik/device/device_natives.h"
#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/files/read_file_data.h"
#include "player/host/device_native_call.h"

namespace device_natives {

namespace {

constexpr size_t kDirEntryPathMax = 4095;

// A text argument that goes back to the script allocator with the call.
class TextArg {
 public:
  TextArg(const Call& c, int i) : call_(c), text_(c.Text(i)) {}
  ~TextArg() { call_.FreeText(text_); }
  TextArg(const TextArg&) = delete;
  TextArg& operator=(const TextArg&) = delete;
  const char* get() const { return text_; }

 private:
  const Call& call_;
  char* text_;
};

// Whether a movie's path may be used at all: one with a ".." component is
// refused (logged).
bool PathAllowed(const Call& c, const char* path) {
  if (!HasParentComponent(path)) return true;
  DorvikDebug::PrintLevel(kDebugWarning,
                          "ASnative(5,%d) refused path %s: parent-directory component\n",
                          static_cast<int>(c.selector), path);
  return false;
}

struct Who {
  explicit Who(const Call& c) { snprintf(text, sizeof text, "ASnative(5,%d)", static_cast<int>(c.selector)); }
  char text[32];
};

// A movie's path opened inside the device root where it was checked; -1
// (logged) when it is refused.
int OpenMoviePath(const Call& c, const char* path, int flags, unsigned mode = 0) {
  if (!PathAllowed(c, path)) {
    errno = EACCES;
    return -1;
  }
  return OpenConfined(path, flags, mode, Who(c).text);
}

// Selector 50: the file whole, the limit used only when it reports no size.
void ReadWholeFile(const Call& c) {
  if (!c.Privileged(0x10) || c.argc() < 1) return;
  TextArg path(c, 0);
  if (!path.get()) return;
  // More than the reader ever keeps is no limit worth allocating for.
  int32_t limit = c.argc() >= 2 ? c.Integer(1) : 0;
  if (limit < 0) limit = 0;
  if (limit > kReadFileHardLimit + 1) limit = kReadFileHardLimit + 1;
  const int fd = OpenMoviePath(c, path.get(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return;
  size_t length = static_cast<size_t>(limit);
  char* data = ReadOpenFileData(fd, path.get(), &length, kReadAnyFile);
  if (!data) return;
  c.ResultString(data);
  FreeFileData(data);
}

// Selector 51: the data's bytes, without a terminator. A settings file is
// replaced whole (WriteNamedFile).
void SetFileContents(const Call& c) {
  if (!c.Privileged(0x20) || c.argc() != 2) return;
  TextArg path(c, 0);
  TextArg data(c, 1);
  if (!path.get() || !data.get()) {
    DorvikDebug::PrintLevel(kDebugWarning, "SetFileContents: data and/or filename missing\n");
    return;
  }
  NamedFileWrite written = kNamedFileNotOpened;
  errno = EACCES;
  if (PathAllowed(c, path.get()))
    written = WriteNamedFile(path.get(), data.get(), strlen(data.get()), Who(c).text);
  if (written == kNamedFileWritten) return;
  const int e = errno;
  if (written == kNamedFileNotOpened) {
    DorvikDebug::PrintLevel(kDebugError, "SetFileContents: failed to open %s for write, errno=%d (%s)\n",
                            path.get(), e, strerror(e));
  } else {
    DorvikDebug::PrintLevel(kDebugError, "SetFileContents: write to %s failed, errno=%d (%s)\n", path.get(), e,
                            strerror(e));
  }
}

// Selector 52: what the command prints.
void RunCommand(const Call& c) {
  if (!c.Privileged(0x40) || c.argc() != 1) return;
  TextArg command(c, 0);
  if (!command.get()) return;
  // The movie asked for this run's output, so it is waited for, up to the
  // command's time-out (a stale answer from an earlier run would be wrong).
  const uint32_t timeout_ms = static_cast<uint32_t>(BacktickLongTimeout()) * 1000u;
  ChildCommand* child = ChildCommand::ForShellText(command.get(), timeout_ms);
  const char* output = child ? child->Answer(static_cast<int>(timeout_ms)) : nullptr;
  if (output && *output) c.ResultString(output);
}

// Selectors 53, 54 and 55 on one path.
void PathCall(const Call& c) {
  if (!c.Privileged(c.selector == 55 ? 0x100 : 0x80) || c.argc() != 1) return;
  TextArg path(c, 0);
  if (!path.get()) return;
  struct stat st;
  if (c.selector == 55) {
    // Removing a link removes the link, not what it names.
    char leaf[NAME_MAX + 1];
    const int folder =
        PathAllowed(c, path.get()) ? OpenConfinedFolder(path.get(), leaf, sizeof leaf, Who(c).text) : -1;
    c.ResultSigned(folder >= 0 && unlinkat(folder, leaf, 0) == 0 ? 0 : -1);
    if (folder >= 0) close(folder);
    return;
  }
  const int fd = OpenMoviePath(c, path.get(), O_PATH);
  const bool found = fd >= 0 && fstat(fd, &st) == 0;
  if (fd >= 0) close(fd);
  if (c.selector == 53) {
    c.ResultUnsigned(found ? 1 : 0);
  } else if (found) {
    c.ResultSigned(static_cast<int32_t>(st.st_size));
  }
}

// Selector 56: the program to run once the player has exited.
void ExecuteAtExit(const Call& c) {
  if (!c.Privileged(0x40) || !c.Privileged(0x2000)) return;
  const int count = c.argc() > 0 ? c.argc() : 0;
  char** argv = static_cast<char**>(DV_CALLOC(static_cast<size_t>(count) + 1, sizeof(char*)));
  if (!argv) return;
  bool complete = true;
  for (int i = 0; i < count && complete; ++i) {
    argv[i] = c.Text(i);
    complete = argv[i] != nullptr;
  }
  if (complete) {
    ClientObject::OnExitExecvp(argv);
    c.ResultUnsigned(1);
  }
  for (int i = 0; i < count; ++i) c.FreeText(argv[i]);
  DV_FREE(argv);
}

// Selectors 205 and 206.
void GetEnvironment(const Call& c) {
  // The environment holds what its setter guards: the same gate.
  if (!c.Privileged(0x40) || c.argc() < 1) return;
  TextArg name(c, 0);
  if (!name.get()) return;
  const char* value = getenv(name.get());
  if (value) c.ResultString(value);
}

void SetEnvironment(const Call& c) {
  if (!c.Privileged(0x40) || c.argc() < 1) return;
  TextArg name(c, 0);
  if (!name.get()) return;
  // The device root is the player's boundary, fixed at its start.
  if (strcmp(name.get(), "DORVIK_ROOT") == 0) {
    DorvikDebug::PrintLevel(kDebugWarning, "SetEnvironment: DORVIK_ROOT cannot be changed\n");
    c.ResultSigned(-1);
    return;
  }
  if (c.argc() >= 2) {
    TextArg value(c, 1);
    if (!value.get()) return;
    c.ResultSigned(setenv(name.get(), value.get(), 1) == 0 ? 0 : -1);
  } else {
    c.ResultSigned(unsetenv(name.get()) == 0 ? 0 : -1);
  }
}

class DirCloser {
 public:
  explicit DirCloser(DIR* dir) : dir_(dir) {}
  ~DirCloser() { closedir(dir_); }
  DirCloser(const DirCloser&) = delete;
  DirCloser& operator=(const DirCloser&) = delete;

 private:
  DIR* dir_;
};

bool OnlySlashes(const char* path) {
  if (!*path) return false;
  for (; *path; ++path) {
    if (*path != '/') return false;
  }
  return true;
}

// Selector 320: one entry of a directory, in the directory's own order.
void GetDirEntry(const Call& c) {
  if (!c.Privileged(0x80) || c.argc() < 3) return;
  if (c.native->ObjectArgument(0, nullptr, nullptr) == DeviceNativeCall::kNoObject) return;
  TextArg dir(c, 1);
  if (!dir.get()) return;
  const int32_t index = c.Integer(2);
  if (index < 0) {
    DorvikDebug::PrintLevel(kDebugError,
                            "ASnative(GetDirEntry) - invalid index %d specified for dir %s\n",
                            static_cast<int>(index), dir.get());
    c.ResultSigned(-1);
    return;
  }
  const int dir_fd = OpenMoviePath(c, dir.get(), O_RDONLY | O_DIRECTORY);
  DIR* d = dir_fd >= 0 ? ListOpenFolder(dir_fd) : nullptr;
  const int open_error = errno;
  if (dir_fd >= 0) close(dir_fd);
  if (!d) {
    DorvikDebug::PrintLevel(kDebugError,
                            "ASnative(GetDirEntry) - cannot open %s, errno = %d (%s)\n", dir.get(),
                            open_error, strerror(open_error));
    c.ResultSigned(-1);
    return;
  }
  DirCloser closer(d);
  struct dirent* entry = nullptr;
  for (int32_t i = 0; i <= index; ++i) {
    entry = readdir(d);
    if (!entry) {
      c.ResultUnsigned(0);
      return;
    }
  }
  if (c.native->ObjectArgument(0, nullptr, nullptr) != DeviceNativeCall::kObject) {
    DorvikDebug::PrintLevel(kDebugError,
                            "ASnative(GetDirEntry) error - could not get script object for arg0\n");
    return;
  }

  // The path the movie sees is built from its own directory text; the
  // status is taken of the same path under the root.
  char path[kDirEntryPathMax + 1];
  snprintf(path, sizeof path, "%s/%s", dir.get(), entry->d_name);
  const bool dot = strcmp(entry->d_name, ".") == 0;
  const bool dot_dot = strcmp(entry->d_name, "..") == 0;
  if (dot) {
    const size_t n = strlen(path);
    if (n >= 2) path[n - 2] = '\0';
  }
  // The parent of "/" is "/" on the device; under a root it stays the root.
  const int entry_fd = OpenConfined(dot_dot && OnlySlashes(dir.get()) ? dir.get() : path, O_PATH,
                                    0, "ASnative(GetDirEntry)");
  const int type = entry->d_type;
  c.native->SetStringProperty(0, "_path", path);
  c.native->SetStringProperty(0, "_name", entry->d_name);
  c.native->SetNumberProperty(0, "_type", type);
  c.native->SetNumberProperty(0, "_inode", static_cast<int64_t>(entry->d_ino));
  c.native->SetBooleanProperty(0, "_isSymlink", type == DT_LNK);

  struct stat st;
  const bool have_stat = entry_fd >= 0 && fstat(entry_fd, &st) == 0;
  const int e = errno;
  if (entry_fd >= 0) close(entry_fd);
  if (!have_stat) {
    DorvikDebug::PrintLevel(
        kDebugError,
        "ASnative(GetDirEntry) ERROR: stat(%s) failed, errno=%d (%s) type=%d S_IFLNK>>12=%d\n",
        path, e, strerror(e), type, static_cast<int>(S_IFLNK >> 12));
  } else {
    c.native->SetBooleanProperty(0, "_isFile", S_ISREG(st.st_mode));
    c.native->SetBooleanProperty(0, "_isDir", S_ISDIR(st.st_mode));
    c.native->SetBooleanProperty(0, "_isChar", S_ISCHR(st.st_mode));
    c.native->SetBooleanProperty(0, "_isBlock", S_ISBLK(st.st_mode));
    c.native->SetNumberProperty(0, "_mode", st.st_mode);
    c.native->SetNumberProperty(0, "_size", st.st_size);
    c.native->SetNumberProperty(0, "_blockSize", st.st_blksize);
    c.native->SetNumberProperty(0, "_lastModified", st.st_mtime);
    c.native->SetNumberProperty(0, "_deviceId", static_cast<int64_t>(st.st_dev));
  }
  c.native->SetBooleanProperty(0, "_isDirLink", dot || dot_dot);
  c.ResultUnsigned(1);
}

// Selectors 340 to 342: only a child of the media pipe program is signalled.
void SignalPlayer(const Call& c) {
  if (!c.Privileged(0x1000) || c.argc() < 1) return;
  static const int kSignals[] = {SIGUSR1, SIGUSR2, SIGTERM};
  ClientObject::SignalMediaPlayer(c.Integer(0), true, kSignals[c.selector - 340]);
}

}  // namespace

bool FileCall(const Call& c) {
  switch (c.selector) {
    case 50:
      ReadWholeFile(c);
      return true;
    case 51:
      SetFileContents(c);
      return true;
    case 52:
      RunCommand(c);
      return true;
    case 53:
    case 54:
    case 55:
      PathCall(c);
      return true;
    case 56:
      ExecuteAtExit(c);
      return true;
    case 205:
      GetEnvironment(c);
      return true;
    case 206:
      SetEnvironment(c);
      return true;
    case 320:
      GetDirEntry(c);
      return true;
    case 340:
    case 341:
    case 342:
      SignalPlayer(c);
      return true;
    default:
      return false;
  }
}

}  // namespace device_natives
