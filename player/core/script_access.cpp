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
  return SecurityContext::CanAccess(current, object->security_context(), 0);
}

bool CorePlayer::CheckObjectAccess(AsObject* object, int mode) {
  if (!object || object->security_context() == security_.current()) return true;
  return CanAccessObject(object, mode);
}

bool CorePlayer::CanAccessTimeline(Timeline* timeline, int mode) {
  if (!timeline) return true;
  AsObject* object = &timeline->script_object;
  if (object->security_context() == security_.current()) return true;
  return CanAccessObject(object, mode);
}
