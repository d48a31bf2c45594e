#include "player/data/security_context_scope.h"

#include "player/script/as_object.h"
#include "player/script/script_player.h"

#include "player/data/security_context.h"

SecurityContextScope::SecurityContextScope(ScriptPlayer* player)
    : player_(player),
      saved_current_(player ? player->CurrentSecurityContext() : nullptr),
      saved_effective_(player ? player->EffectiveSecurityContext() : nullptr) {
  // The player lets go of the contexts it switches away from: the scope
  // keeps them alive until it puts them back.
  if (saved_current_) saved_current_->AddRef();
  if (saved_effective_) saved_effective_->AddRef();
}

SecurityContextScope::~SecurityContextScope() {
  if (entered_ && player_) player_->SwitchSecurityContexts(saved_current_, saved_effective_);
  SecurityContext::Release(saved_current_);
  SecurityContext::Release(saved_effective_);
}

void SecurityContextScope::Enter(SecurityContext* context) {
  if (!player_ || !context) return;
  player_->SwitchSecurityContexts(context, context);
  entered_ = true;
}

void SecurityContextScope::EnterForObject(AsObject* object) {
  if (object) Enter(object->security_context());
}
