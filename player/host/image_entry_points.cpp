// The image entry points: the host asks where to write an image it decoded
// for the player, then says whether it did. A synchronous host decode
// (CallSI_DecodeImageSync) delivers from inside the engine's own host call,
// so the buffer request is then taken without the guard.
#include "player/core/net/image_request_list.h"
#include "player/host/entry_guard.h"
#include "player/host/entry_points.h"
#include "player/host/entry_records.h"
#include "player/host/platform_player.h"

uint32_t ImageBufferGuardChecks(PlatformPlayer* player) {
  const uint32_t checks = kCheckShuttingDown | kCheckStarted;
  // The delivery of a synchronous decode comes from inside the engine's
  // own entry point.
  if (player && player->entry().synchronous_decode()) return checks;
  return checks | kCheckDepth | kEnterGuard;
}

EI_ImageDestination* EI_GetImageBuffer(ZQ_Object* handle, int32_t image,
                                       const EI_ImageRequest* request) {
  if (!request) return nullptr;
  PlatformPlayer* player = PlayerOf(handle);
  EntryGuard guard(handle, ImageBufferGuardChecks(player));
  if (!guard.ok()) return nullptr;
  // Refused before anything is allocated.
  ImageBufferLayout layout;
  if (!ComputeImageBufferLayout(*request, &layout)) return nullptr;
  return ImageRequestList::GetDestination(player, image, *request);
}

int32_t EI_ImageComplete(ZQ_Object* handle, int32_t image, int32_t status) {
  EntryGuard guard(handle, kFullGuard | kCheckStarted);
  if (!guard.ok()) return 0;
  return ImageRequestList::Complete(guard.player(), image, status);
}
