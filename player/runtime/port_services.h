// What the engine calls of the port directly: its log, the script trace
// output and the process's millisecond clock. The port defines these
// functions (dorvik/); the engine knows nothing else of it.
#ifndef PLAYER_RUNTIME_PORT_SERVICES_H_
#define PLAYER_RUNTIME_PORT_SERVICES_H_

#include <cstdint>

// Log levels are bits: the port's display mask selects what is printed.
enum PortLogLevel : uint32_t {
  kLogError = 1,
  kLogWarning = 2,
  kLogInfo = 4,
  kLogTrace = 8,
  kLogDebug = 16,
  kLogScriptTrace = 32,
  kLogScriptDebug = 64,
  kLogRealTimeDebug = 128,
  kLogVideoStats = 256,
};

// One log line at the given level (printf format).
void PortLog(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// An info-level log line.
void PortPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A script trace() line, cut to the configured maximum trace length.
void PortScriptTrace(const char* text);
// True when the port's display mask shows the given level.
bool PortLogEnabled(uint32_t level);
// The process's millisecond counter: 32 bits, wrapping.
uint32_t GetRawTime();

#endif  // PLAYER_RUNTIME_PORT_SERVICES_H_
