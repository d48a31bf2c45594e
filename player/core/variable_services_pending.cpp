// What target paths, variables and clip properties ask of parts of the
// player that are not built yet (the mouse position). Each answers as a player without that part would; the work that
// builds the part moves the body to its own file and removes it here.
#include "player/core/core_player.h"

// ---- Mouse tracking: no mouse ----

bool CorePlayer::GetMousePosition(int32_t* /*x*/, int32_t* /*y*/) { return false; }

