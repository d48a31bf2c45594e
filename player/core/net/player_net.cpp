#include "player/core/net/player_net.h"

#include "player/core/core_player.h"
#include "player/script/security_context.h"

PlayerNet::PlayerNet(CorePlayer* player, Allocator* url_allocator)
    : player_(*player), shared_objects_(player), loads_(url_allocator) {}

void PlayerNet::ReleaseCallerOrigin() {
  SecurityContext::Release(caller_origin_context_);
  caller_origin_context_ = nullptr;
}
