// What the engine asks of the port: its log, the script trace output, the
// process's millisecond clock, the values of the port's options that the
// engine reads, whether the process was asked to end, and the device's
// files, time zone and system clock for the Date class's device hooks.
//
// The port implements PortServices and installs it for the whole process
// before it creates a player (InstallPortInterface, player/host/
// port_functions.h). The SI_ table cannot carry these: it belongs to one
// player and sits in the top layer, while the clock and the log are asked
// for from every layer, with no player at hand. The engine calls the free
// functions below, which ask the installed services; with none installed
// (an engine-only program, a test of the engine alone) the engine answers
// for itself, as each function says.
#ifndef PLAYER_RUNTIME_PORT_SERVICES_H_
#define PLAYER_RUNTIME_PORT_SERVICES_H_

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct ZQ_Object;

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

// The option values the engine uses when no port is installed; the port's
// own option defaults are the same.
constexpr int32_t kDefaultAutoCollectLowMemoryK = 128;
constexpr int32_t kDefaultAutoCollectLowMemoryDivisor = 64;
constexpr int32_t kDefaultMaxFramesPerStep = 0;
// The open loads that the code of one site may hold at once in a player
// (MaxLoadsPerDomain); the player's own keep the rest of the cap.
constexpr int32_t kDefaultMaxLoadsPerDomain = 100;
// The most a setting may give one site: half the player's 400 load slots,
// so that a quarter stays level 0's and a quarter the other sites' (the
// core's LoadShares holds any share to it).
constexpr int32_t kMostMaxLoadsPerDomain = 200;
// Outside data a load brings in for the engine to keep (a movie counted at
// its uncompressed size, the text of variables or XML, a whole sound or
// picture file) stops at a bound below what the player's heap holds: the
// port derives it from the heap as this fraction unless an option sets it.
// Without a port the engine takes the bound of the port's default heap
// (384 blocks of 32 KB).
constexpr int32_t kLoadSizeHeapDivisor = 10;
constexpr int32_t kDefaultLoadSizeLimit = 384 * 32768 / kLoadSizeHeapDivisor;
// A policy file says which sites may load from its own: a few kilobytes
// serve any real one.
constexpr int32_t kDefaultPolicyFileSizeLimit = 32 * 1024;
// The queues a movie fills and their bounds (QueueLimit): what one socket
// holds unsent (a message of a megabyte still fits whole, with room to
// spare but not a tenth of a default heap more), the loads one
// movie has queued and not yet started, and the LocalConnection messages
// one movie has waiting for delivery, counted and in bytes (one goes a
// frame, so a hundred is seconds of backlog).
enum PortQueue : int32_t {
  kQueueSocketUnsentBytes = 0,
  kQueueLoadsPerMovie = 1,
  kQueueLocalMessagesPerMovie = 2,
  kQueueLocalBytesPerMovie = 3,
  kQueueKinds = 4,
};
constexpr int32_t kDefaultSocketUnsentBytes = 1280 * 1024;
constexpr int32_t kDefaultQueuedLoadsPerMovie = 1000;
constexpr int32_t kDefaultLocalMessagesPerMovie = 100;
constexpr int32_t kDefaultLocalBytesPerMovie = 1024 * 1024;
// The built-in bound of a queue.
int32_t DefaultQueueLimit(PortQueue which);
// The environment variable that turns the collector's stress mode on.
constexpr const char* kCollectorStressVariable = "DORVIK_COLLECTOR_STRESS";
// Whether the environment asks for the stress mode (read once).
bool CollectorStressFromEnvironment();

