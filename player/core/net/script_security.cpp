#include "player/core/net/script_security.h"

#include "player/runtime/log_bound.h"
#include "player/runtime/text_utils.h"
#include "player/script/security_context.h"

namespace {

// ORDER: ScriptAccessMode.
const char* const kModeNames[] = {"always", "never", "sameDomain", ""};
constexpr int32_t kModeCount = sizeof(kModeNames) / sizeof(kModeNames[0]);
static_assert(kModeCount == kScriptAccessUnset + 1, "one name per mode");

void Replace(SecurityContext** slot, SecurityContext* context) {
  if (*slot == context) return;
  // Retained first: the old one may be the new one's only holder.
  if (context) context->AddRef();
  SecurityContext* old = *slot;
  *slot = context;
  SecurityContext::Release(old);
}

}  // namespace

const char* ScriptAccessModeName(int32_t mode) {
  return mode >= 0 && mode < kModeCount ? kModeNames[mode] : "";
}

// The running code's lines are charged to its movie's account.
void ScriptSecurity::SetCurrent(SecurityContext* context) {
  Replace(&current_, context);
  SetLogAccountInForce(current_ ? current_->log_account() : nullptr);
}

void ScriptSecurity::SetEffective(SecurityContext* context) { Replace(&effective_, context); }

void ScriptSecurity::Clear() {
  if (current_) WithdrawLogAccount(current_->log_account());
  Replace(&current_, nullptr);
  Replace(&effective_, nullptr);
}

bool ScriptSecurity::SetScriptAccessMode(const char* text) {
  if (!text) return false;
  for (int32_t mode = 0; mode < kModeCount; ++mode) {
    if (StrICmp(text, kModeNames[mode]) == 0) {
      script_access_mode_ = mode;
      return true;
    }
  }
  return false;
}

LogChargeScope::LogChargeScope(const ScriptSecurity& security, SecurityContext* context)
    : security_(security), context_(context) {
  if (!context_) return;
  context_->AddRef();
  SetLogAccountInForce(context_->log_account());
}

LogChargeScope::~LogChargeScope() {
  // The current context is held by the player, so its account is alive;
  // the one charged goes out of force before it may go.
  SecurityContext* current = security_.current();
  SetLogAccountInForce(current ? current->log_account() : nullptr);
  SecurityContext::Release(context_);
}
