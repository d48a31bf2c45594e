// Which cross-domain requests need a policy file. Privileged and local
// requesters, same-domain loads and the device schemes are answered at
// once; sockets and the rest go to the policy files. A request no policy file granted
// comes back for the requester domain's own setting, which may park it
// until the host answers.
#include <cstring>

#include "player/core/core_player.h"
#include "player/core/net/policy_file_manager.h"
#include "player/core/net/security_request.h"
#include "player/core/net/url_request.h"
#include "player/data/url.h"
#include "player/data/url_text.h"
#include "player/runtime/dv_assert.h"
#include "player/runtime/text_utils.h"
#include "player/script/engine_context.h"
#include "player/script/security_context.h"

namespace {

// Schemes from this position of the known list on ("pop3://", "feed://",
// "sys://", "exec://") are never governed by policy files.
constexpr int kFirstSchemeWithoutPolicy = 5;

}  // namespace

bool CorePlayer::URLHasSameDomain(const URL* a, const URL* b, bool keep_full_host) {
  if (!a || !b) return false;
  EngineContext* context = GetEngineContext();
  return ::URLHasSameDomain(context ? context->url_schemes() : nullptr, ScriptAllocator(),
                            a->full_text().c_str(), b, keep_full_host);
}

void CorePlayer::RequestPolicyCheck(SecurityRequest* check) {
  SecurityContext* requester = check->context;
  const int sandbox = requester ? requester->GetSandboxType() : kSandboxLocalTrusted;
  if ((requester && requester->IsPrivileged()) || sandbox == kSandboxLocalWithFile ||
      sandbox == kSandboxLocalTrusted) {
    SecurityRequest::Complete(check, true);
    return;
  }
  Allocator* allocator = ScriptAllocator();
  char** target_slot = check->delivered_url ? &check->delivered_url : &check->url;
  if (!*target_slot) {
    SecurityRequest::Complete(check, false);
    return;
  }
  if (!strchr(*target_slot, ':')) {
    // A relative target is read against the movie's base as its loads are.
    const bool old_rules = requester->swf_version() <= 7 && sandbox != kSandboxLocalWithNetwork;
    char* resolved = old_rules ? ResolveURL(*target_slot) : ResolveLoadURL(*target_slot);
    if (!resolved) {
      // Out of memory: the relative text would pass as needing no check.
      SecurityRequest::Complete(check, false);
      return;
    }
    allocator->Free(*target_slot);
    *target_slot = resolved;
    if (!strchr(*target_slot, ':')) {
      SecurityRequest::Complete(check, true);
      return;
    }
  }
  const char* target = *target_slot;
  // A player is made over its engine context and keeps it.
  EngineContext* engine = GetEngineContext();
  DV_ASSERT(engine);
  const KnownURLSchemes* schemes = engine->url_schemes();
  const int scheme = KnownSchemeIndex(schemes, target);
  const bool needs_no_policy = scheme >= kFirstSchemeWithoutPolicy;
  bool socket = false;
  if (scheme < 0) {
    const char* host = nullptr;
    int32_t host_length = 0;
    int32_t port = 0;
    socket = ParseSocketURL(target, &host, &host_length, &port);
  }
  if (sandbox == kSandboxLocalWithNetwork && !socket) {
    // Local files are the sandbox's own; a URL read without all its pieces
    // (no memory) could pass for one.
    URL parsed(allocator, target, nullptr, false, nullptr);
    if (!parsed.complete()) {
      SecurityRequest::Complete(check, false);
      return;
    }
    if (parsed.kind() == URL::kFile) {
      SecurityRequest::Complete(check, true);
      return;
    }
  }
  if (scheme < 0 && !socket) {
    SecurityRequest::Complete(check, false);
    return;
  }
  if (needs_no_policy) {
    SecurityRequest::Complete(check, true);
    return;
  }
  // A socket always asks its host for a policy, whatever the port and even
  // on the movie's own host: a name a hostile server points at the device
  // would otherwise reach the device's own services.
  if (sandbox == kSandboxRemote && !socket) {
    const char* requester_url = requester->url() ? requester->url() : check->url;
    const bool strict = check->mode != 0;
    const bool downgrade = strict && StrNICmp(target, "https:", 6) == 0 &&
                           StrNICmp(requester_url ? requester_url : "", "https:", 6) != 0;
    if (!downgrade && URLsHaveSameDomain(schemes, allocator, requester_url, target, strict)) {
      SecurityRequest::Complete(check, true);
      return;
    }
  }
  net_.policy_files().Decide(this, check);
}

int CorePlayer::DecideByDomainSetting(SecurityRequest* check) {
  if (destroying) {
    SecurityRequest::Destroy(check);
    return 0;
  }
  SecurityContext* requester = check->context;
  EngineContext* engine = GetEngineContext();
  DV_ASSERT(engine);
  const KnownURLSchemes* schemes = engine->url_schemes();
  const char* requester_url = requester ? requester->url() : nullptr;
  const char* target = check->delivered_url ? check->delivered_url : check->url;
  if (!requester || requester->GetSandboxType() == kSandboxLocalWithNetwork ||
      check->mode != SecurityRequest::kRelaxedMode || check->port_record < 0 ||
      !URLsHaveSameDomain(schemes, ScriptAllocator(), requester_url, target, false)) {
    SecurityRequest::Complete(check, false);
    return 0;
  }
  SecurityDomain* domain = requester->GetDomain(0);
  const int state = domain ? domain->decision : static_cast<int>(kDecisionRefused);
  if (state == kDecisionRefused) {
    SecurityRequest::Complete(check, false);
    return 0;
  }
  if (state == kDecisionGranted) {
    SecurityRequest::Complete(check, true);
    return 1;
  }
  // Never asked or already asking: the host's answer decides it later.
  domain->AddWaitingRequest(check);
  domain->decision = kDecisionWaiting;
  return 1;
}

// ---- What the player asks of its policy files ----

void PlayerNet::StepPolicyFiles() { policy_files_.Pump(); }

void CorePlayer::DeliverPolicyFile(const URL* requested_url, const URL* final_url, bool success,
                                   const char* text, LoadRequest* request) {
  if (!requested_url || !final_url) return;
  net_.policy_files().OnHTTPPolicyLoaded(requested_url->full_text().c_str(),
                                         final_url->full_text().c_str(), request, success, text);
}
