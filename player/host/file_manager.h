// File downloads the host carries out for scripts, as the host's download
// notifications reach them.
#ifndef PLAYER_HOST_FILE_MANAGER_H_
#define PLAYER_HOST_FILE_MANAGER_H_

#include <cstdint>

class CorePlayer;

class FileManager {
 public:
  // A download's state and progress; the manager's result.
  static int32_t PostNotification(CorePlayer* player, int32_t download, int32_t state,
                                  int32_t progress, const void* details);
};

#endif  // PLAYER_HOST_FILE_MANAGER_H_
