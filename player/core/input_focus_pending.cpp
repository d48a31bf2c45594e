// What clip events ask of the input router, which is not built yet: no
// instance holds the focus, so key-down and key-up methods of clips are not
// queued. The work that builds the router moves this body to its own file.
#include "player/core/core_player.h"

bool CorePlayer::HoldsInputFocus(const CharacterInstance* /*instance*/) { return false; }
