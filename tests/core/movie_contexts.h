// The security context a movie of a URL and version gets from the
// player's security manager, as its load makes it (SWF 6 and older with a
// relaxed domain); one reference for the caller, null without memory.
#ifndef TESTS_CORE_MOVIE_CONTEXTS_H_
#define TESTS_CORE_MOVIE_CONTEXTS_H_

#include "player/core/core_player.h"
#include "player/data/security_manager.h"
#include "player/data/url.h"
#include "player/script/security_context.h"

inline SecurityContext* MovieContext(CorePlayer& player, const char* url, int version,
                                     int hint = kSandboxLocalWithFile) {
  URL parsed(player.ScriptAllocator(), url, nullptr, false, nullptr);
  SecurityContext* c = player.net().security_manager().GetContextForUrl(
      parsed, hint, version > 6 ? SecurityManager::kMakeStrict : SecurityManager::kMakeRelaxed);
  if (c) c->SetSwfVersion(version);
  return c;
}

#endif  // TESTS_CORE_MOVIE_CONTEXTS_H_
