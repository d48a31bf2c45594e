// The engine's direct calls into the port: log, script trace, clock.
#include "player/host/port_functions.h"

#include <cstdarg>

#include "dorvik/dorvik_debug.h"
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
