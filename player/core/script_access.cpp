// What the running code may reach: the security contexts the player keeps
// for it (each held with one reference) and the access tests of objects
// and timelines.
#include "player/core/core_player.h"
#include "player/data/security_context.h"

bool CorePlayer::RunningMovieHasSwf7Rules() {
  const Movie* movie = GetCurrentMovie() ? GetCurrentMovie() : level_zero();
  return movie && movie->TestMovieFlag(kMovieCaseSensitive);
}

SecurityContext* CorePlayer::EffectiveSecurityContext() { return security_.effective(); }

void CorePlayer::SetCurrentSecurityContext(SecurityContext* context) {
  security_.SetCurrent(context);
}

void CorePlayer::SetEffectiveSecurityContext(SecurityContext* context) {
  security_.SetEffective(context);
}

void CorePlayer::SwitchSecurityContexts(SecurityContext* current, SecurityContext* effective) {
  security_.SetCurrent(current);
  security_.SetEffective(effective);
}

namespace {

// The context that owns an object: its own, or for a clip without one the
// context of the movie the clip belongs to.
SecurityContext* OwningContext(AsObject* object) {
  if (SecurityContext* own = object->security_context()) return own;
  Timeline* timeline = object->GetTimeline();
  Movie* root = timeline ? timeline->root_movie : nullptr;
  return root && static_cast<Timeline*>(root) != timeline ? root->script_object.security_context()
                                                          : nullptr;
}

}  // namespace

bool CorePlayer::CanAccessObject(AsObject* object, int mode) {
  if (mode == 2 || !object) return true;
  Timeline* timeline = object->GetTimeline();
  if (timeline && GetActiveSwfVersion() <= 5) {
    // Old code reaches the clips of old movies (and of movies not loaded).
    const Movie* root = timeline->root_movie;
    if (!root || root->GetSwfVersion() <= 5) return true;
  }
  // A movie's own root is open to plain access.
  if (mode == 0 && timeline && timeline->IsRootMovie()) return true;
  SecurityContext* current = security_.current();
  if (!current) return true;
  return SecurityContext::CanAccess(current, OwningContext(object), 0);
}

bool CorePlayer::CheckObjectAccess(AsObject* object, int mode) {
  if (!object || OwningContext(object) == security_.current()) return true;
  return CanAccessObject(object, mode);
}

bool CorePlayer::CanAccessTimeline(Timeline* timeline, int mode) {
  if (!timeline) return true;
  AsObject* object = &timeline->script_object;
  if (OwningContext(object) == security_.current()) return true;
  return CanAccessObject(object, mode);
}
