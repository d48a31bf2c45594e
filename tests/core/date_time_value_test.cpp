// The calendar arithmetic of time values against a table of dates worked
// out independently (days since 1970 through the civil-calendar formula):
// leap and common years, the century rules, dates before 1970 and before
// year 1, and the ends of what a script number holds (2^47 ms either side
// of 1970; times beyond, such as +-8.64e15 ms, are infinite numbers, which
// the Date class keeps as NaN: see the engine tests).
#include <gtest/gtest.h>

#include <cstdint>

#include "player/core/natives/date_time_value.h"

namespace {

using namespace date_time;

FixedNumber Ms(int64_t n) { return FixedNumber(n); }

FixedNumber NaNumber() {
  FixedNumber n;
  n.SetNaN();
  return n;
}

struct DateCase {
  const char* name;
  int64_t t;
  int32_t year, month, date, weekday, hour, minute, second, ms;
};

TEST(DateTimeValue, SplitsTimesIntoCalendarFields) {
  const DateCase cases[] = {
      {"epoch", 0, 1970, 0, 1, 4, 0, 0, 0, 0},
      {"one ms before the epoch", -1, 1969, 11, 31, 3, 23, 59, 59, 999},
      {"leap day of a 400-year", 951782400000, 2000, 1, 29, 2, 0, 0, 0, 0},
      {"leap day 2024", 1709164800000, 2024, 1, 29, 4, 0, 0, 0, 0},
      {"last ms of the leap day", 1709251199999, 2024, 1, 29, 4, 23, 59, 59, 999},
      {"2100 is no leap year", 4107542400000, 2100, 2, 1, 1, 0, 0, 0, 0},
      {"a year before 1970", -31536000000, 1969, 0, 1, 3, 0, 0, 0, 0},
      {"1 January of year 0", -62167219200000, 0, 0, 1, 6, 0, 0, 0, 0},
      {"a ms earlier is year -1", -62167219200001, -1, 11, 31, 5, 23, 59, 59, 999},
      {"1 January of year -1", -62198755200000, -1, 0, 1, 5, 0, 0, 0, 0},
      {"largest integer time", 140737488355327, 6429, 9, 17, 3, 2, 45, 55, 327},
      {"smallest integer time", -140737488355327, -2490, 2, 17, 4, 21, 14, 4, 673},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FixedNumber t = Ms(c.t);
    EXPECT_EQ(c.year, YearFromTime(t));
    EXPECT_EQ(c.month, MonthFromTime(t));
    EXPECT_EQ(c.date, DateFromTime(t));
    EXPECT_EQ(c.weekday, WeekDay(t));
    EXPECT_EQ(c.hour, HourFromTime(t));
    EXPECT_EQ(c.minute, MinFromTime(t));
    EXPECT_EQ(c.second, SecFromTime(t));
    EXPECT_EQ(c.ms, MsFromTime(t));
    // And back: the fields make the same time, except at the very bottom,
    // where the day's start alone lies below what a number holds.
    if (c.t == -140737488355327) continue;
    const FixedNumber day = MakeDay(Ms(c.year), Ms(c.month), Ms(c.date));
    const FixedNumber back =
        MakeDate(day, MakeTime(Ms(c.hour), Ms(c.minute), Ms(c.second), Ms(c.ms)));
    EXPECT_EQ(c.t, IntegerPart(back));
  }
}

TEST(DateTimeValue, LeapYearsAndMonthLengths) {
  struct Case {
    int32_t year;
    bool leap;
  };
  for (const Case& c : {Case{2024, true}, Case{2023, false}, Case{2000, true}, Case{1900, false},
                        Case{0, true}, Case{-1, false}, Case{-4, true}, Case{-100, false},
                        Case{-400, true}}) {
    SCOPED_TRACE(c.year);
    EXPECT_EQ(c.leap, IsLeapYear(c.year));
  }
  EXPECT_EQ(29, DaysInMonth(1, 1));
  EXPECT_EQ(28, DaysInMonth(0, 1));
  EXPECT_EQ(31, DaysInMonth(0, 11));
  EXPECT_EQ(0, DaysInMonth(2, 0));
  EXPECT_EQ(0, DaysInMonth(0, 12));
  EXPECT_EQ(0, DaysInMonth(0, -1));
}

TEST(DateTimeValue, MakeDayCarriesMonthsIntoYears) {
  struct Case {
    const char* name;
    int64_t year, month, date, want_day;
  };
  const Case cases[] = {
      {"30 February 2024 is 1 March", 2024, 1, 30, 19783},
      {"month 13 is February next year", 2024, 13, 1, 20120},
      {"month -1 is December before", 2024, -1, 1, 19692},
      {"1999", 1999, 0, 1, 10592},
      {"1850", 1850, 0, 1, -43829},
      {"date 0 is the day before", 2024, 2, 0, 19782},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want_day, IntegerPart(MakeDay(Ms(c.year), Ms(c.month), Ms(c.date))));
  }
  EXPECT_TRUE(MakeDay(Ms(2024), NaNumber(), Ms(1)).IsNaN());
  EXPECT_TRUE(MakeDay(Ms(2024), Ms(0), NaNumber()).IsNaN());
  FixedNumber infinite;
  infinite.SetInfinity(0);
  EXPECT_TRUE(MakeDay(Ms(2024), infinite, Ms(1)).IsNaN());
  // A NaN year counts as year 0 (a date in it, not NaN).
  EXPECT_EQ(DayFromYear(0), IntegerPart(MakeDay(NaNumber(), Ms(0), Ms(1))));
}

