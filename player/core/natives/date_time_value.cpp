// The calendar is computed from the day number: years by a bounded binary
// search over DayFromYear (at most a few dozen probes for any finite time),
// months by the table of month starts. Day counts and years stay far inside
// 64 bits for every time a script number holds (|t| < 2^47 ms, about 4,400
// years from 1970), so only the steps that can reach the number's limits
// (multiplying days out into milliseconds) are done in script numbers.
#include "player/core/natives/date_time_value.h"

namespace date_time {

// DaysInMonth and MonthFromTime read the entry after the month they test, so December needs entry
// 12. February of a leap year is 60 - 31 = 29 days.
const uint16_t kMonthStart[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  // C++ division truncates toward zero, so an inexact negative quotient is moved down by one: -1 /
  // 4 gives 0, then -1. DayFromYear needs this for years before 1969.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// a mod b in 0..b-1 (b > 0).
int64_t Wrap(int64_t a, int64_t b) {
  // The remainder takes the sign of a, so a negative one is lifted by b: hour count -1 becomes 23.
  const int64_t r = a % b;
  return r < 0 ? r + b : r;
}

int64_t FloorOfQuotient(const FixedNumber& t, int64_t divisor) {
  FixedNumber q;
  FixedNumber::Quotient(q, t, FixedNumber(divisor));
  return IntegerPart(q);
}

int32_t Low32(int64_t n) { return static_cast<int32_t>(static_cast<uint32_t>(n)); }

int LeapRow(int64_t year) { return IsLeapYear(Low32(year)) ? 1 : 0; }

}  // namespace

int64_t IntegerPart(const FixedNumber& n) {
  const uint64_t bits = static_cast<uint64_t>(n.h[5]) << 32 | static_cast<uint64_t>(n.h[4]) << 16 |
                        n.h[3];
  // Moving bit 47 up to the sign bit and shifting back extends the sign, so 48 one bits come out
  // as -1.
  return static_cast<int64_t>(bits << 16) >> 16;
}

bool IsLeapYear(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int32_t DaysInMonth(int32_t leap, int32_t month) {
  if (leap < 0 || leap > 1 || month < 0 || month > 11) return 0;
  return kMonthStart[leap][month + 1] - kMonthStart[leap][month];
}

FixedNumber Day(const FixedNumber& t) {
  FixedNumber day;
  FixedNumber::Quotient(day, t, FixedNumber(kMsPerDay));
  return day;
}

FixedNumber TimeWithinDay(const FixedNumber& t) {
  FixedNumber within = t;
  within.Mod(FixedNumber(kMsPerDay));
  if (within.IsNegative()) within.Add(FixedNumber(kMsPerDay));
  return within;
}

int64_t DayFromYear(int64_t year) {
  // The offsets make a leap day count only from the following January: 1972 adds nothing to its
  // own start, while 1973 gives 3 * 365 + 1 = 1096. The other two terms drop and restore century
  // years in the same way.
  return 365 * (year - 1970) + FloorDiv(year - 1969, 4) - FloorDiv(year - 1901, 100) +
         FloorDiv(year - 1601, 400);
}

FixedNumber TimeFromYear(int32_t year) {
  FixedNumber time(DayFromYear(year));
  time.Mul(FixedNumber(kMsPerDay));
  return time;
}

int32_t YearFromTime(const FixedNumber& t) {
  const int64_t day = IntegerPart(Day(t));
  // A year has 365 or 366 days: the answer lies between the two bounds.
  int64_t lo, hi;
  if (!t.IsNegative()) {
    lo = FloorDiv(day, 366) + 1970;
    hi = CeilDiv(day, 365) + 1970;
  } else {
    // Before 1970 the divisors trade places, because dividing a negative day by 365 reaches
    // further back than by 366. Day -1 gives the bounds 1969 and 1970.
    lo = FloorDiv(day, 365) + 1970;
    hi = CeilDiv(day, 366) + 1970;
  }
  while (lo < hi) {
    const int64_t mid = (lo + hi) / 2;
    if (FixedNumber::GreaterThan(TimeFromYear(Low32(mid)), t)) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
      // The year mid has started by t and the next has not, so mid holds t. Without this test lo
      // could step past the answer. For day 364, 1970 has started and 1971 has not.
      if (FixedNumber::GreaterThan(TimeFromYear(Low32(lo)), t)) return Low32(mid);
    }
  }
  return Low32(lo);
}

int32_t DayWithinYear(const FixedNumber& t) {
  return Low32(IntegerPart(Day(t)) - DayFromYear(YearFromTime(t)));
}

int32_t MonthFromTime(const FixedNumber& t) {
  const int32_t day = DayWithinYear(t);
  const uint16_t* start = kMonthStart[LeapRow(YearFromTime(t))];
  for (int32_t m = 0; m < 12; ++m) {
    // The first month whose successor starts after the day wins. Day 59 is 1 March in a common
    // year (59 < 90) but 29 February in a leap year (59 < 60).
    if (day < start[m + 1]) return m;
  }
  return 11;
}

int32_t DateFromTime(const FixedNumber& t) {
  const int32_t day = DayWithinYear(t);
  const int32_t month = MonthFromTime(t);
  return day - kMonthStart[LeapRow(YearFromTime(t))][month] + 1;
}

// Day 0 was a Thursday, hence the 4. Day -5 gives -1, which wraps to 6, Saturday.
int32_t WeekDay(const FixedNumber& t) { return Low32(Wrap(IntegerPart(Day(t)) + 4, 7)); }

int32_t HourFromTime(const FixedNumber& t) {
  FixedNumber shifted = t;
  // 3,599,999.5 ms becomes 3,600,000 and counts as hour 1; 3,599,999 ms stays in hour 0.
  shifted.Add(FixedNumber(0, 0x80000000u));
  return Low32(Wrap(FloorOfQuotient(shifted, kMsPerHour), 24));
}

int32_t MinFromTime(const FixedNumber& t) {
  return Low32(Wrap(FloorOfQuotient(t, kMsPerMinute), 60));
}

int32_t SecFromTime(const FixedNumber& t) {
  return Low32(Wrap(FloorOfQuotient(t, kMsPerSecond), 60));
}

int32_t MsFromTime(const FixedNumber& t) {
  FixedNumber ms = t;
  ms.Mod(FixedNumber(kMsPerSecond));
  if (ms.IsNegative()) ms.Add(FixedNumber(kMsPerSecond));
  return Low32(IntegerPart(ms));
}

FixedNumber MakeTime(const FixedNumber& h, const FixedNumber& m, const FixedNumber& s,
                     const FixedNumber& ms) {
  // Unsigned, so the wrap is defined.
  auto low = [](const FixedNumber& n) -> uint32_t {
    return n.IsNaN() ? 0u : static_cast<uint32_t>(IntegerPart(n));
  };
  // Parts are not limited to their usual ranges: hour 25 alone gives 90,000,000 ms, and MakeDate
  // carries the excess into the next day.
  const uint32_t sum = low(h) * 3600000u + low(m) * 60000u + low(s) * 1000u + low(ms);
  return FixedNumber(static_cast<int64_t>(static_cast<int32_t>(sum)));
}

FixedNumber MakeDay(const FixedNumber& year, const FixedNumber& month, const FixedNumber& date) {
  FixedNumber nan;
  nan.SetNaN();
  if (month.IsNaN() || month.IsInfinite()) return nan;
  FixedNumber year_month;
  FixedNumber::Quotient(year_month, month, FixedNumber(int64_t{12}));
  // Whole twelves of months move into the year: month 14 of 2023 is March 2024, and month -1 of
  // 2024 is December 2023.
  year_month.Add(year);
  FixedNumber within = month;
  within.Mod(FixedNumber(int64_t{12}));
  if (within.IsNegative()) within.Add(FixedNumber(int64_t{12}));
  FixedNumber::Floor(within, within);
  const int64_t mn = IntegerPart(within);
  if (within.IsNaN() || mn < 0 || mn >= 12) return nan;
  const int32_t y = year_month.IsNaN() ? 0 : Low32(IntegerPart(year_month));
  FixedNumber day(DayFromYear(y) + kMonthStart[LeapRow(y)][mn]);
  // The date is added without a range check, so date 0 is the last day of the previous month and
  // 32 January is 1 February.
  day.Add(date);
  day.SubInt(1);
  return day;
}

FixedNumber MakeDate(const FixedNumber& day, const FixedNumber& time) {
  FixedNumber date = day;
  date.Mul(FixedNumber(kMsPerDay));
  date.Add(time);
  return date;
}

}  // namespace date_time

int SplitCalendarDate(const FixedNumber& time, CalendarDate* out) {
  out->date = static_cast<uint16_t>(date_time::DateFromTime(time));
  out->month = static_cast<uint16_t>(date_time::MonthFromTime(time));
  // The cast keeps the low 16 bits of the year.
  out->year = static_cast<uint16_t>(date_time::YearFromTime(time));
  out->weekday = static_cast<uint16_t>(date_time::WeekDay(time));
  return 1;
}

int SplitTimeOfDay(const FixedNumber& time, TimeOfDay* out) {
  out->hour = static_cast<uint16_t>(date_time::HourFromTime(time));
  out->minute = static_cast<uint16_t>(date_time::MinFromTime(time));
  out->second = static_cast<uint16_t>(date_time::SecFromTime(time));
  out->millisecond = static_cast<uint16_t>(date_time::MsFromTime(time));
  return 1;
}
