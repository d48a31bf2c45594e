// The player's side of its security manager: contexts for the URLs of the
// movies it loads, the context a domain's _global is built under, and the
// manager's part of reset and shutdown.
#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/data/security_manager.h"
#include "player/data/url.h"
#include "player/script/security_context.h"

SecurityContext* CorePlayer::ContextForMovieURL(const char* url, int sandbox, int domain_mode) {
  Allocator* allocator = ScriptAllocator();
  if (!url || !allocator) return nullptr;
  const URL parsed(allocator, url, nullptr, false, nullptr);
  return net_.security_manager().GetContextForUrl(parsed, sandbox, domain_mode);
}

SecurityContext* PlayerNet::ContextOfLoadURL(const char* url) {
  SecurityContext* context =
      player_.ContextForMovieURL(url, kSandboxLocalWithFile, SecurityManager::kMakeRelaxed);
  if (context && context->swf_version() == 0) context->SetSwfVersion(5);
  return context;
}

SecurityContext* PlayerNet::PrivilegedContextOf(SecurityContext* context) {
  return security_manager_.MakeSharedContext(context);
}

// Only a local-trusted context may have a load end in a local file.
bool PlayerNet::IsLocalTrusted(SecurityContext* context) {
  return context && context->GetSandboxType() == kSandboxLocalTrusted;
}

// Requests parked for the host's answer belong to the movies being reset.
void PlayerNet::ResetSecurityManagers() { security_manager_.DropAllPendingRequests(); }
