// The Date class's questions to the host: the current time, conversions
// between UTC and local time, and locale formatting. A conversion that fails
// gives 0 (the epoch); only NaN passes through unchanged, and infinities
// never reach the host.
#include "player/host/date_glue.h"

#include "player/host/host_call.h"
#include "player/host/platform_player.h"

namespace {

constexpr uint32_t kBit47 = 1u << 15;  // bit 47 of the count, in its upper word
constexpr uint32_t kNegativeRangeStart = 0xFFFF0000u;

using HostConversion = int32_t (*)(CorePlayer*, const int64_t*, int64_t*);

FixedNumber Convert(CorePlayer* player, const FixedNumber& time, HostConversion conversion) {
  if (time.IsNaN()) return time;
  if (time.IsInfinite()) return FixedNumber();
  const int64_t given = HostTimeFromNumber(time);
  int64_t converted = 0;
  if (conversion(player, &given, &converted) != 1) return FixedNumber();
  const FixedNumber result = TimeFromHost(converted);
  return result.IsInfinite() ? FixedNumber() : result;
}

}  // namespace

FixedNumber TimeFromHost(int64_t count) {
  const uint32_t upper = static_cast<uint32_t>(static_cast<uint64_t>(count) >> 32);
  FixedNumber result(count);
  if ((upper & kBit47) && upper < kNegativeRangeStart) result.SetInfinity(0);
  return result;
}

int64_t HostTimeFromNumber(const FixedNumber& time) {
  const uint64_t magnitude = static_cast<uint64_t>(time.h[5]) << 32 |
                             static_cast<uint64_t>(time.h[4]) << 16 | time.h[3];
  // Sign-extend the 48-bit integer part.
  return static_cast<int64_t>(magnitude << 16) >> 16;
}

FixedNumber PlatformPlayer::GetCurrentTime() {
  int64_t now = 0;
  if (CallSI_GetCurrentTime(this, &now) != 1) return FixedNumber();
  return TimeFromHost(now);
}

FixedNumber PlatformPlayer::GetCurrentLocalTime() {
  int64_t now = 0;
  int64_t local = 0;
  if (CallSI_GetCurrentTime(this, &now) != 1) return FixedNumber();
  if (CallSI_ConvertUTCToLocalTime(this, &now, &local) != 1) return FixedNumber();
  return TimeFromHost(local);
}

FixedNumber PlatformPlayer::UTCToLocalTime(const FixedNumber& time) {
  return Convert(this, time, CallSI_ConvertUTCToLocalTime);
}

FixedNumber PlatformPlayer::LocalToUTCTime(const FixedNumber& time) {
  return Convert(this, time, CallSI_ConvertLocalToUTCTime);
}

bool PlatformPlayer::FormatDateTime(const FixedNumber& time, uint32_t style,
                                    HostTextSetter* setter, bool date) {
  const int64_t count = HostTimeFromNumber(time);
  const int16_t result = date ? CallSI_FormatDate(this, &count, style, setter)
                              : CallSI_FormatTime(this, &count, style, setter);
  return result == 1;
}
