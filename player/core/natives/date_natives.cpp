// The Date table (103). A Date object is of kind 8; its native data points
// to its time value, a number block of the script allocator that the
// object's finalizer gives back. Times are kept in UTC; every step to or
// from local time is the host's conversion, so the engine knows no zone.
//
// Indices 128 and up are the UTC forms of index - 128 and skip the local
// conversions; 256 is the constructor, 257 Date.UTC, 320 to 322 the
// device's time zone and clock (the last two only for the master
// instance's player).
#include <cstdio>
#include <cstring>

#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/core/natives/date_time_value.h"
#include "player/core/native_args.h"
#include "player/runtime/port_services.h"
#include "player/script/as_object.h"
#include "player/script/engine_context.h"
#include "player/script/number_cell.h"

using namespace date_time;

namespace {

enum DateMethod : int32_t {
  kGetFullYear = 0,
  kGetYear = 1,
  kGetMonth = 2,
  kGetDate = 3,
  kGetDay = 4,
  kGetHours = 5,
  kGetMinutes = 6,
  kGetSeconds = 7,
  kGetMilliseconds = 8,
  kSetFullYear = 9,
  kSetMonth = 10,
  kSetDate = 11,
  kSetHours = 12,
  kSetMinutes = 13,
  kSetSeconds = 14,
  kSetMilliseconds = 15,
  kGetTime = 16,
  kSetTime = 17,
  kGetTimezoneOffset = 18,
  kToString = 19,
  kSetYear = 20,
  kGetLocaleLongDate = 21,
  kGetLocaleShortDate = 22,
  kGetLocaleTime = 23,
  kUTCForms = 128,
  kConstructor = 256,
  kUTC = 257,
  kReadTimeZone = 320,
  kSetTimeZone = 321,
  kSetSystemClock = 322,
};

constexpr int kSlots = 7;
constexpr uint32_t kLongDateStyle = 0x400;
// "Thu Jan 1 01:00:00 GMT+0100 1970" and longer years: well below this.
constexpr size_t kDateTextSize = 64;
constexpr size_t kMaxZoneName = 255;

const char kDayNames[] = "SunMonTueWedThuFriSat";
const char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

// The call's arguments as numbers: up to seven, stopping at the first
// undefined one; the slots past them keep their defaults.
struct DateArgs {
  FixedNumber slot[kSlots];
  int n = 0;

