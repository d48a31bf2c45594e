#include "player/core/callbacks.h"

// Table 5 belongs to the port: the device functions.
void DeviceNativeProc(AsNativeCall* call) { PortDeviceNative(call); }
