// The sound entry points: the device sound types the host plays, the
// stream sound format of its device, and its reports on stream buffers and
// device sounds. The platform sound of the player's mixer does the work.
#include "player/core/sound/platform_sound.h"
#include "player/host/entry_guard.h"
#include "player/host/entry_points.h"
#include "player/host/mime_type_list.h"
#include "player/host/platform_player.h"
#include "player/runtime/allocator.h"
#include "player/script/engine_context.h"

namespace {

SoundMixer* MixerOf(PlatformPlayer* player) {
  EngineContext* context = player->GetEngineContext();
  return context ? context->sound_mixer() : nullptr;
}

}  // namespace

void EI_SetDeviceSoundTypes(ZQ_Object* handle, int32_t count, const EI_Text* types,
                            int32_t flag) {
  EntryGuard guard(handle, kFullGuard);
  PlatformPlayer* player = guard.player();
  if (!player || !types || count <= 0) return;
  player->mime_types().AddTexts(count, types, kMimeDeviceSound);
  Allocator* heap = player->HeapAllocator();
  auto* codes = heap ? static_cast<uint32_t*>(heap->Alloc(sizeof(uint32_t) * static_cast<size_t>(count)))
                     : nullptr;
  if (!codes) return;
  for (int32_t i = 0; i < count; ++i) {
    char* type = CopyMimeTypeText(heap, types[i]);
    codes[i] = DeviceSoundFormatCode(type, flag != 0);
    if (type) heap->Free(type);
  }
  PlatformSound::SetDeviceSoundTypes(MixerOf(player), player, count, codes);
  heap->Free(codes);
}

int32_t EI_SetStreamSoundFormat(ZQ_Object* handle, const void* format, const void* layout) {
  PlatformPlayer* player = EntryGuard(handle, kCheckShuttingDown).player();
  if (!player) return 0;
  // A query is answered without entering.
  if (!format) return PlatformSound::GetStreamFormat(MixerOf(player));
  EntryGuard guard(handle, kFullGuard);
  if (!guard.ok()) return 0;
  return PlatformSound::SetStreamFormat(MixerOf(player), player, format, layout);
}

int32_t EI_SoundBufferCompleted(ZQ_Object* handle) {
  PlatformPlayer* player = EntryGuard(handle, kCheckShuttingDown).player();
  if (!player) return 0;
  return PlatformSound::BufferCompleted(MixerOf(player));
}

void EI_ResetStreamSound(ZQ_Object* handle) {
  EntryGuard guard(handle, kFullGuard);
  if (guard.ok()) PlatformSound::ResetStreamSound(MixerOf(guard.player()));
}

void EI_NotifyDeviceSoundStatus(ZQ_Object* handle, int32_t status) {
  // May arrive from inside a host call the engine made: no depth check.
  EntryGuard guard(handle, kCheckShuttingDown | kEnterGuard);
  if (!guard.ok()) return;
  PlatformSound::NotifyDeviceSoundStatus(MixerOf(guard.player()), guard.player(), status);
}
