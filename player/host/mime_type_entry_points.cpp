// The MIME types of images and videos the host decodes; they join the
// player's MIME-type list, which scripts read through System.capabilities.
#include "player/host/entry_guard.h"
#include "player/host/entry_points.h"
#include "player/host/mime_type_list.h"
#include "player/host/platform_player.h"

int32_t EI_SetImageMimeTypes(ZQ_Object* handle, int32_t count, const EI_Text* types) {
  EntryGuard guard(handle, kFullGuard);
  if (!guard.ok() || !types) return 0;
  guard.player()->mime_types().AddTexts(count, types, kMimeImage);
  return 1;
}

int32_t EI_SetVideoMimeTypes(ZQ_Object* handle, int32_t count, const EI_Text* types) {
  EntryGuard guard(handle, kFullGuard);
  if (!guard.ok() || !types) return 0;
  guard.player()->mime_types().AddTexts(count, types, kMimeVideo);
  return 1;
}
