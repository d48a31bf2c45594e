// The player's pending text buffer, which the text work builds. Each
// answers as a player without it would; the work that builds it moves the
// body to its own file and removes it here.
#include "player/core/core_player.h"

void CorePlayer::ClearTextSlot() {}
