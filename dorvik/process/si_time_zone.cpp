// Setting the system clock, running the time-zone script, and the cached
// offset of local time from UTC.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dorvik/process/backtick.h"
#include "dorvik/instance/client_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/machine_changes.h"
#include "dorvik/process/si_time.h"

namespace {

bool g_zone_valid = false;
int64_t g_zone_offset = 0;     // ms, local minus UTC
int64_t g_previous_offset = 0;  // the offset last reported as changed
time_t g_last_check = 0;        // wall-clock second of the last look
WallClockFunction g_wall_clock = nullptr;

constexpr time_t kClockJump = 4;  // seconds the wall clock may move between looks
constexpr size_t kMaxZoneName = 255;


void SetSystemClock(int64_t seconds) {
  if (RecordMachineChange("settime %lld\n", static_cast<long long>(seconds))) {
    SetMachineClock(seconds);
    return;
  }
  struct timespec ts = {static_cast<time_t>(seconds), 0};
  clock_settime(CLOCK_REALTIME, &ts);  // a refusal shows in the diff line
}

// Runs mktime with TZ set to UTC, then puts TZ back as it was, whole (a zone
// rule can be long). False when the old value cannot be kept.
bool UtcMakeTime(struct tm* tm, time_t* out) {
  const char* old = getenv("TZ");
  char* saved = nullptr;
  if (old) {
    saved = DorvikMem::strdup(old);
    if (!saved) return false;
  }
  setenv("TZ", "UTC", 1);
  tzset();
  *out = mktime(tm);
  if (saved) {
    setenv("TZ", saved, 1);
    DV_FREE(saved);
  } else {
    unsetenv("TZ");
  }
  tzset();
  return true;
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

// Leap years from year 1 up to y (Gregorian: centuries only every 400).
int64_t LeapYearsThrough(int64_t y) { return FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400); }

bool IsLeapYear(int64_t y) { return LeapYearsThrough(y) != LeapYearsThrough(y - 1); }

// Dates up to 1969, counted back from the epoch without the C library: the
// whole years after this one, then the days from this date to its year's
// end and the seconds from this time to its day's end. Leap years follow
// the Gregorian rule (1900 is none), and every date of January and February
// of a leap year, 29 February included, has the leap day still ahead.
int64_t SecondsBefore1970(int year, int month, int day, int hour, int minute, int second) {
  // Days from the start of each month to the end of a common year.
  static const int kDaysToYearEnd[12] = {365, 334, 306, 275, 245, 214, 184, 153, 122, 92, 61, 31};
  const int64_t y = year;
  const int64_t fy = 1969 - y;
  const int64_t ly = LeapYearsThrough(1969) - LeapYearsThrough(y);  // leap years after this one
  const int64_t nly = fy - ly;
  const int64_t tyhe = IsLeapYear(y) && month <= 2 ? 1 : 0;
  const int64_t driy = kDaysToYearEnd[month - 1] - static_cast<int64_t>(day) + 1 + tyhe;
  const int64_t srid = 86400 - 3600 * static_cast<int64_t>(hour) - 60 * static_cast<int64_t>(minute) - second;
  DorvikDebug::Print("SI_SetTimeDate(%04d-%02d-%02d %02d:%02d:%02d) fy=%lld ly=%lld nly=%lld driy=%lld srid=%lld "
                     "tyhe=%lld\n",
                     year, month, day, hour, minute, second, static_cast<long long>(fy), static_cast<long long>(ly),
                     static_cast<long long>(nly), static_cast<long long>(driy), static_cast<long long>(srid),
                     static_cast<long long>(tyhe));
  return -31622400 * ly - 31536000 * nly + (86400 - srid) - 86400 * driy;
}

bool IsZoneCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' ||
         c == '-';
}

}  // namespace

