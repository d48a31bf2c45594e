// What the Selection natives ask of input routing beyond the router's
// focus, whose part is not built yet: a focus given by script is not
// remembered. The work that builds it moves the body to its own file.
#include "player/core/core_player.h"

void CorePlayer::NoteFocusSetByScript() {}