  explicit DateArgs(const NativeArgs& args) {
    static const int kDefaults[kSlots] = {0, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < kSlots; ++i) slot[i] = FixedNumber(int64_t{kDefaults[i]});
    while (n < kSlots && n < args.argc() && !args.IsUndefined(n)) {
      slot[n] = args.player->ValueToNumber(args.Arg(n));
      ++n;
    }
  }
  bool Given(int i) const { return i < n; }
  // The argument, or the value taken from the date when absent.
  FixedNumber Or(int i, int32_t from_date) const {
    return Given(i) ? slot[i] : FixedNumber(int64_t{from_date});
  }
};

FixedNumber NaN() {
  FixedNumber n;
  n.SetNaN();
  return n;
}

FixedNumber FromInt(int64_t n) { return FixedNumber(n); }

// Years 0..99 (and any below 100) are taken as 19xx.
FixedNumber MakeDateFromArgs(const DateArgs& a) {
  FixedNumber year = a.slot[0];
  if (!year.IsNaN() && year.LessThanInt(100)) year.AddInt(1900);
  const FixedNumber day = MakeDay(year, a.slot[1], a.slot[2]);
  const FixedNumber time =
      a.n < 4 ? FixedNumber() : MakeTime(a.slot[3], a.slot[4], a.slot[5], a.slot[6]);
  return MakeDate(day, time);
}

FixedNumber* TimeCell(const AsObject* object) {
  return NumberCellOf(object, AsObject::kKindDate);
}

void SetText(AsNativeCall* call, const char* text) {
  CorePlayer* player = call->player;
  int code_page = player->PlatformCodePage();
  if (code_page == 0) code_page = 1;
  call->result.SetCString(player->ScriptAllocator(), text ? text : "",
                          player->GetActiveSwfVersion(), code_page);
}

// The number a date setter stores: no fraction, and NaN for anything not
// finite.
FixedNumber Stored(const FixedNumber& t) {
  if (t.IsNaN() || t.IsInfinite()) return NaN();
  FixedNumber whole = t;
  const bool negative = whole.IsNegative();
  if (negative) whole.Negate();
  FixedNumber::Floor(whole, whole);
  if (negative) whole.Negate();
  return whole;
}

// The SWF version whose rules setMonth follows: the calling timeline's
// root movie when there is a calling timeline (none: no clamping), else
// the running code's.
int SetMonthVersion(AsNativeCall* call) {
  if (call->caller) return call->player->TimelineRootSwfVersion(call->caller);
  return call->player->GetActiveSwfVersion();
}

FixedNumber SetMonth(AsNativeCall* call, const DateArgs& a, const FixedNumber& t) {
  const FixedNumber month = a.slot[0].IsNaN() ? FixedNumber() : a.slot[0];
  FixedNumber date;
  if (a.Given(1)) {
    date = a.slot[1];
  } else {
    int32_t day = DateFromTime(t);
    const int64_t m = IntegerPart(month);
    // Clamped to the target month from SWF 7 on: 31 January + 1 month is
    // the end of February, not early March.
    if (m >= 0 && m <= 11 && day >= 1 && day <= 31 && SetMonthVersion(call) >= 7) {
      const int32_t last = DaysInMonth(IsLeapYear(YearFromTime(t)) ? 1 : 0, static_cast<int32_t>(m));
      if (day > last) day = last;
    }
    date = FromInt(day);
  }
  return MakeDate(MakeDay(FromInt(YearFromTime(t)), month, date), TimeWithinDay(t));
}

// The new time of a setter (or t itself for an index that sets nothing).
FixedNumber SetterTime(AsNativeCall* call, int32_t index, const DateArgs& a, const FixedNumber& t) {
  switch (index) {
    case kSetYear:
    case kSetFullYear: {
      FixedNumber year = a.Or(0, YearFromTime(t));
      if (index == kSetYear && a.Given(0) && !year.IsNaN()) {
        const int64_t whole = IntegerPart(year);
        if (whole >= 0 && whole <= 99) year.AddInt(1900);
      }
      return MakeDate(MakeDay(year, a.Or(1, MonthFromTime(t)), a.Or(2, DateFromTime(t))),
                      TimeWithinDay(t));
    }
    case kSetMonth: return SetMonth(call, a, t);
    case kSetDate:
      return MakeDate(MakeDay(FromInt(YearFromTime(t)), FromInt(MonthFromTime(t)),
                              a.Or(0, DateFromTime(t))),
                      TimeWithinDay(t));
    case kSetHours:
      return MakeDate(Day(t), MakeTime(a.Or(0, HourFromTime(t)), a.Or(1, MinFromTime(t)),
                                       a.Or(2, SecFromTime(t)), a.Or(3, MsFromTime(t))));
    case kSetMinutes:
      return MakeDate(Day(t), MakeTime(FromInt(HourFromTime(t)), a.Or(0, MinFromTime(t)),
                                       a.Or(1, SecFromTime(t)), a.Or(2, MsFromTime(t))));
    case kSetSeconds:
      return MakeDate(Day(t), MakeTime(FromInt(HourFromTime(t)), FromInt(MinFromTime(t)),
                                       a.Or(0, SecFromTime(t)), a.Or(1, MsFromTime(t))));
    case kSetMilliseconds:
      return MakeDate(Day(t), MakeTime(FromInt(HourFromTime(t)), FromInt(MinFromTime(t)),
                                       FromInt(SecFromTime(t)), a.Or(0, MsFromTime(t))));
    default: return t;
  }
}

int32_t Field(int32_t index, const FixedNumber& t) {
  switch (index) {
    case kGetFullYear: return YearFromTime(t);
    case kGetYear: return YearFromTime(t) - 1900;
    case kGetMonth: return MonthFromTime(t);
    case kGetDate: return DateFromTime(t);
    case kGetDay: return WeekDay(t);
    case kGetHours: return HourFromTime(t);
    case kGetMinutes: return MinFromTime(t);
    case kGetSeconds: return SecFromTime(t);
    default: return MsFromTime(t);
  }
}

// The device's zone name from /etc/timezone, without its final newline.
void ReadTimeZone(AsNativeCall* call) {
  size_t length = 0;
  char* text = PortReadFileData("/etc/timezone", &length);
  if (text && length > 0 && text[length - 1] == '\n') text[--length] = 0;
  PortPrint("timezone: got /etc/timezone = %s\n", text ? text : "");
  SetText(call, text ? text : "");
  PortFreeFileData(text);
}

// The port knows a player by its host handle (null without a host).
ZQ_Object* DateHookHandle(CorePlayer* player) {
  EngineContext* context = player ? player->GetEngineContext() : nullptr;
  return context ? context->host_handle() : nullptr;
}

void SetTimeZone(AsNativeCall* call, const NativeArgs& args, int n) {
  ZQ_Object* handle = DateHookHandle(call->player);
  if (!PortCheckMasterPrivilege(handle, "SetTimezone() not allowed (%d)\n", n)) return;
  PortPrint("DateProc: got timezone set\n");
  if (n != 1) return;
  ScopedText zone(call->player, call->player->ValueToString(args.Arg(0)));
  // The port checks the name before it runs anything; an over-long one is
  // not even handed over.
  if (!zone.get() || strlen(zone.get()) > kMaxZoneName) {
    PortPrint("DateProc: time zone name refused\n");
    return;
  }
  PortSetTimeZone(zone.get());
}

void SetSystemClock(AsNativeCall* call, int n, const FixedNumber& t) {
  ZQ_Object* handle = DateHookHandle(call->player);
  if (!PortCheckMasterPrivilege(handle, "SetSystemTime() not allowed (%d)\n", n)) return;
  if (t.IsNaN() || t.IsInfinite()) {
    PortPrint("DateProc: SetSystemTime() of an invalid date ignored\n");
    return;
  }
  PortSetSystemClock(YearFromTime(t), MonthFromTime(t) + 1, DateFromTime(t), HourFromTime(t),
                     MinFromTime(t), SecFromTime(t));
}

// Formats two digits (0..99) into out.
void TwoDigits(char* out, int32_t v) {
  out[0] = static_cast<char>('0' + (v / 10) % 10);
  out[1] = static_cast<char>('0' + v % 10);
}

}  // namespace

