#include "player/core/callbacks.h"

#include "player/runtime/port_services.h"

// The classes behind these tables are not built yet: a call answers
// undefined (the result slot is left as it came).
namespace {

void LeaveUndefined(AsNativeCall*) {}

}  // namespace

void XMLSocketProc(AsNativeCall* call) { LeaveUndefined(call); }
void SecurityProc(AsNativeCall* call) { LeaveUndefined(call); }

// Table 5 belongs to the port: the device functions.
void DeviceNativeProc(AsNativeCall* call) { PortDeviceNative(call); }
