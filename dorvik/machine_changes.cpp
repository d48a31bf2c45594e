/*
 * Appends a printf-style record to kMachineChangesLog under the device root; without such a root
 * it writes nothing and returns false.
 */
#include "dorvik/machine_changes.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dorvik/device_root.h"
#include "dorvik/dorvik_debug.h"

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
    // Still true: the result tells that a device root is in use, not that the record was written.
    return true;
  }
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fclose(f);
  return true;
}
