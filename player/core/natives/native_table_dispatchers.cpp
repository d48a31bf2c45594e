#include "player/core/native_table_dispatchers.h"

#include "player/core/player_host.h"
#include "player/runtime/port_services.h"
#include "player/script/as_native_call.h"

// Table 5 and the extended client's managers belong to the host; without
// one there are none, and a call says so.
void DeviceNativeProc(AsNativeCall* call) {
  if (PlayerHost* host = InstalledPlayerHost()) {
    host->DeviceNative(call);
  } else if (call) {
    PortLog(kLogWarning, "ASnative(5,%d): no device functions without a host\n", static_cast<int>(call->index));
  }
}

void FileManagerProc(AsNativeCall* call) {
  if (PlayerHost* host = InstalledPlayerHost()) {
    host->FileManager(call);
  } else {
    PortLog(kLogWarning, "FileManager: no file downloads without a host\n");
  }
}

void ApplicationManagerProc(AsNativeCall* call) {
  if (PlayerHost* host = InstalledPlayerHost()) {
    host->ApplicationManager(call);
  } else {
    PortLog(kLogWarning, "ApplicationManager: no applications without a host\n");
  }
}
