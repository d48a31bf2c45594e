/*
 * Manages a context's counted lifetime, its URL copy and the choice of domain that script access
 * rests on. GetSandboxType and CanAccess both go through GetDomain(0), so a changed SWF version
 * can change their answers. Parked requests are linked through their own next_waiting, so a
 * request can wait in only one list at a time.
 */
#include "player/data/security_context.h"

#include <cstring>
#include <new>

#include "player/core/security_request.h"

SecurityContext::~SecurityContext() { delete[] url_; }

bool SecurityContext::SetURL(const char* text) {
  // The old copy is freed first, so text must not point into this context's own url().
  delete[] url_;
  url_ = nullptr;
  if (!text) return true;
  const size_t length = std::strlen(text);
  url_ = new (std::nothrow) char[length + 1];
  if (!url_) return false;
  std::memcpy(url_, text, length + 1);
  return true;
}

int SecurityContext::GetSandboxType() const {
  const SecurityDomain* domain = GetDomain(0);
  return domain ? domain->sandbox_type : static_cast<int>(kSandboxLocalTrusted);
}

void SecurityDomain::AddWaitingRequest(SecurityRequest* request) {
  request->next_waiting = nullptr;
  if (waiting_tail) {
    waiting_tail->next_waiting = request;
  } else {
    waiting_head = request;
  }
  waiting_tail = request;
}

SecurityRequest* SecurityDomain::TakeWaitingRequest() {
  SecurityRequest* request = waiting_head;
  if (!request) return nullptr;
  waiting_head = request->next_waiting;
  if (!waiting_head) waiting_tail = nullptr;
  request->next_waiting = nullptr;
  return request;
}

void SecurityContext::Release(SecurityContext* context) {
  if (context && --context->refs_ == 0) context->Destroy();
}

void SecurityContext::Destroy() { delete this; }

SecurityDomain* SecurityContext::GetDomain(int mode) const {
  // Without privilege, SWF 6 gets the relaxed domain and SWF 7 the strict one.
  if (mode == 0 && (IsPrivileged() || swf_version_ > 6)) return strict_;
  return mode == 0 ? relaxed_ : strict_;
}

bool SecurityContext::CanAccess(SecurityContext* accessor, SecurityContext* target,
                                int /*trusted_option*/) {
  if (accessor == target) return true;
  if (!target) return false;
  if (!accessor) return true;
  const int a = accessor->swf_version();
  // SWF 5 reaching a SWF 6 target fails this test and falls to the domain comparison.
  if (a >= 1 && a <= 5 && target->swf_version() <= 5) return true;
  SecurityDomain* da = accessor->GetDomain(0);
  return da && da == target->GetDomain(0);
}
