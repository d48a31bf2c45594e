// Notifications of host work the player asked for: persistent-data
// requests of SharedObjects and file downloads. Both may arrive from inside
// a host call the engine made, so they enter without the depth check.
#include "player/data/shared_object_manager.h"
#include "player/host/entry_guard.h"
#include "player/host/entry_points.h"
#include "player/host/file_manager.h"
#include "player/host/platform_player.h"

void EI_NotifyPersistentData(ZQ_Object* handle, int32_t request, int32_t status, int32_t value) {
  EntryGuard guard(handle, kCheckShuttingDown | kEnterGuard);
  if (!guard.ok() || request == 0) return;
  SharedObjectManager::CompleteRequest(guard.player(), request, status, value);
}

int32_t EI_NotifyFileDownload(ZQ_Object* handle, int32_t download, int32_t state, int32_t progress,
                              const void* details) {
  EntryGuard guard(handle, kCheckShuttingDown | kCheckStarted | kEnterGuard);
  PlatformPlayer* player = guard.player();
  if (!player || !(player->handle()->flags & kCreateExtendedServices)) return 0;
  return FileManager::PostNotification(player, download, state, progress, details);
}
