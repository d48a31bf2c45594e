// The Date class's questions to the host, asked from the core through the
// platform player behind the handle: the clock, the conversions between UTC
// and local time, and the locale texts. A player without a host (or one
// being destroyed) gets 0 for every time and no text, as a host that does
// not answer.
#include "player/core/core_player.h"
#include "player/host/host_call.h"
#include "player/host/host_text.h"
#include "player/host/platform_player.h"

namespace {

PlatformPlayer* Platform(CorePlayer* player) { return PlayerOf(HandleOf(player)); }

}  // namespace

FixedNumber CorePlayer::HostCurrentTime() {
  PlatformPlayer* platform = Platform(this);
  return platform ? platform->GetCurrentTime() : FixedNumber();
}

FixedNumber CorePlayer::HostCurrentLocalTime() {
  PlatformPlayer* platform = Platform(this);
  return platform ? platform->GetCurrentLocalTime() : FixedNumber();
}

FixedNumber CorePlayer::HostUTCToLocalTime(const FixedNumber& time) {
  PlatformPlayer* platform = Platform(this);
  if (time.IsNaN()) return time;
  return platform ? platform->UTCToLocalTime(time) : FixedNumber();
}

FixedNumber CorePlayer::HostLocalToUTCTime(const FixedNumber& time) {
  PlatformPlayer* platform = Platform(this);
  if (time.IsNaN()) return time;
  return platform ? platform->LocalToUTCTime(time) : FixedNumber();
}

char* CorePlayer::HostFormatDateTime(const FixedNumber& time, uint32_t style, bool date) {
  PlatformPlayer* platform = Platform(this);
  if (!platform) return nullptr;
  HostTextResult result;
  result.Init(this, ScriptAllocator());
  HostTextSetter* setter = result.GetSetter();
  if (!setter || !platform->FormatDateTime(time, style, setter, date)) return nullptr;
  return result.TakeEngineText();
}
