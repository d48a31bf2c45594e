#include "player/core/callbacks.h"

#include "player/runtime/port_services.h"

// The classes behind these tables are not built yet: a call answers
// undefined (the result slot is left as it came).
namespace {

void LeaveUndefined(AsNativeCall*) {}

}  // namespace

void TextFieldProc(AsNativeCall* call) { LeaveUndefined(call); }
void LocalConnectionProc(AsNativeCall* call) { LeaveUndefined(call); }

// The device natives are not built yet: the methods of the table answer
// undefined; any other index is logged.
void DeviceNativeProc(AsNativeCall* call) { PortDeviceNative(call); }
