/*
 * Keeps the start of the run on two clocks: wall-clock seconds for the printed dates and monotonic
 * seconds for the elapsed time. SetRunStartTime must come first, as both reports print nothing
 * without a start and Uptime counts from it. The ordinary report goes through DorvikDebug and a
 * shared text buffer, while the signal-safe one builds its lines in stack buffers and uses the
 * stored zone offset. Both get the elapsed text from FormatUptimeInto.
 */
#include "dorvik/process/run_time_report.h"

#include <csignal>

#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/signal_safe_text.h"

namespace {

// Read by the fault and termination handlers: plain words, written only by
// the main thread.
volatile time_t g_start_time = 0;
volatile time_t g_end_time = 0;
// The start on the monotonic clock, in its seconds: how long the run took
// is measured there, so a clock set meanwhile does not change it.
volatile time_t g_start_monotonic = 0;
volatile long g_utc_offset = 0;
// Shared by all callers of FormatUptime: each call overwrites the text that the previous one
// returned.
char g_uptime_text[kUptimeTextSize];

constexpr const char* kReportTimeFormat = "%Y-%m-%d %H:%M:%S";

// Seconds of the monotonic clock (async-signal-safe).
time_t MonotonicSeconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec;
}

// Seconds the run has lasted up to now.
long RunSeconds() { return static_cast<long>(MonotonicSeconds() - g_start_monotonic); }

}  // namespace

void RefreshRunTimeZone() {
  const time_t now = time(nullptr);
  struct tm tm;
  // When the conversion fails, the offset noted before stays in use.
  if (localtime_r(&now, &tm)) g_utc_offset = tm.tm_gmtoff;
}

void SetRunStartTime(time_t seconds) {
  // For example, a start 10 seconds before the present, set when the monotonic clock reads 500, is
  // stored as 490, so Uptime gives 10 at once.
  g_start_time = seconds;
  // A start given in the past (or future) lies as far back on the
  // monotonic clock.
  g_start_monotonic = MonotonicSeconds() - (time(nullptr) - seconds);
  RefreshRunTimeZone();
}

time_t RunStartTime() { return g_start_time; }
time_t RunEndTime() { return g_end_time; }

long Uptime() { return RunSeconds(); }

void ResetRunTimesForTest() {
  g_start_time = 0;
  g_end_time = 0;
  g_start_monotonic = 0;
}

size_t FormatUptimeInto(char* buffer, size_t size, unsigned long seconds) {
  SignalSafeText out(buffer, size);
  unsigned long rest = seconds;
  const unsigned long weeks = rest / 604800;
  rest %= 604800;
  const unsigned long days = rest / 86400;
  rest %= 86400;
  const unsigned long hours = rest / 3600;
  rest %= 3600;
  const unsigned long minutes = rest / 60;
  rest %= 60;
  bool written = false;
  const struct {
    unsigned long value;
    char unit;
  } parts[] = {{weeks, 'w'}, {days, 'd'}, {hours, 'h'}, {minutes, 'm'}};
  for (const auto& part : parts) {
    // Only leading zero units are skipped. 604805 seconds leave 1 week and 5 seconds, which gives
    // "1w 0d 0h 0m 5s (604805)", while 65 gives "1m 5s (65)".
    if (part.value == 0 && !written) continue;
    out.Unsigned(part.value).Add(part.unit).Add(' ');
    written = true;
  }
  out.Unsigned(rest).Add("s (").Unsigned(seconds).Add(')');
  return out.length();
}

const char* FormatUptime(unsigned long seconds) {
  FormatUptimeInto(g_uptime_text, sizeof g_uptime_text, seconds);
  return g_uptime_text;
}

void RunTimeReport() {
  // Stored before the check below, so RunEndTime changes even when nothing is printed.
  g_end_time = time(nullptr);
  const time_t start = g_start_time;
  const time_t end = g_end_time;
  if (start < 1 || end < 1) return;
  char text[128];
  DorvikDebug::FormatTime(start, text, kReportTimeFormat);
  DorvikDebug::Print("Start time: %s\n", text);
  DorvikDebug::FormatTime(end, text, kReportTimeFormat);
  DorvikDebug::Print("End time  : %s\n", text);
  const long elapsed = RunSeconds();
  if (elapsed >= 1) DorvikDebug::Print("Elapsed   : %s\n", FormatUptime(static_cast<unsigned long>(elapsed)));
}

void WriteRunTimeReportSafely(int fd) {
  const time_t end = time(nullptr);
  g_end_time = end;
  const time_t start = g_start_time;
  if (start < 1 || end < 1) return;
  // Holds the longest line: a 12-character label, an uptime text of at most 255 characters, the
  // newline and the closing NUL.
  char buffer[kUptimeTextSize + 64];
  SignalSafeText line(buffer, sizeof buffer);
  line.Add("Start time: ").DateTime(start, g_utc_offset).Add('\n').WriteTo(fd);
  // WriteTo leaves the text in place, so without this the next write would repeat the start line.
  line.Clear();
  line.Add("End time  : ").DateTime(end, g_utc_offset).Add('\n').WriteTo(fd);
  const long elapsed = RunSeconds();
  if (elapsed < 1) return;
  // A local buffer, because the handler may have interrupted FormatUptime while it was filling the
  // shared one.
  char uptime[kUptimeTextSize];
  FormatUptimeInto(uptime, sizeof uptime, static_cast<unsigned long>(elapsed));
  line.Clear();
  line.Add("Elapsed   : ").Add(uptime).Add('\n').WriteTo(fd);
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGKILL: return "SIGKILL";
    case SIGUSR1: return "SIGUSR1";
    case SIGSEGV: return "SIGSEGV";
    case SIGUSR2: return "SIGUSR2";
    case SIGPIPE: return "SIGPIPE";
    case SIGALRM: return "SIGALRM";
    case SIGTERM: return "SIGTERM";
    case SIGCHLD: return "SIGCHLD";
    default: return "??";
  }
}
