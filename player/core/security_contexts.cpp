// The player's side of its security manager: contexts for the URLs of the
// movies it loads, and the manager's part of reset and shutdown.
#include "player/core/core_player.h"
#include "player/data/security_context.h"
#include "player/data/security_manager.h"
#include "player/data/url.h"

SecurityContext* CorePlayer::ContextForMovieURL(const char* url, int sandbox, int domain_mode) {
  Allocator* allocator = ScriptAllocator();
  if (!url || !allocator) return nullptr;
  const URL parsed(allocator, url, nullptr, false, nullptr);
  return securityManager_.GetContextForUrl(parsed, sandbox, domain_mode);
}

// Only a local-trusted context may have a load end in a local file.
bool CorePlayer::IsLocalTrusted(SecurityContext* context) {
  return context && context->GetSandboxType() == kSandboxLocalTrusted;
}

// Requests parked for the host's answer belong to the movies being reset.
void CorePlayer::ResetSecurityManagers() { securityManager_.DropAllPendingRequests(); }
