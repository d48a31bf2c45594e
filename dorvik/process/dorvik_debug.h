// The port's process-wide logger. Every message carries level bits; the
// display mask decides what is shown. Shown lines go to the log stream
// (standard error unless a log file was set), optionally behind a time-stamp
// prefix, and optionally to the system log. Error lines that are hidden, or
// shown while the system log is off, are also kept in a five-slot ring and
// replayed at exit, so the last errors of a run appear together at its end.
//
// The state is plain data, constant-initialised, so logging works from static
// initialisation and from the allocation operators without any set-up.
#ifndef DORVIK_DORVIK_DEBUG_H_
#define DORVIK_DORVIK_DEBUG_H_

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

// Level bits.
enum DorvikLogLevel : uint32_t {
  kDebugError = 1,
  kDebugWarning = 2,
  kDebugInfo = 4,
  kDebugTrace = 8,
  kDebugDebug = 16,
  kDebugScriptTrace = 32,
  kDebugScriptDebug = 64,
  kDebugRealTime = 128,
  kDebugVideoStats = 256,
  // Not a level: flush the stream after this line.
  kDebugFlush = 0x4000,
};

// An object's address as log lines print it ("%lx").
inline unsigned long Addr(const void* p) {
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

class DorvikDebug {
 public:
  enum {
    kDefaultMask = 291,
    kDefaultLevel = kDebugInfo,
    kRingSlots = 5,
    kRingTextMax = 255,
    kMessageBuffer = 4096,
    kTimeFormatMax = 255,
    kTimePrefixMax = 128,
    kMaxTraceLimit = 4000,
    kDefaultTraceLength = 256,
  };

  // A message at the default level.
  static void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void VPrint(const char* format, va_list args);
  // A message at the given level bits.
  static void PrintLevel(uint32_t level, const char* format, ...)
      __attribute__((format(printf, 2, 3)));
  static void VPrintLevel(uint32_t level, const char* format, va_list args);
  // A script trace() line, cut to the maximum trace length.
  static void ScriptTrace(const char* text);
  // VPrintLevel, with the door that bounds a movie's lines (AdmitLogLine)
  // asked or not: only a trace()'s lines, which passed their own, skip it.
  static void VPrintThroughDoor(uint32_t level, const char* format, va_list args, bool door);

  // True when a message of these level bits would be shown.
  static bool Shows(uint32_t level);

  static uint32_t DisplayMask();
  static void SetDisplayMask(uint32_t mask);
  static uint32_t DefaultLevel();
  static void SetDefaultLevel(uint32_t level);

  // Output choices (MessageOpts bits 1, 2 and 4).
  static void SetStderrOutput(bool on);
  static bool StderrOutput();
  static void SetSyslogOutput(bool on);
  static bool SyslogOutput();
  static void SetTimestampPrefix(bool on);
  static bool TimestampPrefix();
  static void SetFlushEveryLine(bool on);

  // The log stream: null selects standard error. SetLogFile never owns the
  // stream (it closes one that SetLogFileName opened); SetLogFileName opens
  // (and later closes) its own, an absolute path taken under the device root.
  static void SetLogFile(FILE* stream);
  static void SetLogFileName(const char* path, bool append);
  static FILE* LogStream();
  // Sends the log to stream for a while without closing the stream in use
  // (even one SetLogFileName opened); RestoreLog puts it back as it was.
  struct SavedLog {
    FILE* stream;
    bool owned;
  };
  static SavedLog DivertLog(FILE* stream);
  static void RestoreLog(const SavedLog& saved);

  static void SetTimeFormat(const char* format);
  static int SetTimePrefixAddition(int variant);
  static int TimePrefixAddition();
  static int SetMaxTraceLength(int length);
  static int MaxTraceLength();
  // The main loop's step counter, shown by time-prefix variant 3.
  static void SetStepCounter(const volatile int* counter);

  // Writes the time prefix into buffer; returns the characters written.
  static int make_time_prefix(char* buffer, size_t size);
  // A process-wide text holding a fresh time prefix.
  static const char* TimePrefix();
  // The local time of `seconds` formatted into buffer (at most 128 bytes).
  static void FormatTime(time_t seconds, char* buffer, const char* format);

  // Replays the error ring, oldest first, as "err[%d]: %s" lines.
  static void DumpErrors();
  // The oldest stored error text not taken yet, or null.
  static const char* NextError();
  static int ErrorCount();

  // Where system-log lines go: null restores syslog(3). Lets tests see the
  // lines without a system logger.
  typedef void (*SyslogSink)(int priority, const char* text);
  static void SetSyslogSink(SyslogSink sink);

  // Back to the state the process starts with (log stream closed when
  // owned, ring emptied). For tests.
  static void ResetForTest();

 private:
  static void StoreError(const char* text, size_t length);
  // One formatted line out (buf: the time prefix, then the text).
  static void EmitLogLine(const char* buf, size_t total, const char* text, bool shown, bool error, bool flush,
                          bool cut);
  // A summary of the lines a movie's account held back, as a warning.
  static void EmitSummaryLine(const char* summary);
  static void ToSyslog(bool error, const char* text);
};

// Sets the default level and display mask for the life of the scope, so a
// block of lines is printed whatever the mask is.
class DebugDisplayMask {
 public:
  DebugDisplayMask(uint32_t level, uint32_t mask);
  ~DebugDisplayMask();

 private:
  uint32_t saved_level_;
  uint32_t saved_mask_;
  DebugDisplayMask(const DebugDisplayMask&) = delete;
  DebugDisplayMask& operator=(const DebugDisplayMask&) = delete;
};

// Appends formatted text to the file at path.
void log_to_file(const char* path, const char* format, ...) __attribute__((format(printf, 2, 3)));

#endif  // DORVIK_DORVIK_DEBUG_H_
