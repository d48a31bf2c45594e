// URL texts of scripts and tags made absolute against the player's base: the
// host's base-URL override when it set one ("." standing for the level-0
// movie's own URL), else the level-0 movie's URL; and the import libraries
// found by their resolved URL.
#include <cstring>

#include "player/core/core_player.h"
#include "player/runtime/text_utils.h"

namespace {

// A new text of the URL's full text; null without memory.
char* CopyFullText(Allocator* allocator, const URL& url) {
  // A text cut short for want of memory is no answer.
  if (!url.complete()) return nullptr;
  return StrDupAlloc(allocator, url.full_text().c_str());
}

}  // namespace

char* CorePlayer::ResolveURL(const char* url) {
  Allocator* allocator = ScriptAllocator();
  if (!allocator || !url) return nullptr;
  const URL& level_url = movies().level_zero()->url;
  const char* override_text = net_.load_queue().base_url_override();
  if (!override_text) {
    URL resolved(allocator, url, &level_url, true, nullptr);
    return CopyFullText(allocator, resolved);
  }
  URL base(allocator);
  if (strcmp(override_text, ".") == 0) {
    base.Assign(level_url);
  } else {
    base.SetFromText(override_text, nullptr, false);
  }
  URL resolved(allocator, url, &base, true, nullptr);
  return CopyFullText(allocator, resolved);
}

char* CorePlayer::ResolveNavigationURL(const char* url) {
  if (net_.load_queue().base_url_override()) return ResolveURL(url);
  Allocator* allocator = ScriptAllocator();
  if (!allocator || !url) return nullptr;
  URL parsed(allocator, url, nullptr, false, nullptr);
  return CopyFullText(allocator, parsed);
}

char* CorePlayer::ResolveLoadURL(const char* url) { return ResolveURL(url); }

Movie* CorePlayer::FindImportLibrary(const char* url) {
  char* resolved = ResolveURL(url);
  if (!resolved) return nullptr;
  Movie* found = nullptr;
  for (Movie* m = movies_.level_list().import_movies(); m && !found; m = m->next_movie) {
    if (StrICmp(m->url.full_text().c_str(), resolved) == 0) found = m;
  }
  ScriptAllocator()->Free(resolved);
  return found;
}
