// What the running code may reach: the security contexts the player keeps
// for it (each held with one reference) and the access tests of objects
// and timelines.
#include "player/core/core_player.h"
#include "player/core/net/owning_context.h"
#include "player/runtime/dv_assert.h"
#include "player/runtime/port_services.h"
#include "player/script/security_context.h"

bool CorePlayer::RunningMovieHasSwf7Rules() {
  const Movie* movie = GetCurrentMovie() ? GetCurrentMovie() : movies().level_zero();
  return movie && movie->TestMovieFlag(kMovieCaseSensitive);
}

SecurityContext* CorePlayer::EffectiveSecurityContext() {
  return net_.script_security().effective();
}

void CorePlayer::SetCurrentSecurityContext(SecurityContext* context) {
  net_.script_security().SetCurrent(context);
}

void CorePlayer::SetEffectiveSecurityContext(SecurityContext* context) {
  net_.script_security().SetEffective(context);
}

void CorePlayer::SwitchSecurityContexts(SecurityContext* current, SecurityContext* effective) {
  net_.script_security().SetCurrent(current);
  net_.script_security().SetEffective(effective);
}

namespace {

// A script that keeps trying writes the line a few times: the log's door
// holds back the repeats of each pair, whatever order the pairs come in.
void LogRefusal(const SecurityContext* accessor, const SecurityContext* target) {
  PortLog(kLogWarning, "Security sandbox: %s may not access %s\n",
          accessor->url() ? accessor->url() : "(no url)",
          target && target->url() ? target->url() : "(no url)");
}

}  // namespace

bool CorePlayer::CanAccessObject(AsObject* object, int mode) {
  // The running code's version: its frame's, or with no frame (the player
  // calling for code, under its context) that context's, never that of
  // whichever movie happens to be active.
  int version = 0;
  SecurityContext* current = net_.script_security().current();
  if (current && !HasScriptFrame()) version = current->swf_version();
  return CanAccessObjectAs(object, mode, version > 0 ? version : GetActiveSwfVersion());
}

bool CorePlayer::CanAccessObjectAs(AsObject* object, int mode, int code_version) {
  if (mode == 2 || !object) return true;
  Timeline* timeline = object->GetTimeline();
  if (timeline && code_version <= 5) {
    // Old code reaches the clips of old movies. A live timeline always has
    // its movie: a clip's is set when it is made, a movie is its own.
    const Movie* root = timeline->root_movie;
    DV_ASSERT(root);
    if (root->GetSwfVersion() <= 5) return true;
  }
  // A movie's own root is open to plain access.
  if (mode == 0 && timeline && timeline->IsRootMovie()) return true;
  SecurityContext* current = net_.script_security().current();
  if (!current) return true;
  SecurityContext* owner = OwningContext(object);
  if (SecurityContext::CanAccess(current, owner, 0)) return true;
  LogRefusal(current, owner);
  return false;
}

bool CorePlayer::CheckObjectAccess(AsObject* object, int mode) {
  if (!object || OwningContext(object) == net_.script_security().current()) return true;
  return CanAccessObject(object, mode);
}

bool CorePlayer::CanAccessTimeline(Timeline* timeline, int mode) {
  if (!timeline) return true;
  AsObject* object = &timeline->script_object;
  if (OwningContext(object) == net_.script_security().current()) return true;
  return CanAccessObject(object, mode);
}

bool CorePlayer::MayReachLater(AsObject* object, const char* member, const char* from, bool log) {
  SecurityContext* current = net_.script_security().current();
  if (!object || !current || OwningContext(object) == current || CanAccessObject(object, 1)) {
    return true;
  }
  if (log) {
    const SecurityContext* owner = OwningContext(object);
    PortLog(kLogWarning, "Security sandbox: %s may not reach %s of %s from %s\n",
            current->url() ? current->url() : "(no url)", member ? member : "(no name)",
            owner && owner->url() ? owner->url() : "(no url)", from ? from : "the player");
  }
  return false;
}
