// Variables the host hands the root movie before it plays (the query part
// of the page that embeds it, say): URL-encoded name=value pairs set on
// level 0 in its version. No guard is entered, so the host may call it at
// any time the player stands.
#include "player/core/movie.h"
#include "player/host/entry_guard.h"
#include "player/host/entry_points.h"
#include "player/host/platform_player.h"

void EI_SetURLVariables(ZQ_Object* handle, const char* variables, int32_t utf8) {
  PlatformPlayer* player = EntryGuard(handle, 0).player();
  if (!player || !variables) return;
  Movie* level = player->FindLevel(0);
  if (!level) return;
  // Texts not in UTF-8 have their escapes in the host's code page.
  player->DecodeURLVariables(&level->script_object, variables, level->GetSwfVersion(), utf8 == 0,
                             true);
}
