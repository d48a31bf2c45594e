#include "player/data/security_context.h"

void SecurityContext::Release(SecurityContext* context) {
  if (context && --context->refs_ == 0) context->Destroy();
}

void SecurityContext::Destroy() { delete this; }

SecurityDomain* SecurityContext::GetDomain(int mode) const {
  if (mode == 0 && (IsPrivileged() || swf_version_ > 6)) return strict_;
  return mode == 0 ? relaxed_ : strict_;
}