void DateToString(CorePlayer* player, const FixedNumber& time, char* out, size_t size) {
  if (!out || size == 0) return;
  if (time.IsNaN()) {
    snprintf(out, size, "Invalid Date");
    return;
  }
  const FixedNumber local = player->host().UTCToLocalTime(time);
  const int32_t month = MonthFromTime(local);
  const int32_t weekday = WeekDay(local);
  if (month < 0 || month > 11 || weekday < 0 || weekday > 6) {
    snprintf(out, size, "Invalid Date");
    return;
  }
  FixedNumber offset = local;
  offset.Sub(time);
  offset.Div(FixedNumber(kMsPerMinute));
  int64_t minutes = IntegerPart(offset);
  char sign = '+';
  if (minutes < 0) {
    sign = '-';
    minutes = -minutes;
  }
  char hms[9] = "00:00:00";
  TwoDigits(hms, HourFromTime(local));
  TwoDigits(hms + 3, MinFromTime(local));
  TwoDigits(hms + 6, SecFromTime(local));
  char zone[5];
  TwoDigits(zone, static_cast<int32_t>((minutes / 60) % 100));
  TwoDigits(zone + 2, static_cast<int32_t>(minutes % 60));
  zone[4] = 0;
  snprintf(out, size, "%.3s %.3s %d %s GMT%c%s %d", kDayNames + 3 * weekday,
           kMonthNames + 3 * month, DateFromTime(local), hms, sign, zone, YearFromTime(local));
}

