// What building a _global object asks of parts of the player that are not
// built yet (the security manager). Each answers as a player without that
// part would; the work that builds the part moves the body to its own file
// and removes it here.
#include "player/core/core_player.h"

// Without the security manager every context is its own domain's
// privileged context.
SecurityContext* CorePlayer::PrivilegedContextOf(SecurityContext* context) { return context; }
