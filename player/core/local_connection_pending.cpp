// What the player asks of its LocalConnection, which the LocalConnection
// work builds. Each answers as a player without one would; the work that
// builds it moves the body to its own file and removes it here.
#include "player/core/core_player.h"

void CorePlayer::DestroyLocalConnection() {}
