// What the engine calls of the port directly: its log, the script trace
// output, the process's millisecond clock, the process-wide values of the
// port's options that the engine reads, and the device's time zone and
// system clock for the Date class's device hooks. The port defines these
// functions (dorvik/); the engine knows nothing else of it.
#ifndef PLAYER_RUNTIME_PORT_SERVICES_H_
#define PLAYER_RUNTIME_PORT_SERVICES_H_

#include <cstddef>
#include <cstdint>

class CorePlayer;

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

// ---- Process-wide values of the port's options ----
// The collector's low-memory test (KX_AutoGCLowMemK, KX_AutoGCLowMemDivisor):
// memory is low when the free memory in K is below the first, or the free
// memory times the second is below the memory in use.
int32_t PortAutoCollectLowMemoryK();
int32_t PortAutoCollectLowMemoryDivisor();
// The frames one play step runs at most when it catches up with the clock
// or a stream sound (MaxVideoFramesToProcess); 0 or less: no limit.
int32_t PortMaxFramesPerStep();

// ---- Device functions ----
struct AsNativeCall;
// A call of native table 5 (ASnative(5,n)): the port's device functions.
void PortDeviceNative(AsNativeCall* call);
// Whether the process was asked to end (SIGTERM, SIGINT): a running script
// gives the loop back at its next time check.
bool PortTerminationRequested();

// ---- The Date class's device hooks ----
// 1 when the player is the master instance's. Otherwise 0, after logging
// message (a printf format taking number).
int PortCheckMasterPrivilege(CorePlayer* player, const char* message, int number);
// A whole device file (an absolute path is taken under the device root) as
// a NUL-terminated block freed with PortFreeFileData; *length holds its
// size. Null (length 0) when it cannot be read.
char* PortReadFileData(const char* path, size_t* length);
void PortFreeFileData(char* data);
// Runs the device's time-zone script with the zone name as its one
// argument (no shell), points TZ at the zone's file and brings the zone
// offset up to date. A name that is not a plain zone path (letters,
// digits, '_', '+', '-' in '/'-separated parts, no "..", bounded length)
// is refused with a log line: nothing runs and TZ stays. False then.
bool PortSetTimeZone(const char* zone);
// Sets the system clock to a UTC date (month 1..12) and saves it
// (save_time).
void PortSetSystemClock(int year, int month, int day, int hour, int minute, int second);

#endif  // PLAYER_RUNTIME_PORT_SERVICES_H_