int16_t CorePlayer::GetTimezoneOffset() {
  const FixedNumber now = host().CurrentTime();
  FixedNumber offset = now;
  offset.Sub(host().UTCToLocalTime(now));
  offset.Div(FixedNumber(kMsPerMinute));
  return static_cast<int16_t>(IntegerPart(offset));
}

bool CorePlayer::ReadCurrentLocalTime(FixedNumber* out) {
  *out = host().CurrentLocalTime();
  return !out->IsZero();
}

void DateProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  CorePlayer* player = call->player;
  NativeArgs args(call);
  int32_t index = call->index;
  if (index == kConstructor && !call->constructing) {
    char text[kDateTextSize];
    DateToString(player, player->host().CurrentTime(), text, sizeof text);
    SetText(call, text);
    return;
  }
  DateArgs a(args);
  switch (index) {
    case kUTC:
      if (a.n >= 2) call->result.SetNumber(args.cells, MakeDateFromArgs(a));
      return;
    case kReadTimeZone:
      if (a.n == 0) ReadTimeZone(call);
      return;
    case kSetTimeZone: SetTimeZone(call, args, a.n); return;
    default: break;
  }
  AsObject* self = player->ObjectOfValue(&call->self);
  if (index == kConstructor) {
    FixedNumber t;
    if (a.n == 0) {
      t = player->host().CurrentTime();
    } else if (a.n == 1) {
      t = a.slot[0];
    } else {
      t = MakeDateFromArgs(a);
    }
    // A time beyond what a number holds is no date; handed to the host it
    // would come back as 1970.
    if (t.IsInfinite()) t = NaN();
    if (a.n >= 2) t = player->host().LocalToUTCTime(t);
    // A failed cell leaves the object without a time: later calls on it
    // do nothing.
    SetNumberCell(self, AsObject::kKindDate, t);
    return;
  }
  FixedNumber* cell = TimeCell(self);
  if (!cell) return;
  for (int i = a.n; i < kSlots; ++i) a.slot[i] = NaN();
  FixedNumber t = *cell;
  bool utc = false;
  FixedNumber stored;
  switch (index) {
    case kGetTime: call->result.SetNumber(args.cells, t); return;
    case kSetTime:
      stored = a.slot[0];
      utc = true;  // no local conversion
      break;
    case kGetTimezoneOffset: {
      FixedNumber offset = t;
      offset.Sub(player->host().UTCToLocalTime(t));
      offset.Div(FixedNumber(kMsPerMinute));
      call->result.SetNumber(args.cells, offset);
      return;
    }
    default: {
      if (index >= kUTCForms) {
        index -= kUTCForms;
        utc = true;
      }
      if (index >= kGetFullYear && index <= kGetMilliseconds && t.IsNaN()) {
        PortPrint("DateProc(%d) NaN error\n", static_cast<int>(index));
        call->result.SetNumber(args.cells, NaN());
        return;
      }
      if (!utc) t = player->host().UTCToLocalTime(t);
      if (index >= kGetFullYear && index <= kGetMilliseconds) {
        call->result.SetInt(args.cells, Field(index, t));
        return;
      }
      if (index == kToString) {
        char text[kDateTextSize];
        DateToString(player, *cell, text, sizeof text);
        SetText(call, text);
        return;
      }
      if (index >= kGetLocaleLongDate && index <= kGetLocaleTime) {
        const uint32_t style = index == kGetLocaleLongDate ? kLongDateStyle : 0;
        ScopedText text(player, player->host().FormatDateTime(t, style, index != kGetLocaleTime));
        if (text.get()) SetText(call, text.get());
        return;
      }
      if (index == kSetSystemClock - kUTCForms) {
        SetSystemClock(call, a.n, t);
        return;
      }
      stored = SetterTime(call, index, a, t);
      break;
    }
  }
  if (stored.IsInfinite()) stored = NaN();  // not handed to the host as 1970
  if (!utc) stored = player->host().LocalToUTCTime(stored);
  *cell = Stored(stored);
  call->result.SetNumber(args.cells, *cell);
}
