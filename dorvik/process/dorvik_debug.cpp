#include "dorvik/process/dorvik_debug.h"

#include <sys/time.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>

#include "dorvik/files/device_root.h"
#include "dorvik/files/own_file.h"

namespace {

// Constant-initialised: usable before and after main.
uint32_t g_mask = DorvikDebug::kDefaultMask;
uint32_t g_level = DorvikDebug::kDefaultLevel;
bool g_stderr_output = true;
bool g_timestamp = true;
bool g_syslog = false;
bool g_syslog_opened = false;
bool g_flush_every_line = false;
char g_time_format[DorvikDebug::kTimeFormatMax + 1] = "%Y-%m-%d %H:%M:%S ";
int g_prefix_variant = 0;
FILE* g_stream = nullptr;  // null: standard error
bool g_stream_owned = false;
int g_max_trace = DorvikDebug::kDefaultTraceLength;
const volatile int* g_step_counter = nullptr;
DorvikDebug::SyslogSink g_syslog_sink = nullptr;

struct RingSlot {
  int number;
  char text[DorvikDebug::kRingTextMax + 1];
};
int g_error_count = 0;
RingSlot g_ring[DorvikDebug::kRingSlots];
int g_read_index = 0;
int g_write_index = 0;
bool g_overrun = false;

char g_prefix_text[256];

FILE* Stream() { return g_stream ? g_stream : stderr; }

// strftime of the local time, with the format's last character replaced by
// `tail` when tail is given (the trailing blank of the default format).
size_t FormatLocal(char* out, size_t size, time_t seconds, const char* tail) {
  struct tm tm;
  if (!localtime_r(&seconds, &tm)) {
    out[0] = '\0';
    return 0;
  }
  char format[DorvikDebug::kTimeFormatMax + 1];
  size_t len = strlen(g_time_format);
  memcpy(format, g_time_format, len + 1);
  if (tail && len > 0) format[len - 1] = '\0';
  size_t n = format[0] ? strftime(out, size, format, &tm) : 0;
  out[n] = '\0';
  if (tail) {
    int extra = snprintf(out + n, size - n, "%s", tail);
    if (extra > 0) n += static_cast<size_t>(extra) < size - n ? extra : size - n - 1;
  }
  return n;
}

}  // namespace