void SI_SetTime(int64_t seconds) {
  const uint32_t before = SI_GetRawTime();
  DorvikDebug::Print("SI_SetTime(%lld) - old time was %d\n", static_cast<long long>(seconds),
                     static_cast<int>(before));
  SetSystemClock(seconds);
  const uint32_t after = SI_GetRawTime();
  invalidateTimeZoneOffset();
  DorvikDebug::Print("SI_SetTime(%lld) diff = %d\n", static_cast<long long>(seconds),
                     static_cast<int>(after - before));
}

void SI_SetTimeDate(int year, int month, int day, int hour, int minute, int second) {
  if (month < 1 || month > 12) {
    DorvikDebug::PrintLevel(kDebugError, "SI_SetTimeDate(%04d-%02d-%02d %02d:%02d:%02d) - month out of range\n", year,
                            month, day, hour, minute, second);
    return;
  }
  int64_t seconds;
  if (year > 1969) {
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = 0;
    time_t t;
    if (!UtcMakeTime(&tm, &t) || t == static_cast<time_t>(-1)) {
      DorvikDebug::PrintLevel(kDebugError, "SI_SetTimeDate(%04d-%02d-%02d %02d:%02d:%02d) - cannot convert\n", year,
                              month, day, hour, minute, second);
      return;
    }
    seconds = t;
  } else {
    seconds = SecondsBefore1970(year, month, day, hour, minute, second);
  }
  SI_SetTime(seconds);
}

bool IsSafeZoneName(const char* zone) {
  if (!zone || !*zone || strlen(zone) > kMaxZoneName) return false;
  // The name is the script's argument, never one of its options.
  if (*zone == '-') return false;
  // Segments of allowed characters between single slashes; no dot is
  // allowed at all, so neither is "..".
  bool segment_empty = true;
  for (const char* p = zone; *p; ++p) {
    if (*p == '/') {
      if (segment_empty) return false;
      segment_empty = true;
    } else if (IsZoneCharacter(*p)) {
      segment_empty = false;
    } else {
      return false;
    }
  }
  return !segment_empty && strstr(zone, "..") == nullptr;
}

int SI_RunTimeZoneCommand(const char* zone) {
  if (!IsSafeZoneName(zone)) {
    DorvikDebug::PrintLevel(kDebugError, "SI_RunTimeZoneCommand(%s) - not a zone name, nothing run\n",
                            zone ? zone : "(null)");
    return 0;
  }
  const char* argv[] = {"time_zone.sh", zone, nullptr};
  RunDeviceTool(argv);
  invalidateTimeZoneOffset();
  return 1;
}

void assureTimeZoneOffset() {
  const time_t now = WallClock();
  if (g_zone_valid && (now - g_last_check > kClockJump || g_last_check - now > kClockJump)) g_zone_valid = false;
  g_last_check = now;
  if (g_zone_valid) return;
  tzset();
  struct tm local;
  if (!localtime_r(&now, &local)) return;  // stays stale; the next look tries again
  const int64_t offset = static_cast<int64_t>(local.tm_gmtoff) * 1000;
  g_zone_offset = offset;
  if (offset != g_previous_offset) {
    DorvikDebug::Print("si_object:assureTimeZoneOffset(): changed offset from %lld to %lld, zone=%s offset=%ld dst=%d\n",
                       static_cast<long long>(g_previous_offset), static_cast<long long>(offset),
                       local.tm_zone ? local.tm_zone : "", static_cast<long>(local.tm_gmtoff), local.tm_isdst);
    g_previous_offset = offset;
    ClientObject::ResetHeartBeat();
  }
  g_zone_valid = true;
}

void invalidateTimeZoneOffset() { g_zone_valid = false; }
int64_t TimeZoneOffset() { return g_zone_offset; }
bool TimeZoneOffsetValid() { return g_zone_valid; }

time_t WallClock() { return g_wall_clock ? g_wall_clock() : MachineWallClock().tv_sec; }

void SetWallClockForTest(WallClockFunction clock) { g_wall_clock = clock; }

void ResetTimeZoneStateForTest() {
  g_zone_valid = false;
  g_zone_offset = 0;
  g_previous_offset = 0;
  g_last_check = 0;
  g_wall_clock = nullptr;
}
