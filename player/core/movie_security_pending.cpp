// What a loaded movie asks of the security manager, which is not built yet:
// no context is made by URL (the movie keeps the one it has) and contexts
// keep their privilege. The work that builds the
// manager moves these bodies to its own files.
#include "player/core/core_player.h"

SecurityContext* CorePlayer::ContextForMovieURL(const char* /*url*/, int /*sandbox*/,
                                                int /*domain_mode*/) {
  return nullptr;
}
void CorePlayer::ClearContextPrivilege(SecurityContext* /*context*/) {}
