// What the player asks of XMLSocket objects, which the socket work builds.
// Each answers as a player without sockets would; the work that builds
// them moves the body to its own file and removes it here.
#include "player/core/core_player.h"

// No XMLSocket object holds a socket yet.
void CorePlayer::CloseUnreachedSockets() {}
