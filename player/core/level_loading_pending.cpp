// Level loading and unloading, which come with the levels' own work. Each
// answers as a player without it would; that work moves the body to its own
// file and removes it here.
#include "player/core/core_player.h"

// Levels are not unloaded yet: the level stays as it is.
void CorePlayer::UnloadLevel(int32_t /*level*/) {}
