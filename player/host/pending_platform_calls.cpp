// Calls the host interface makes into parts of the player that are not
// built yet. Each answers as a player without that part would; the work that
// builds the part moves the body to its own file and removes it here.
#include "player/core/core_player.h"

// ---- Text capture ----

bool CorePlayer::TakeCapturedText(void* /*field*/, const EI_Text* /*text*/) { return false; }
