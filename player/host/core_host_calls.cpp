// What the player core tells and asks the host directly: the frame
// interval of the level-0 movie, cancelled URL streams, closed font files,
// the registration for host events, vibration, the transparent areas of a
// render, the host's frame buffer for screen surfaces and the host's code
// page (its text conversions are in code_page_text.cpp). Each goes through
// the player's copied host tables, or the platform player's state reached
// through the handle; a player without a host (or a host without the
// function) gets the neutral answer, as does a player being destroyed,
// whose handle has let it go.
#include "player/core/core_player.h"
#include "player/host/host_call.h"
#include "player/host/host_text.h"
#include "player/host/platform_player.h"

void CorePlayer::SetHostFrameInterval(int32_t interval_ms) {
  CallSI_SetFrameInterval(this, interval_ms);
}

void CorePlayer::CancelHostStream(int32_t stream_id) {
  CallSI_CancelURLStream(this, static_cast<uint16_t>(stream_id));
}

void CorePlayer::ContinueHostStream(int32_t stream_id, uint8_t* buffer, int32_t capacity) {
  PlatformPlayer* player = PlayerOf(HandleOf(this));
  EI_URLStreamBuffer* descriptor =
      player ? player->stream_buffers().Find(static_cast<uint32_t>(stream_id)) : nullptr;
  if (!descriptor) return;
  descriptor->buffer = buffer;
  descriptor->capacity = static_cast<uint32_t>(capacity > 0 ? capacity : 0);
  descriptor->length = 0;
  CallSI_LoadURLStreamBuffer(this, static_cast<uint16_t>(stream_id), 0);
}

bool CorePlayer::OpenHostFile(const char* path, void** file) {
  *file = nullptr;
  // Mode 0: reading. A host that says yes without a file gave nothing.
  return CallSI_OpenFile(this, path, 0, file) != 0 && *file;
}

int32_t CorePlayer::HostFileSize(void* file) { return CallSI_GetFileSize(this, file); }

int32_t CorePlayer::ReadHostFile(void* file, void* buffer, uint32_t count) {
  const int32_t got = CallSI_ReadFile(this, file, buffer, count);
  // A host that claims more than it was asked for is not believed.
  return got < 0 || static_cast<uint32_t>(got) > count ? 0 : got;
}

bool CorePlayer::SeekHostFile(void* file, uint32_t position) {
  if (position > static_cast<uint32_t>(INT32_MAX)) return false;
  return CallSI_SeekFile(this, file, static_cast<int32_t>(position), 0) != 0;
}

void CorePlayer::CloseHostFile(void* file) { CallSI_CloseFile(this, file); }

void* CorePlayer::GetSharedMemory(uint32_t size) { return CallSI_GetSharedMemory(this, size); }

void CorePlayer::FreeSharedMemory(void* block) { CallSI_FreeSharedMemory(this, block); }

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

// 0: not known (callers count it as 1).
int CorePlayer::PlatformCodePage() {
  PlatformPlayer* player = PlayerOf(HandleOf(this));
  return player ? player->settings().host_code_page() : 0;
}

void CorePlayer::ClearDeviceCommandFlags() {
  if (PlatformPlayer* player = PlayerOf(HandleOf(this))) player->device_commands().StartRun();
}

int32_t CorePlayer::RegisterHostEvent(const char* name) {
  EI_Text* text = MakeHostText(this, name);
  if (!text) return 0;
  const int32_t answer = CallSI_RegisterForEvent(this, text);
  FreeHostText(this, text);
  return answer;
}

void CorePlayer::UnregisterHostEvent(const char* name) {
  EI_Text* text = MakeHostText(this, name);
  if (!text) return;
  CallSI_UnregisterForEvent(this, text);
  FreeHostText(this, text);
}
