/*
 * Sets up the player's network side and works out its byte limits on first use, keeping each in a
 * field where 0 or less means not asked yet.
 */
#include "player/core/net/player_net.h"

#include "player/core/core_player.h"
#include "player/runtime/port_services.h"
#include "player/script/engine_context.h"
#include "player/script/security_context.h"

PlayerNet::PlayerNet(CorePlayer* player, Allocator* url_allocator)
    : player_(*player), shared_objects_(player), loads_(url_allocator) {}

void PlayerNet::ReleaseCallerOrigin() {
  SecurityContext::Release(caller_origin_context_);
  // Forgotten at once, so that a second call cannot release the same reference again.
  caller_origin_context_ = nullptr;
}

int32_t PlayerNet::LoadSizeLimit() {
  if (load_size_limit_ <= 0) {
    EngineContext* context = player_.GetEngineContext();
    const int32_t limit = PortLoadSizeLimit(context ? context->host_handle() : nullptr);
    // A port answer of 0 or less, say -1, gives the default instead.
    load_size_limit_ = limit > 0 ? limit : kDefaultLoadSizeLimit;
  }
  return load_size_limit_;
}

int32_t PlayerNet::PolicyFileSizeLimit() {
  if (policy_file_size_limit_ <= 0) {
    const int32_t limit = PortPolicyFileSizeLimit();
    policy_file_size_limit_ = limit > 0 ? limit : kDefaultPolicyFileSizeLimit;
  }
  return policy_file_size_limit_;
}
