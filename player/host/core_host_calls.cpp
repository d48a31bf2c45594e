// What the player core tells and asks the host directly: the frame
// interval of the level-0 movie, cancelled URL streams, closed font files,
// the registration for host events, vibration, the transparent areas of a
// render, and the host's frame buffer for screen surfaces. Each goes through
// the player's copied host tables; a player without a host (or a host
// without the function) gets the function's neutral answer.
#include "player/core/core_player.h"
#include "player/host/host_call.h"
#include "player/host/platform_player.h"

void CorePlayer::SetHostFrameInterval(int32_t interval_ms) {
  CallSI_SetFrameInterval(this, interval_ms);
}

void CorePlayer::CancelHostStream(int32_t stream_id) {
  CallSI_CancelURLStream(this, static_cast<uint16_t>(stream_id));
}

void CorePlayer::CloseHostFile(void* file) { CallSI_CloseFile(this, file); }

// The registration for every event the host sends.
void CorePlayer::RegisterForHostEvents() { CallSI_RegisterForEvent(this, nullptr); }

void CorePlayer::StopVibrationIfActive() {
  if (PlatformPlayer* player = PlayerOf(HandleOf(this))) player->StopVibrateIfActive();
}

void CorePlayer::NotifyHostTransparentRect(int16_t xmin, int16_t xmax, int16_t ymin,
                                           int16_t ymax) {
  CallSI_NotifyTransparentRect(this, xmin, xmax, ymin, ymax);
}

uint8_t* CorePlayer::GetLockedFrameBuffer() { return CallSI_GetLockedFrameBuffer(this); }

void CorePlayer::UnlockFrameBuffer(uint8_t* /*pixels*/) { CallSI_UnlockFrameBuffer(this); }
