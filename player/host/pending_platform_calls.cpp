// Calls the host interface makes into parts of the player that are not
// built yet. Each answers as a player without that part would; the work that
// builds the part moves the body to its own file and removes it here.
#include "player/core/core_player.h"
#include "player/host/file_manager.h"

// ---- Downloads ----

int32_t FileManager::PostNotification(CorePlayer* /*player*/, int32_t /*download*/,
                                      int32_t /*state*/, int32_t /*progress*/,
                                      const void* /*details*/) {
  return 0;
}
