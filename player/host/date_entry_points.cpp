// The host's date-field query: a 48-bit UTC millisecond count split into
// the eight fields of EI_DateTimeFields (day 1..31, month 0..11, year,
// weekday, hour, minute, second, millisecond). It needs no player: the
// handle is ignored.
#include <cstring>

#include "player/core/natives/date_time_value.h"
#include "player/host/entry_points.h"

int32_t EI_GetDateTimeFields(ZQ_Object*, const uint32_t* time, void* fields) {
  if (!time || !fields) return 0;
  // Low word first; only the low 16 bits of the high word count.
  const uint64_t count = static_cast<uint64_t>(time[1] & 0xFFFFu) << 32 | time[0];
  const FixedNumber t(static_cast<int64_t>(count << 16) >> 16);
  CalendarDate date;
  TimeOfDay day_time;
  SplitCalendarDate(t, &date);
  SplitTimeOfDay(t, &day_time);
  const uint16_t out[8] = {date.date,     date.month,      date.year,         date.weekday,
                           day_time.hour, day_time.minute, day_time.second, day_time.millisecond};
  memcpy(fields, out, sizeof out);
  return 1;
}
