/*
 * Keeps the counts, links and texts of security contexts and their domains. A context from
 * CreateManaged holds a reference to each domain it was given; its last Release goes through
 * Destroy, which lets them go, and a managed domain is freed when its own count runs out. Freeing
 * such a domain also destroys the requests still queued in it and cuts the link to its _global
 * object.
 */
#include "player/script/security_context.h"

#include <cstring>
#include <new>

#include "player/script/as_object.h"

SecurityContext::~SecurityContext() {
  // Told while its name is still there.
  log_account_.Close();
  allowed_.Clear();
  delete[] url_;
}

// The text must not be the context's own url(), which is freed before text is read. The log
// account's name is taken off first, while the old text still exists.
bool SecurityContext::SetURL(const char* text) {
  log_account_.set_name(nullptr);
  log_account_.set_bounded(false);
  delete[] url_;
  url_ = nullptr;
  if (!text) return true;
  const size_t length = std::strlen(text);
  url_ = new (std::nothrow) char[length + 1];
  if (!url_) return false;
  std::memcpy(url_, text, length + 1);
  log_account_.set_name(url_);
  // A movie from a site is bounded; the device's own files, and the
  // player's own contexts that name no URL, write all.
  log_account_.set_bounded(url_[0] != '\0' && std::strncmp(url_, "file:", 5) != 0);
  return true;
}

int SecurityContext::GetSandboxType() const {
  const SecurityDomain* domain = GetDomain(0);
  return domain ? domain->sandbox_type : static_cast<int>(kSandboxLocalTrusted);
}

bool SecurityDomain::SetGlobalObject(AsObject* object) {
  if (global_object == object) return true;
  if (global_object) global_object->SetGlobalBackLink(nullptr);
  // Cleared before the new link is tried, so a failed link leaves no _global; the result is then
  // false, while passing null answers true.
  global_object = nullptr;
  // An object without its link would outlive the domain unseen.
  if (!object || !object->SetGlobalBackLink(this)) return !object;
  global_object = object;
  return true;
}

void SecurityDomain::AddWaitingRequest(ParkedRequest* request) {
  request->next_waiting = nullptr;
  if (waiting_tail) {
    waiting_tail->next_waiting = request;
  } else {
    waiting_head = request;
  }
  waiting_tail = request;
}

ParkedRequest* SecurityDomain::TakeWaitingRequest() {
  ParkedRequest* request = waiting_head;
  if (!request) return nullptr;
  waiting_head = request->next_waiting;
  // Otherwise the next AddWaitingRequest would append to a request already handed out.
  if (!waiting_head) waiting_tail = nullptr;
  request->next_waiting = nullptr;
  return request;
}

void SecurityDomain::DropPendingRequests() {
  while (ParkedRequest* request = TakeWaitingRequest()) request->destroy_unanswered(request);
}

void SecurityDomain::Release(SecurityDomain* domain) {
  // With two holders the first release leaves refs at 1 and returns; the second reaches 0 and goes
  // on to free. An unmanaged domain returns before its count is touched.
  if (!domain || !domain->managed || --domain->refs > 0) return;
  if (domain->manager) domain->manager->Unlink(domain);
  domain->DropPendingRequests();
  delete[] domain->url;
  delete[] domain->site;
  delete domain;
}

SecurityContext* SecurityContext::CreateManaged(SecurityContextOwner* manager,
                                                SecurityDomain* strict, SecurityDomain* relaxed,
                                                const char* url) {
  auto* context = new (std::nothrow) SecurityContext(strict, relaxed, 0);
  if (!context) return nullptr;
  if (!context->SetURL(url ? url : "")) {
    delete context;
    return nullptr;
  }
  // Retained only after both allocations have succeeded, so the failure path above can delete the
  // context without releasing domains.
  if (strict) strict->AddRef();
  if (relaxed) relaxed->AddRef();
  context->holds_domains_ = true;
  if (manager) manager->Append(context);
  return context;
}

bool SecurityContext::SetSwfVersion(int version) {
  const bool privileged = IsPrivileged();
  if (!privileged || version > 6) swf_version_ = static_cast<int8_t>(version);
  return privileged;
}

bool SecurityContext::WarnIfLocalWithFile(const SecurityContext* other) const {
  if (GetSandboxType() != kSandboxLocalWithFile) return true;
  if (!manager_) return false;
  return manager_->WarnSandboxViolation(url_, swf_version_, other ? other->url() : nullptr,
                                        other ? other->swf_version() : 0);
}

void SecurityContext::Release(SecurityContext* context) {
  if (context && --context->refs_ == 0) context->Destroy();
}

void SecurityContext::Destroy() {
  if (manager_) manager_->Unlink(this);
  SecurityDomain* strict = strict_;
  SecurityDomain* relaxed = relaxed_;
  // Nulled before the releases, which may free the domains and run the destroy callbacks of their
  // parked requests.
  strict_ = relaxed_ = nullptr;
  if (holds_domains_) {
    SecurityDomain::Release(strict);
    SecurityDomain::Release(relaxed);
  }
  delete this;
}

