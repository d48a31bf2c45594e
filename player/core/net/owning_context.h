// The security context that owns a script object, for the access tests of
// the running code (script_access.cpp) and the lookups that make them on
// every scope entry (variable_lookup.cpp).
#ifndef PLAYER_CORE_OWNING_CONTEXT_H_
#define PLAYER_CORE_OWNING_CONTEXT_H_

#include "player/core/movies/movie.h"
#include "player/script/as_object.h"

// The object's own context, or for a clip without one the context of the
// movie the clip belongs to.
inline SecurityContext* OwningContext(AsObject* object) {
  if (SecurityContext* own = object->security_context()) return own;
  Timeline* timeline = object->GetTimeline();
  Movie* root = timeline ? timeline->root_movie : nullptr;
  return root && static_cast<Timeline*>(root) != timeline ? root->script_object.security_context()
                                                          : nullptr;
}

#endif  // PLAYER_CORE_OWNING_CONTEXT_H_
