// The player's SharedObjects as the host's persistent-data entry point
// reaches them.
#ifndef PLAYER_DATA_SHARED_OBJECT_MANAGER_H_
#define PLAYER_DATA_SHARED_OBJECT_MANAGER_H_

#include <cstdint>

class CorePlayer;

class SharedObjectManager {
 public:
  // The host finished a persistent-data request of the player.
  static void CompleteRequest(CorePlayer* player, int32_t request, int32_t status, int32_t value);
};

#endif  // PLAYER_DATA_SHARED_OBJECT_MANAGER_H_
