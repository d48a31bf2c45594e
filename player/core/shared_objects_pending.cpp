// What the player asks of its SharedObjects, which the SharedObject work
// builds. Each answers as a player without SharedObjects would; the work
// that builds them moves the body to its own file and removes it here.
#include "player/core/core_player.h"

void CorePlayer::CloseSharedObjects() {}
