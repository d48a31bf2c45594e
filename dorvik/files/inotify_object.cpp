#include "dorvik/files/inotify_object.h"

#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dorvik/process/dorvik_debug.h"

namespace {

int g_fd = -1;
bool g_initialized = false;

}  // namespace

void InotifyObject::GlobalInit() {
  if (g_initialized) return;
  // Through the system call itself, as the C library's wrapper may be
  // missing on the device; inotify_init1 is the call every architecture has.
  const long fd = syscall(SYS_inotify_init1, IN_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    DorvikDebug::Print("InotifyObject::%s() - inotify_init() failed, errno = %d (%s)\n", "GlobalInit", err,
                       strerror(err));
    return;
  }
  g_fd = static_cast<int>(fd);
  g_initialized = true;
}

void InotifyObject::GlobalCleanup() {
  if (g_initialized && g_fd >= 0)
    DorvikDebug::Print("InotifyObject::%s() - leaking file handle %d (returned by inotify_init())\n", "GlobalCleanup",
                       g_fd);
}

bool InotifyObject::Initialized() { return g_initialized; }
int InotifyObject::Descriptor() { return g_fd; }

void InotifyObject::ResetForTest() {
  if (g_fd >= 0) close(g_fd);
  g_fd = -1;
  g_initialized = false;
}
