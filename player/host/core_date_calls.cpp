// The Date class's questions to the host (CoreHostCalls), answered by the
// platform player behind the handle: the clock, the conversions between UTC
// and local time, and the locale texts. A player without a host (or one
// being destroyed) gets 0 for every time and no text, as a host that does
// not answer.
#include "player/core/core_player.h"
#include "player/host/core_host_calls.h"
#include "player/host/host_call.h"
#include "player/host/host_text.h"
#include "player/host/platform_player.h"

namespace {

PlatformPlayer* Platform(CorePlayer* player) { return PlayerOf(HandleOf(player)); }

}  // namespace

FixedNumber CoreHostCalls::CurrentTime(CorePlayer* player) {
  PlatformPlayer* platform = Platform(player);
  return platform ? platform->GetCurrentTime() : FixedNumber();
}

FixedNumber CoreHostCalls::CurrentLocalTime(CorePlayer* player) {
  PlatformPlayer* platform = Platform(player);
  return platform ? platform->GetCurrentLocalTime() : FixedNumber();
}

FixedNumber CoreHostCalls::UTCToLocalTime(CorePlayer* player, const FixedNumber& time) {
  PlatformPlayer* platform = Platform(player);
  if (time.IsNaN()) return time;
  return platform ? platform->UTCToLocalTime(time) : FixedNumber();
}

FixedNumber CoreHostCalls::LocalToUTCTime(CorePlayer* player, const FixedNumber& time) {
  PlatformPlayer* platform = Platform(player);
  if (time.IsNaN()) return time;
  return platform ? platform->LocalToUTCTime(time) : FixedNumber();
}

char* CoreHostCalls::FormatDateTime(CorePlayer* player, const FixedNumber& time, uint32_t style,
                                    bool date) {
  PlatformPlayer* platform = Platform(player);
  if (!platform) return nullptr;
  HostTextResult result;
  result.Init(player, player->ScriptAllocator());
  HostTextSetter* setter = result.GetSetter();
  if (!setter || !platform->FormatDateTime(time, style, setter, date)) return nullptr;
  return result.TakeEngineText();
}
