// Entry points of the player, its movies and timelines whose bodies belong
// to parts of the player that are not built yet. Each answers as a player
// without that part would; the work that builds the part moves the body to
// its own file and removes it here.
#include "player/core/core_player.h"
#include "player/core/movie.h"
#include "player/core/load_request.h"
#include "player/core/security_request.h"
#include "player/data/security_context.h"
#include "player/core/timeline.h"

// ---- URL requests ----

// Until the security manager makes contexts by URL, the level-0 movie's.
SecurityContext* CorePlayer::ContextForURL(const char* /*url*/) {
  SecurityContext* context = level_zero()->script_object.security_context();
  if (context) context->AddRef();
  return context;
}

