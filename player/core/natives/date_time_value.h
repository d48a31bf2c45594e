// Calendar arithmetic on time values: milliseconds since 1970-01-01 00:00
// UTC held in script numbers (NaN is an invalid date). The day, year and
// month rules are the proleptic Gregorian calendar with no year 0 skipped
// (year 0 is 1 BC); all of it is plain integer and fixed-point work, so a
// result depends on nothing but its operands. Local time is never made
// here: the Date class asks the host for it.
//
// Functions marked "int" answer the low 32 bits of an integer part. None of
// them looks at NaN: callers test for it first.
#ifndef PLAYER_CORE_DATE_TIME_VALUE_H_
#define PLAYER_CORE_DATE_TIME_VALUE_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/fixed_number.h"

class CorePlayer;

namespace date_time {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kMsPerHour = 3600000;
constexpr int64_t kMsPerMinute = 60000;
constexpr int64_t kMsPerSecond = 1000;

// Cumulative days before each month, common years in row 0 and leap years
// in row 1; entry 12 is the length of the year.
extern const uint16_t kMonthStart[2][13];

bool IsLeapYear(int32_t year);
// Days of a month (0..11) in a common (0) or leap (1) year; 0 for anything
// else.
int32_t DaysInMonth(int32_t leap, int32_t month);
// floor(t / one day).
FixedNumber Day(const FixedNumber& t);
// The time past midnight, 0 <= result < one day.
FixedNumber TimeWithinDay(const FixedNumber& t);
// The day number of 1 January of the year.
int64_t DayFromYear(int64_t year);
FixedNumber TimeFromYear(int32_t year);
// The year holding t ("int").
int32_t YearFromTime(const FixedNumber& t);
int32_t DayWithinYear(const FixedNumber& t);
int32_t MonthFromTime(const FixedNumber& t);  // 0..11
int32_t DateFromTime(const FixedNumber& t);   // 1..31
int32_t WeekDay(const FixedNumber& t);        // 0 Sunday .. 6
// Half a millisecond is added first, so a time a hair below the hour
// already counts as the hour.
int32_t HourFromTime(const FixedNumber& t);
int32_t MinFromTime(const FixedNumber& t);
int32_t SecFromTime(const FixedNumber& t);
int32_t MsFromTime(const FixedNumber& t);
// h, m, s and ms taken as the low 32 bits of their integer parts (0 for
// NaN) and combined in wrapping 32-bit arithmetic.
FixedNumber MakeTime(const FixedNumber& h, const FixedNumber& m, const FixedNumber& s,
                     const FixedNumber& ms);
// The day number of the date; the month may lie outside 0..11 (it moves
// the year); NaN when the month is NaN or infinite.
FixedNumber MakeDay(const FixedNumber& year, const FixedNumber& month, const FixedNumber& date);
FixedNumber MakeDate(const FixedNumber& day, const FixedNumber& time);

// The integer part (floor) of a number, sign-extended from its 48 bits.
int64_t IntegerPart(const FixedNumber& n);

}  // namespace date_time

// The calendar date of a time: day of month 1..31, month 0..11, year,
// weekday 0..6 (0 Sunday).
struct CalendarDate {
  uint16_t date;
  uint16_t month;
  uint16_t year;
  uint16_t weekday;
};
struct TimeOfDay {
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t millisecond;
};

// Both answer 1.
int SplitCalendarDate(const FixedNumber& time, CalendarDate* out);
int SplitTimeOfDay(const FixedNumber& time, TimeOfDay* out);

// The text of a UTC time as the Date class shows it, always in local time
// (the host's conversion): "Thu Jan 1 01:00:00 GMT+0100 1970", or
// "Invalid Date" (date_natives.cpp).
void DateToString(CorePlayer* player, const FixedNumber& time, char* out, size_t size);

#endif  // PLAYER_CORE_DATE_TIME_VALUE_H_
