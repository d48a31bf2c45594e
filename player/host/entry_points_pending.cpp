// Entry points whose work belongs to parts of the host interface that are
// not built yet: font files. Each sits in its slot and runs its own guard checks; a call that
// passes them still gets the neutral result, as from a player without that
// part. The work that builds a part moves its entry points to their own
// file and removes them here.
#include "player/host/entry_guard.h"
#include "player/host/entry_points.h"
#include "player/host/platform_player.h"

namespace {

// The guard's checks for an entry point that enters no guard.
bool Passes(ZQ_Object* handle, uint32_t checks) { return EntryGuard(handle, checks).ok(); }

}  // namespace

// ---- Movie data, fonts ----

int32_t EI_AddFontFile(ZQ_Object* handle, const EI_Text*) {
  EntryGuard guard(handle, kFullGuard | kCheckNotStarted);
  return 0;
}
