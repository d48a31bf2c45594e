#include "dorvik/process/machine_changes.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dorvik/process/backtick.h"
#include "dorvik/process/child_command.h"
#include "dorvik/files/confined_path.h"
#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/dorvik_debug.h"

bool RecordMachineChange(const char* format, ...) {
  if (!DeviceRoot()) return false;
  DevicePathBuffer resolved;
  // A fresh root may not have its /tmp yet.
  if (resolved.Resolve("/tmp")) mkdir(resolved.text, 0777);
  const char* where = resolved.Resolve(kMachineChangesLog);
  FILE* f = where ? fopen(where, "ae") : nullptr;
  if (!f) {
    int err = where ? errno : ENAMETOOLONG;
    DorvikDebug::PrintLevel(kDebugError, "RecordMachineChange() - cannot open %s, errno = %d (%s)\n",
                            kMachineChangesLog, err, strerror(err));
    return true;
  }
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fclose(f);
  return true;
}

void RunDeviceTool(const char* const* argv) {
  if (!argv || !argv[0]) return;
  DevicePathBuffer tool;
  const char* program = DeviceToolPath(argv[0], tool.text, DevicePathBuffer::kSize);
  if (!program) {
    DorvikDebug::PrintLevel(kDebugWarning, "RunDeviceTool(%s) - no such tool under the device root, not run\n",
                            argv[0]);
    RecordMachineChange("%s%s%s\n", argv[0], argv[1] ? " " : "", argv[1] ? argv[1] : "");
    return;
  }
  const char* args[8];
  size_t n = 0;
  args[n++] = program;
  for (size_t i = 1; argv[i] && n + 1 < sizeof args / sizeof args[0]; ++i) args[n++] = argv[i];
  args[n] = nullptr;
  // Its output is not wanted: it runs as a child the loop reaps (and
  // kills past the long time-out), so it never holds a frame.
  ChildCommand::RunDetached(args, static_cast<uint32_t>(BacktickLongTimeout()) * 1000u);
}
