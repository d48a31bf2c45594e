/*
 * Keeps changes to the machine inside the device root, as lines in a log or as a clock offset in a
 * file. SetMachineClock and MachineWallClock share no variable: one writes the difference from the
 * host's clock to the file, the other reads it back on each call and adds it. Without a root the
 * recording and setting functions return false and the offset is 0. RunDeviceTool starts a
 * detached child, or records the command when the tool's path does not resolve.
 */
#include "dorvik/process/machine_changes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dorvik/process/backtick.h"
#include "dorvik/process/child_command.h"
#include "dorvik/files/confined_path.h"
#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/files/own_file.h"
#include "dorvik/files/state_file.h"

bool RecordMachineChange(const char* format, ...) {
  if (!DeviceRoot()) return false;
  DevicePathBuffer resolved;
  // A fresh root may not have its /tmp yet.
  if (resolved.Resolve("/tmp")) mkdir(resolved.text, 0777);
  const char* where = resolved.Resolve(kMachineChangesLog);
  FILE* f = where ? OpenOwnStream(where, "a") : nullptr;
  if (!f) {
    // A path that did not resolve made no system call to set errno, so a fixed code is reported
    // for it.
    int err = where ? errno : ENAMETOOLONG;
    DorvikDebug::PrintLevel(kDebugError, "RecordMachineChange() - cannot open %s, errno = %d (%s)\n",
                            kMachineChangesLog, err, strerror(err));
    // Still true, though nothing was written: false would tell the caller to change the real
    // machine.
    return true;
  }
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fclose(f);
  return true;
}

namespace {

// A century either way: a larger figure in the file is not a clock.
constexpr int64_t kMaxClockOffset = 100LL * 366 * 24 * 3600;

}  // namespace

int64_t MachineClockOffset() {
  if (!DeviceRoot()) return 0;
  char text[32];
  size_t n = 0;
  if (ReadStateFile(kMachineClockOffsetFile, text, sizeof text, &n, "MachineClockOffset()") != kStateFileRead ||
      n == 0) {
    return 0;
  }
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  const long long offset = strtoll(text, &end, 10);
  // The number must end the text or be followed by a newline: "-90\n" gives -90, while "90s" and
  // "abc" count as no offset.
  if (errno || end == text || (*end && *end != '\n')) return 0;
  // The bound is 100 * 366 * 86400 = 3162240000 seconds, itself still accepted. It does not fit 32
  // bits, hence the 64-bit types.
  if (offset > kMaxClockOffset || offset < -kMaxClockOffset) return 0;
  return offset;
}

bool SetMachineClock(int64_t seconds) {
  if (!DeviceRoot()) return false;
  DevicePathBuffer dir, temporary, final_path;
  if (dir.Resolve("/tmp")) mkdir(dir.text, 0777);
  struct timespec host;
  clock_gettime(CLOCK_REALTIME, &host);
  char text[32];
  // Setting the clock to 1000 while the host's stands at 1600 stores -600, which MachineWallClock
  // later adds to the host's time.
  const int length = snprintf(text, sizeof text, "%lld\n", static_cast<long long>(seconds - host.tv_sec));
  const char* from = temporary.Resolve("/tmp/machine_clock_offset.new");
  const char* to = final_path.Resolve(kMachineClockOffsetFile);
  // Written whole and renamed in place: a reader never sees half a number.
  const int fd = from && to ? open(from, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644) : -1;
  // A short write counts as a failure, so the rename is skipped and the previous offset stays in
  // force.
  bool written = fd >= 0 && write(fd, text, static_cast<size_t>(length)) == length;
  if (fd >= 0) close(fd);
  written = written && rename(from, to) == 0;
  if (!written) {
    const int err = errno;
    DorvikDebug::PrintLevel(kDebugError, "SetMachineClock() - cannot write %s, errno = %d (%s)\n",
                            kMachineClockOffsetFile, err, strerror(err));
  }
  // True after a failed write as well: a root is in force, so the caller must leave the host's
  // clock alone.
  return true;
}

struct timespec MachineWallClock() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // Moves whole seconds only; the nanoseconds remain the host's.
  now.tv_sec += static_cast<time_t>(MachineClockOffset());
  return now;
}

void RunDeviceTool(const char* const* argv) {
  if (!argv || !argv[0]) return;
  DevicePathBuffer tool;
  const char* program = DeviceToolPath(argv[0], tool.text, DevicePathBuffer::kSize);
  if (!program) {
    DorvikDebug::PrintLevel(kDebugWarning, "RunDeviceTool(%s) - no such tool under the device root, not run\n",
                            argv[0]);
    // Records the name and the first argument, so a command with more of them is cut short in the
    // log. Without a root this call writes nothing.
    RecordMachineChange("%s%s%s\n", argv[0], argv[1] ? " " : "", argv[1] ? argv[1] : "");
    return;
  }
  const char* args[8];
  size_t n = 0;
  args[n++] = program;
  // The eight slots hold the resolved program, up to six arguments and the closing null; arguments
  // after the sixth are not passed on.
  for (size_t i = 1; argv[i] && n + 1 < sizeof args / sizeof args[0]; ++i) args[n++] = argv[i];
  args[n] = nullptr;
  // Its output is not wanted: it runs as a child the loop reaps (and
  // kills past the long time-out), so it never holds a frame.
  ChildCommand::RunDetached(args, static_cast<uint32_t>(BacktickLongTimeout()) * 1000u);
}
