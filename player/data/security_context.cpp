#include "player/data/security_context.h"

void SecurityContext::Release(SecurityContext* context) {
  if (context && --context->refs_ == 0) context->Destroy();
}

void SecurityContext::Destroy() { delete this; }

SecurityDomain* SecurityContext::GetDomain(int mode) const {
  if (mode == 0 && (IsPrivileged() || swf_version_ > 6)) return strict_;
  return mode == 0 ? relaxed_ : strict_;
}

bool SecurityContext::CanAccess(SecurityContext* accessor, SecurityContext* target,
                                int /*trusted_option*/) {
  if (accessor == target) return true;
  if (!target) return false;
  if (!accessor) return true;
  const int a = accessor->swf_version();
  if (a >= 1 && a <= 5 && target->swf_version() <= 5) return true;
  SecurityDomain* da = accessor->GetDomain(0);
  return da && da == target->GetDomain(0);
}