int DorvikDebug::make_time_prefix(char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  char text[512];
  size_t n = 0;
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  char tail[32];
  switch (g_prefix_variant) {
    case 1:
      snprintf(tail, sizeof tail, ".%03lu ", static_cast<unsigned long>(tv.tv_usec / 1000));
      n = FormatLocal(text, sizeof text, tv.tv_sec, tail);
      break;
    case 2:
      snprintf(tail, sizeof tail, ".%06lu ", static_cast<unsigned long>(tv.tv_usec));
      n = FormatLocal(text, sizeof text, tv.tv_sec, tail);
      break;
    case 3:
      snprintf(tail, sizeof tail, "#%08lx ",
               static_cast<unsigned long>(g_step_counter ? static_cast<unsigned>(*g_step_counter) : 0));
      n = FormatLocal(text, sizeof text, tv.tv_sec, tail);
      break;
    default:
      n = FormatLocal(text, sizeof text, tv.tv_sec, nullptr);
      break;
  }
  if (n > kTimePrefixMax) {
    fprintf(stderr,
            "Error: unexpected timelen = %d in DorvikDebug::make_time_prefix() - truncating to 128 !!!\n",
            static_cast<int>(n));
    n = kTimePrefixMax;
  }
  if (n > size - 1) n = size - 1;
  memcpy(buffer, text, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

const char* DorvikDebug::TimePrefix() {
  make_time_prefix(g_prefix_text, sizeof g_prefix_text);
  return g_prefix_text;
}

void DorvikDebug::FormatTime(time_t seconds, char* buffer, const char* format) {
  if (!buffer) return;
  buffer[0] = '\0';
  struct tm tm;
  if (!format || !localtime_r(&seconds, &tm)) return;
  size_t n = strftime(buffer, kTimePrefixMax, format, &tm);
  buffer[n] = '\0';
}

void DorvikDebug::StoreError(const char* text, size_t length) {
  // A full ring drops its oldest unread entry, so the newest five survive.
  if (g_overrun) g_read_index = (g_read_index + 1) % kRingSlots;
  RingSlot& slot = g_ring[g_write_index];
  if (length > kRingTextMax) length = kRingTextMax;
  memcpy(slot.text, text, length);
  slot.text[length] = '\0';
  slot.number = g_error_count;
  g_write_index = (g_write_index + 1) % kRingSlots;
  g_overrun = g_write_index == g_read_index;
}

void DorvikDebug::ToSyslog(bool error, const char* text) {
  int priority = error ? LOG_ERR : LOG_DEBUG;
  if (g_syslog_sink)
    g_syslog_sink(priority, text);
  else
    syslog(priority, "%s", text);
}

void DorvikDebug::VPrintLevel(uint32_t level, const char* format, va_list args) {
  const bool flush = g_flush_every_line || (level & kDebugFlush);
  const uint32_t bits = level & ~static_cast<uint32_t>(kDebugFlush);
  const bool error = (bits & kDebugError) != 0;
  if (error) ++g_error_count;
  const bool shown = (bits & g_mask) != 0;
  if (!shown && !error) return;

  char buf[kMessageBuffer];
  size_t prefix = g_timestamp ? static_cast<size_t>(make_time_prefix(buf, sizeof buf)) : 0;
  buf[prefix] = '\0';
  int n = vsnprintf(buf + prefix, sizeof buf - prefix, format ? format : "", args);
  size_t room = sizeof buf - prefix - 1;
  size_t text_len = n < 0 ? 0 : (static_cast<size_t>(n) > room ? room : static_cast<size_t>(n));
  if (n < 0) buf[prefix] = '\0';
  const size_t total = prefix + text_len;
  const char* text = buf + prefix;

  if (!shown) {
    StoreError(buf, total);
  } else if (g_stderr_output) {
    if (error && !g_syslog) StoreError(buf, total);
    FILE* s = Stream();
    fwrite(buf, 1, total, s);
    if (total > kMessageBuffer - 2) {
      fflush(s);
      fprintf(s, "|<-- !!! buffer overflow warning - %d bytes precede |\n", static_cast<int>(total));
    }
    if (flush) fflush(s);
    if (ferror(s)) {
      int err = errno;
      printf("Error: clearing error writing to log file for %u bytes (file handle %d) errno = %d\n",
             static_cast<unsigned>(total), fileno(s), err);
      clearerr(s);
    }
  }
  if (g_syslog) ToSyslog(error, text);
}

void DorvikDebug::VPrint(const char* format, va_list args) { VPrintLevel(g_level, format, args); }

void DorvikDebug::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrintLevel(g_level, format, args);
  va_end(args);
}

void DorvikDebug::PrintLevel(uint32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrintLevel(level, format, args);
  va_end(args);
}

void DorvikDebug::ScriptTrace(const char* text) {
  if (!Shows(kDebugScriptTrace)) return;
  if (!text) text = "";
  size_t len = strlen(text);
  if (len > static_cast<size_t>(g_max_trace)) {
    PrintLevel(kDebugScriptTrace, "TRACE: %.*s|<- truncated from %d characters\n", g_max_trace, text,
               static_cast<int>(len));
  } else {
    PrintLevel(kDebugScriptTrace, "TRACE: %s\n", text);
  }
}

bool DorvikDebug::Shows(uint32_t level) {
  return (level & ~static_cast<uint32_t>(kDebugFlush) & g_mask) != 0;
}

uint32_t DorvikDebug::DisplayMask() { return g_mask; }
void DorvikDebug::SetDisplayMask(uint32_t mask) { g_mask = mask; }
uint32_t DorvikDebug::DefaultLevel() { return g_level; }
void DorvikDebug::SetDefaultLevel(uint32_t level) { g_level = level; }

void DorvikDebug::SetStderrOutput(bool on) {
  fflush(Stream());
  g_stderr_output = on;
}
bool DorvikDebug::StderrOutput() { return g_stderr_output; }

void DorvikDebug::SetSyslogOutput(bool on) {
  if (on && !g_syslog_opened) {
    openlog("dorvikvorlaplayer", 0, LOG_USER);
    g_syslog_opened = true;
  }
  g_syslog = on;
}
bool DorvikDebug::SyslogOutput() { return g_syslog; }

void DorvikDebug::SetTimestampPrefix(bool on) { g_timestamp = on; }
bool DorvikDebug::TimestampPrefix() { return g_timestamp; }
void DorvikDebug::SetFlushEveryLine(bool on) { g_flush_every_line = on; }

void DorvikDebug::SetLogFile(FILE* stream) {
  fprintf(stderr, "DorvikDebug::SetLogFile(%08lx) stderr=%08lx prev=%08lx\n",
          reinterpret_cast<unsigned long>(stream), reinterpret_cast<unsigned long>(stderr),
          reinterpret_cast<unsigned long>(Stream()));
  // A file that SetLogFileName opened would otherwise stay open with nobody
  // to close it, the lines in its buffer never written.
  if (g_stream_owned && g_stream && g_stream != stderr && g_stream != stream) fclose(g_stream);
  g_stream_owned = false;
  g_stream = stream;
}

void DorvikDebug::SetLogFileName(const char* path, bool append) {
  if (g_stream_owned && g_stream && g_stream != stderr) fclose(g_stream);
  g_stream = nullptr;
  g_stream_owned = false;
  if (!path) return;
  DevicePathBuffer resolved;
  const char* where = resolved.ResolveFile(path);
  FILE* f = where ? OpenOwnStream(where, append ? "a" : "w") : nullptr;
  if (!f) return;
  g_stream = f;
  g_stream_owned = true;
}

FILE* DorvikDebug::LogStream() { return Stream(); }

DorvikDebug::SavedLog DorvikDebug::DivertLog(FILE* stream) {
  SavedLog saved = {g_stream, g_stream_owned};
  g_stream = stream;
  g_stream_owned = false;
  return saved;
}

void DorvikDebug::RestoreLog(const SavedLog& saved) {
  g_stream = saved.stream;
  g_stream_owned = saved.owned;
}

void DorvikDebug::SetTimeFormat(const char* format) {
  if (!format) format = "";
  size_t len = strlen(format);
  if (len > kTimeFormatMax) len = kTimeFormatMax;
  memcpy(g_time_format, format, len);
  g_time_format[len] = '\0';
  g_timestamp = true;
}

int DorvikDebug::SetTimePrefixAddition(int variant) {
  if (variant < 0 || variant > 3) {
    PrintLevel(kDebugError, "DorvikDebug::%s(%d) - ignoring invalid setting. Range is %d-%d\n",
               "SetTimePrefixAddition", variant, 0, 3);
    return 0;
  }
  g_prefix_variant = variant;
  return 1;
}
int DorvikDebug::TimePrefixAddition() { return g_prefix_variant; }

int DorvikDebug::SetMaxTraceLength(int length) {
  if (length < 1 || length > kMaxTraceLimit) {
    PrintLevel(kDebugError,
               "DorvikDebug::SetMaxTraceLength(%d) - ignoring invalid setting. Range is 1-4000\n",
               length);
    return 0;
  }
  g_max_trace = length;
  return 1;
}
int DorvikDebug::MaxTraceLength() { return g_max_trace; }

void DorvikDebug::SetStepCounter(const volatile int* counter) { g_step_counter = counter; }

void DorvikDebug::DumpErrors() {
  uint32_t saved_level = g_level;
  uint32_t saved_mask = g_mask;
  g_mask = kDebugInfo;
  while (g_overrun || g_read_index != g_write_index) {
    const RingSlot& slot = g_ring[g_read_index];
    g_read_index = (g_read_index + 1) % kRingSlots;
    g_overrun = false;
    PrintLevel(kDebugInfo, "err[%d]: %s\n", slot.number, slot.text);
  }
  g_level = saved_level;
  g_mask = saved_mask;
}

const char* DorvikDebug::NextError() {
  if (!g_overrun && g_read_index == g_write_index) return nullptr;
  const RingSlot& slot = g_ring[g_read_index];
  g_read_index = (g_read_index + 1) % kRingSlots;
  g_overrun = false;
  return slot.text;
}

int DorvikDebug::ErrorCount() { return g_error_count; }

void DorvikDebug::SetSyslogSink(SyslogSink sink) { g_syslog_sink = sink; }

void DorvikDebug::ResetForTest() {
  SetLogFileName(nullptr, false);
  g_mask = kDefaultMask;
  g_level = kDefaultLevel;
  g_stderr_output = true;
  g_timestamp = true;
  g_syslog = false;
  g_flush_every_line = false;
  strcpy(g_time_format, "%Y-%m-%d %H:%M:%S ");
  g_prefix_variant = 0;
  g_max_trace = kDefaultTraceLength;
  g_step_counter = nullptr;
  g_syslog_sink = nullptr;
  g_error_count = 0;
  g_read_index = g_write_index = 0;
  g_overrun = false;
}

DebugDisplayMask::DebugDisplayMask(uint32_t level, uint32_t mask)
    : saved_level_(DorvikDebug::DefaultLevel()), saved_mask_(DorvikDebug::DisplayMask()) {
  DorvikDebug::SetDefaultLevel(level);
  DorvikDebug::SetDisplayMask(mask);
}

DebugDisplayMask::~DebugDisplayMask() {
  DorvikDebug::SetDefaultLevel(saved_level_);
  DorvikDebug::SetDisplayMask(saved_mask_);
}

void log_to_file(const char* path, const char* format, ...) {
  DevicePathBuffer resolved;
  const char* where = resolved.ResolveFile(path);
  FILE* f = where ? OpenOwnStream(where, "a") : nullptr;
  if (!f) {
    DorvikDebug::Print("log_to_file: could not open %s, for fmt=%s errno=%d\n", path ? path : "",
                       format ? format : "", errno);
    return;
  }
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fclose(f);
}
