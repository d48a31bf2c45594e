// The engine's direct calls into the port: log, script trace, clock, and
// the values of the options the engine reads.
#include "player/host/port_functions.h"

#include <cstdarg>

#include "dorvik/client_object.h"
#include "dorvik/dorvik_debug.h"
#include "dorvik/host_options.h"
#include "dorvik/signals.h"

void PortLog(uint32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  DorvikDebug::VPrintLevel(level, format, args);
  va_end(args);
}

void PortPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  DorvikDebug::VPrint(format, args);
  va_end(args);
}

void PortScriptTrace(const char* text) { DorvikDebug::ScriptTrace(text); }

bool PortLogEnabled(uint32_t level) { return DorvikDebug::Shows(level); }

bool PortTerminationRequested() { return TerminationRequests() > 0; }

int32_t PortAutoCollectLowMemoryK() { return ClientObject::Options().autoGCLowMemK; }

int32_t PortAutoCollectLowMemoryDivisor() { return ClientObject::Options().autoGCLowMemDivisor; }

int32_t PortMaxFramesPerStep() { return ClientObject::Options().maxVideoFramesToProcess; }
