// Notifications of host work the player asked for: persistent-data
// requests of SharedObjects and file downloads. Both may arrive from inside
// a host call the engine made, so they enter without the depth check. And
// the host's own named events for the movie's extended-event listeners.
#include "player/data/shared_object_manager.h"
#include "player/host/entry_guard.h"
#include "player/host/entry_points.h"
#include "player/host/file_manager.h"
#include "player/host/host_text.h"
#include "player/host/platform_player.h"

namespace {

// More texts than any event of the host carries.
constexpr int32_t kMaxExtendedEventTexts = 32;

}  // namespace

// The host passes the request, its value (a size, a byte count, a write's
// success) and the status code, in that order.
void EI_NotifyPersistentData(ZQ_Object* handle, int32_t request, int32_t value, int32_t code) {
  EntryGuard guard(handle, kCheckShuttingDown | kEnterGuard);
  if (!guard.ok() || request == 0) return;
  SharedObjectManager::CompleteRequest(guard.player(), request, value, code);
}

int32_t EI_NotifyFileDownload(ZQ_Object* handle, int32_t kind, int32_t first, int32_t second,
                              int32_t download) {
  EntryGuard guard(handle, kCheckShuttingDown | kCheckStarted | kEnterGuard);
  PlatformPlayer* player = guard.player();
  if (!player || !(player->handle()->flags & kCreateExtendedServices)) return 0;
  return FileManager::PostNotification(player, kind, first, second, download);
}

int32_t EI_PostExtendedEvent(ZQ_Object* handle, int32_t count, const EI_Text* texts) {
  EntryGuard guard(handle, kFullGuard | kCheckInput | kCheckStarted);
  PlatformPlayer* player = guard.player();
  // The event's name comes first; the count is the host's word, so bound it.
  if (!player || !texts || count < 1 || count > kMaxExtendedEventTexts) return 0;
  Allocator* cells = player->ScriptAllocator();
  char* engine_texts[kMaxExtendedEventTexts] = {};
  int32_t answer = 0;
  bool converted = true;
  for (int32_t i = 0; i < count && converted; ++i) {
    engine_texts[i] = EngineTextFromHost(player, cells, texts[i]);
    converted = engine_texts[i] != nullptr;
  }
  if (converted) answer = player->PostExtendedEvent(count, engine_texts) ? 1 : 0;
  for (int32_t i = 0; i < count; ++i) {
    if (engine_texts[i]) cells->Free(engine_texts[i]);
  }
  return answer;
}
