// The process's millisecond clock: one 32-bit counter that wraps, read from
// the board's timer device when there is one, else from the monotonic clock.
// Engine and port take all their time from it.
#ifndef DORVIK_SI_TIME_H_
#define DORVIK_SI_TIME_H_

#include <cstdint>
#include <ctime>

// The millisecond counter (the engine reaches it as GetRawTime).
uint32_t SI_GetRawTime();

// Milliseconds of the monotonic clock. It runs on unmoved when the wall
// clock is set (from the network, or by the player), so every duration the
// port measures comes from it; the wall clock only tells dates and times of
// day.
int64_t MonotonicMillis();

// The debug offset added to timer-device readings (DebugTimerOffset).
void SetDebugTimerOffset(int64_t offset);
int64_t DebugTimerOffset();

// How many times the counter was read since the process started (tests
// count the reads a piece of work makes).
uint64_t RawTimeReadCount();

// Closes the timer device and forgets that it was tried, so the next read
// looks for it again (under the device root in force). For tests.
void ResetRawTimeSource();

// ---- System time and time zone ----
//
// The port keeps the offset of local time from UTC in milliseconds, read
// from the C library when it is stale: after the clock or the zone was set,
// after the hourly check, and when the wall clock jumped by more than 4 s
// since the last look.

// Sets the system clock to `seconds` since the epoch (UTC), logging the
// counter before and the difference after. Under a private device root the
// change is recorded, not made (machine_changes.h).
void SI_SetTime(int64_t seconds);
// Sets the system clock to a UTC date (month 1..12). A month outside that
// range is refused with a log line.
void SI_SetTimeDate(int year, int month, int day, int hour, int minute, int second);
// Runs the device's time-zone script `time_zone.sh`, found through PATH,
// with the zone name as its one argument and no shell; the name must match
// [A-Za-z0-9_+-]+(/[A-Za-z0-9_+-]+)* (so it holds no ".."), not begin
// with '-' (an option of the script) and be at most 255 characters. 1 when the script ran (the zone offset is then stale), 0
// when the name was refused.
int SI_RunTimeZoneCommand(const char* zone);
// True when `zone` is a zone name SI_RunTimeZoneCommand accepts.
bool IsSafeZoneName(const char* zone);

// Brings the cached zone offset up to date.
void assureTimeZoneOffset();
// Marks the cached zone offset stale.
void invalidateTimeZoneOffset();
// The cached offset, ms (local minus UTC), and whether it is current.
int64_t TimeZoneOffset();
bool TimeZoneOffsetValid();

// Seconds of the wall clock, as the zone check and the hourly time check
// read it (under a device root, the machine clock's stand-in).
time_t WallClock();
// The wall clock the zone check reads (null: time()), and a fresh zone
// state. For tests.
typedef time_t (*WallClockFunction)();
void SetWallClockForTest(WallClockFunction clock);
void ResetTimeZoneStateForTest();

#endif  // DORVIK_SI_TIME_H_