class PortServices {
 public:
  // The process's millisecond counter: 32 bits, wrapping.
  virtual uint32_t GetRawTime() = 0;
  // One log line at the given level, and one at the port's default level.
  virtual void VLog(uint32_t level, const char* format, va_list args) = 0;
  virtual void VPrint(const char* format, va_list args) = 0;
  // A script trace() line, cut to the configured maximum trace length.
  virtual void ScriptTrace(const char* text) = 0;
  // True when the port's display mask shows the given level.
  virtual bool LogEnabled(uint32_t level) = 0;
  // Whether the process was asked to end (SIGTERM, SIGINT) longer ago than
  // a running script is given to finish: the script is cut then.
  virtual bool TerminationOverdue() = 0;
  // KX_AutoGCLowMemK, KX_AutoGCLowMemDivisor, MaxVideoFramesToProcess.
  virtual int32_t AutoCollectLowMemoryK() = 0;
  virtual int32_t AutoCollectLowMemoryDivisor() = 0;
  virtual int32_t MaxFramesPerStep() = 0;
  // MaxLoadsPerDomain.
  virtual int32_t MaxLoadsPerDomain() = 0;
  // The most bytes one load of the player of the handle (its host handle)
  // may bring in to be kept, and the most of one policy file (both > 0).
  virtual int32_t LoadSizeLimit(ZQ_Object* handle) = 0;
  virtual int32_t PolicyFileSizeLimit() = 0;
  // The bound of a queue a movie fills (> 0).
  virtual int32_t QueueLimit(PortQueue which) = 0;
  // The bytes of the heap of the player of the handle that the work of a
  // movie without device trust leaves free; 0 for the engine's default.
  virtual int32_t HeapReserve(ZQ_Object* handle) = 0;
  // The collector's stress mode: every point where a collection may run
  // runs a whole one (kCollectorStressVariable set to 1 in the process's
  // environment). For tests that look for objects the collector misses.
  virtual bool CollectorStress() = 0;
  // 1 when the player of the handle (its host handle, null for a player
  // without a host) is the master instance's; otherwise 0, after logging
  // message (a printf format taking number; null: the port's own refusal
  // line, empty: no line).
  virtual int CheckMasterPrivilege(ZQ_Object* handle, const char* message, int number) = 0;
  // A whole device file as a NUL-terminated block freed with
  // FreeFileData; *length holds its size. Null (length 0) when it cannot
  // be read.
  virtual char* ReadFileData(const char* path, size_t* length) = 0;
  virtual void FreeFileData(char* data) = 0;
  // Runs the device's time-zone script for a plain zone name and points TZ
  // at it; false (with a log line) for a refused name.
  virtual bool SetTimeZone(const char* zone) = 0;
  // Sets the system clock to a UTC date (month 1..12) and saves it.
  virtual void SetSystemClock(int year, int month, int day, int hour, int minute, int second) = 0;

 protected:
  ~PortServices() = default;
};

// The services the functions below ask: null puts the engine's own answers
// back. The port installs through InstallPortInterface, which calls this.
void SetPortServices(PortServices* services);

// ---- The engine's calls ----

// One log line at the given level (printf format), and one at the default
// level. Without a port: errors, warnings and script traces go to stderr,
// as the port's default display mask shows them; other levels nowhere.
void PortLog(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PortPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A script trace() line. Without a port: a line on stderr.
void PortScriptTrace(const char* text);
bool PortLogEnabled(uint32_t level);
// The process's millisecond counter. Without a port: the monotonic clock.
uint32_t GetRawTime();
// Without a port nothing asks the process to end but its signals' own
// actions: false.
bool PortTerminationOverdue();
// Without a port: the defaults above.
int32_t PortAutoCollectLowMemoryK();
int32_t PortAutoCollectLowMemoryDivisor();
int32_t PortMaxFramesPerStep();
int32_t PortMaxLoadsPerDomain();
int32_t PortLoadSizeLimit(ZQ_Object* handle);
int32_t PortPolicyFileSizeLimit();
int32_t PortQueueLimit(PortQueue which);
int32_t PortHeapReserve(ZQ_Object* handle);
// Without a port: what the environment asks for.
bool PortCollectorStress();

// ---- The Date class's device hooks ----
// Without a port there is no master instance: refused, with the line.
int PortCheckMasterPrivilege(ZQ_Object* handle, const char* message, int number);
// Without a port: the file as the process sees it, read up to the port's
// limit of 512 KB.
char* PortReadFileData(const char* path, size_t* length);
void PortFreeFileData(char* data);
// Without a port there is no device to set: refused with a log line.
bool PortSetTimeZone(const char* zone);
void PortSetSystemClock(int year, int month, int day, int hour, int minute, int second);

#endif  // PLAYER_RUNTIME_PORT_SERVICES_H_
