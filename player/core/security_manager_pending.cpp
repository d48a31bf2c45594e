// What the player asks of its security manager and policy-file manager,
// which the security work builds. Each answers as a player without them
// would; the work that builds them moves the body to its own file and
// removes it here.
#include "player/core/core_player.h"

// No context is made by URL and no policy file is kept yet.
void CorePlayer::ResetSecurityManagers() {}
