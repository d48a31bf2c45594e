// What a loaded movie asks of the security manager beyond its context:
// dropping a context's privilege waits for the settings-manager movie,
// which this player has none of. The work that builds it moves the body to
// its own file.
#include "player/core/core_player.h"

void CorePlayer::ClearContextPrivilege(SecurityContext* /*context*/) {}