TEST(DateTimeValue, MakeTimeWrapsAtThirtyTwoBits) {
  EXPECT_EQ(3723004, IntegerPart(MakeTime(Ms(1), Ms(2), Ms(3), Ms(4))));
  // 1193 hours is 4,294,800,000 ms: past 2^31, so it wraps below zero.
  EXPECT_EQ(4294800000LL - 4294967296LL, IntegerPart(MakeTime(Ms(1193), Ms(0), Ms(0), Ms(0))));
  // Only the integer parts count; NaN counts as 0.
  EXPECT_EQ(61000, IntegerPart(MakeTime(NaNumber(), Ms(1), FixedNumber(1, 0xC0000000u), Ms(0))));
  EXPECT_EQ(-1, IntegerPart(MakeTime(Ms(0), Ms(0), Ms(0), Ms(-1))));
}

TEST(DateTimeValue, HourCountsHalfAMillisecondEarly) {
  // 3,599,999.5 ms is still hour 0, minute 59 by its floor, but the hour
  // adds half a millisecond first.
  const FixedNumber t(3599999, 0x80000000u);
  EXPECT_EQ(1, HourFromTime(t));
  EXPECT_EQ(59, MinFromTime(t));
  EXPECT_EQ(999, MsFromTime(t));
  const FixedNumber earlier(3599998, 0x80000000u);
  EXPECT_EQ(0, HourFromTime(earlier));
}

TEST(DateTimeValue, TimeWithinDayIsNeverNegative) {
  EXPECT_EQ(86399999, IntegerPart(TimeWithinDay(Ms(-1))));
  EXPECT_EQ(0, IntegerPart(TimeWithinDay(Ms(-86400000))));
  EXPECT_EQ(5, IntegerPart(TimeWithinDay(Ms(86400005))));
  EXPECT_EQ(-1, IntegerPart(Day(Ms(-1))));
}

TEST(DateTimeValue, SplitsForTheHostQuery) {
  CalendarDate date;
  TimeOfDay time;
  EXPECT_EQ(1, SplitCalendarDate(Ms(0), &date));
  EXPECT_EQ(1, SplitTimeOfDay(Ms(0), &time));
  EXPECT_EQ(1, date.date);
  EXPECT_EQ(0, date.month);
  EXPECT_EQ(1970, date.year);
  EXPECT_EQ(4, date.weekday);
  EXPECT_EQ(0, time.hour + time.minute + time.second + time.millisecond);
  SplitCalendarDate(Ms(1709251199999), &date);
  SplitTimeOfDay(Ms(1709251199999), &time);
  EXPECT_EQ((CalendarDate{29, 1, 2024, 4}).year, date.year);
  EXPECT_EQ(29, date.date);
  EXPECT_EQ(23, time.hour);
  EXPECT_EQ(999, time.millisecond);
}

}  // namespace
