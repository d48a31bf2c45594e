/*
 * Swaps the player's current and effective security contexts for the life of a scope object and
 * restores them in its destructor. Switch sets active_ only when it changed something; without it
 * GrantLocalAccess and the destructor do nothing. Nested scopes must end in reverse order, since
 * each puts back what it found.
 */
#include "player/data/security_context_scope.h"

#include "player/script/as_object.h"
#include "player/script/script_player.h"

#include "player/script/security_context.h"

namespace {

void SetGranted(ScriptPlayer* player, bool granted) {
  if (SecurityContext* c = player->CurrentSecurityContext()) c->set_granted(granted);
  if (SecurityContext* c = player->EffectiveSecurityContext()) c->set_granted(granted);
}

}  // namespace

void SecurityContextScope::Switch(SecurityContext* context) {
  if (!player_ || !context || active_) return;
  SecurityContext* current = player_->CurrentSecurityContext();
  if (context == current) return;
  SecurityContext* effective = context;
  // For a context that shares its caller's domain, a caller above SWF 6 keeps its contexts; one at
  // 6 or below becomes the effective context while the new one becomes current.
  if ((context->flags() & SecurityContext::kSharesCallerDomain) && !player_->InInternalCall() &&
      current && current->GetDomain(0) == context->GetDomain(0)) {
    if (current->swf_version() > 6) return;
    effective = current;
  }
  // The player lets go of the contexts it switches away from: the scope
  // keeps them alive until it puts them back.
  saved_current_ = current;
  saved_effective_ = player_->EffectiveSecurityContext();
  if (saved_current_) saved_current_->AddRef();
  if (saved_effective_) saved_effective_->AddRef();
  player_->SwitchSecurityContexts(context, effective);
  active_ = true;
}

void SecurityContextScope::EnterForObject(AsObject* object) {
  if (object) Switch(object->security_context());
}

void SecurityContextScope::GrantLocalAccess() {
  if (!active_) return;
  granted_ = true;
  SetGranted(player_, true);
}

SecurityContextScope::~SecurityContextScope() {
  if (!active_) return;
  // This must precede the switch: SetGranted acts on the contexts the player has at that moment,
  // so later it would clear the restored ones instead.
  if (granted_) SetGranted(player_, false);
  player_->SwitchSecurityContexts(saved_current_, saved_effective_);
  SecurityContext::Release(saved_current_);
  SecurityContext::Release(saved_effective_);
}

UnrestrictedScope::UnrestrictedScope(ScriptPlayer* player)
    : player_(player), saved_current_(player ? player->CurrentSecurityContext() : nullptr) {
  if (!player_) return;
  if (saved_current_) saved_current_->AddRef();
  player_->SwitchSecurityContexts(nullptr, player_->EffectiveSecurityContext());
}

UnrestrictedScope::~UnrestrictedScope() {
  if (!player_) return;
  // The effective context is read afresh, so a change made to it inside the scope stays.
  player_->SwitchSecurityContexts(saved_current_, player_->EffectiveSecurityContext());
  SecurityContext::Release(saved_current_);
}
