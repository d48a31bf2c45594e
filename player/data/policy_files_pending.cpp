// The policy-file manager's decision while the player fetches no policy
// files: no file can grant a request, so the player's domain setting
// decides at once. The policy-file work moves this to its own file.
#include "player/core/core_player.h"
#include "player/data/policy_file_manager.h"

void PolicyFileManager::Decide(CorePlayer* player, SecurityRequest* request) {
  ++requests_taken_;
  player->DecideByDomainSetting(request);
}
