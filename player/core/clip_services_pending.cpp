// What the MovieClip methods ask of parts of the player that are not built
// yet (clip geometry and duplication, exports, dragging). Each answers as a
// player without that part would; the work that builds the part moves the
// body to its own file and removes it here.
#include "player/core/core_player.h"
#include "player/core/timeline.h"

// ---- Clip geometry and duplication ----

CharacterInstance* CorePlayer::DuplicateClip(Timeline* /*clip*/, const char* /*name*/,
                                             int32_t /*depth*/, AsObject* /*init*/) {
  return nullptr;
}
// The point stays where it is.
void CorePlayer::LocalToGlobal(CharacterInstance* /*instance*/, IntPoint* /*point*/,
                               bool /*with_view*/) {}
void CorePlayer::GlobalToLocal(CharacterInstance* /*instance*/, IntPoint* /*point*/,
                               bool /*with_view*/) {}
void CorePlayer::GetStageBounds(CharacterInstance* /*instance*/, IntRect* out,
                                bool /*with_view*/) {
  out->SetEmpty();
}

// ---- Input router: no drag ----

void CorePlayer::StartDrag(Timeline* /*clip*/, bool /*lock_center*/, bool /*constrain*/,
                           int32_t /*left*/, int32_t /*top*/, int32_t /*right*/,
                           int32_t /*bottom*/) {}
void CorePlayer::StopDrag() {}
