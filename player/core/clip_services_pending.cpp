// What the MovieClip methods ask of parts of the player that are not built
// yet (dragging). Each answers as a
// player without that part would; the work that builds the part moves the
// body to its own file and removes it here.
#include "player/core/core_player.h"
#include "player/core/timeline.h"

// ---- Input router: no drag ----

void CorePlayer::StartDrag(Timeline* /*clip*/, bool /*lock_center*/, bool /*constrain*/,
                           int32_t /*left*/, int32_t /*top*/, int32_t /*right*/,
                           int32_t /*bottom*/) {}
void CorePlayer::StopDrag() {}
