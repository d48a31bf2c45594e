// The run's start and end times, the elapsed-time report that ends a run,
// the uptime text of the heartbeat, and the names of the signals the player
// reports.
//
// The start time is set once by main; the report may also come from a
// handler that ends the process at once, so a copy of it can be written with
// async-signal-safe calls only (WriteRunTimeReportSafely), using the UTC
// offset last seen by the main thread instead of a time-zone lookup.
#ifndef DORVIK_RUN_TIME_REPORT_H_
#define DORVIK_RUN_TIME_REPORT_H_

#include <cstddef>
#include <ctime>

// Seconds since the epoch; also notes the local zone's offset.
void SetRunStartTime(time_t seconds);
time_t RunStartTime();
// Set by the last report; 0 before.
time_t RunEndTime();

// Logs "Start time", "End time" and (after at least a second) "Elapsed".
// Nothing when the start or the end time is below 1.
void RunTimeReport();
// The same lines written straight to a descriptor; safe in a signal handler.
void WriteRunTimeReportSafely(int fd);
// Notes the local zone's current UTC offset for the safe report (a run can
// cross a daylight-saving change); called from the main thread.
void RefreshRunTimeZone();

// Seconds since the start time, on the monotonic clock (as the
// "Elapsed" line reports them).
long Uptime();

enum { kUptimeTextSize = 256 };
// "[%dw ][%dd ][%dh ][%dm ]%ds (%lu)": a unit is written when it is above 0
// or a larger one was. Returns the process-wide uptime text.
const char* FormatUptime(unsigned long seconds);
// The same into a caller's buffer, async-signal-safe; returns the length.
size_t FormatUptimeInto(char* buffer, size_t size, unsigned long seconds);

// "SIGHUP", "SIGINT", ...; "??" for the numbers the player does not name.
const char* SignalName(int signal);

// Start and end times back to 0. For tests.
void ResetRunTimesForTest();

#endif  // DORVIK_RUN_TIME_REPORT_H_
