/*
 * Sorts movie URLs into security domains and contexts and keeps both in doubly linked lists,
 * oldest first. GetContextForUrl searches the contexts for the same URL text; when none fits,
 * FindOrMakeDomain supplies the domains and SecurityContext::CreateManaged builds a context on
 * them. Linking takes no reference, so contexts and domains live by their own counts and may
 * outlast the manager. DetachAll therefore has to cut their ties before the manager goes.
 */
#include "player/data/security_manager.h"

#include <cstring>
#include <new>

#include "player/data/data_player.h"
#include "player/data/url.h"
#include "player/data/url_text.h"
#include "player/runtime/text_utils.h"
#include "player/script/engine_context.h"
#include "player/script/security_context.h"

namespace {

// The buffer must hold kKeptText (128) bytes. A text of 200 bytes is cut to 127 and out[127] gets
// the terminator; null gives an empty string.
void Keep(char* out, const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  if (n >= static_cast<size_t>(SecurityManager::kKeptText)) n = SecurityManager::kKeptText - 1;
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
}

// Both kinds count as local when a sandbox is chosen, but DomainMatch treats them apart: a kFile
// domain takes in other kFile URLs, a kMfpFile domain takes in none.
bool IsLocalFileKind(int32_t kind) { return kind == URL::kFile || kind == URL::kMfpFile; }

bool BeginsWithHttps(const char* text) { return text && StrNICmp(text, "https:", 6) == 0; }

// The longest site text a domain keeps (a host name is at most 253
// bytes); a longer one leaves the domain without a site.
constexpr size_t kMaxSiteText = 512;

// The text must not be null. The caller owns the copy and frees it with delete[]; null means no
// memory.
char* CopyText(const char* text) {
  const size_t length = std::strlen(text);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace

// Contexts and domains still held elsewhere would unlink themselves through a dead manager later,
// so they are detached first.
SecurityManager::~SecurityManager() {
  DetachAll();
  delete[] settings_url_;
}

// A null or empty prefix clears the setting and counts as success. The old text is freed before
// the new one is read, so prefix must not point into it. After a false return no settings URL is
// set.
bool SecurityManager::SetSettingsURL(const char* prefix) {
  delete[] settings_url_;
  settings_url_ = nullptr;
  if (!prefix || !prefix[0]) return true;
  settings_url_ = CopyText(prefix);
  return settings_url_ != nullptr;
}

// Compares the whole text, case included. Without a settings URL nothing matches.
bool SecurityManager::IsSettingsURL(const char* text) const {
  return settings_url_ && text && std::strcmp(text, settings_url_) == 0;
}

// Adding at the tail keeps the list oldest first, which the searches depend on. The old links are
// overwritten, so the context must not be in a list already.
void SecurityManager::Append(SecurityContext* context) {
  context->manager_ = this;
  context->next_ = nullptr;
  context->prev_ = contexts_tail_;
  if (contexts_tail_) {
    contexts_tail_->next_ = context;
  } else {
    contexts_head_ = context;
  }
  contexts_tail_ = context;
}

// The manager check makes a second call do nothing, since the first one cleared manager_. A
// missing neighbour means the context was an end of the list, so the head or tail moves instead.
void SecurityManager::Unlink(SecurityContext* context) {
  if (context->manager_ != this) return;
  if (context->prev_) {
    context->prev_->next_ = context->next_;
  } else {
    contexts_head_ = context->next_;
  }
  if (context->next_) {
    context->next_->prev_ = context->prev_;
  } else {
    contexts_tail_ = context->prev_;
  }
  context->prev_ = context->next_ = nullptr;
  context->manager_ = nullptr;
  // Only the pointer is forgotten here; no reference is given back. DetachAll takes the pointer
  // aside first for that reason.
  if (privileged_ == context) privileged_ = nullptr;
}

// Works as the context version does; clearing manager keeps a later call from touching the list
// again.
void SecurityManager::Unlink(SecurityDomain* domain) {
  if (domain->manager != this) return;
  if (domain->prev) {
    domain->prev->next = domain->next;
  } else {
    domains_head_ = domain->next;
  }
  if (domain->next) {
    domain->next->prev = domain->prev;
  } else {
    domains_tail_ = domain->prev;
  }
  domain->prev = domain->next = nullptr;
  domain->manager = nullptr;
}

bool SecurityManager::DomainMatches(const SecurityDomain* domain, const URL& url) const {
  return DomainMatch(domain, url) == 1;
}

// The order of the tests matters. The privileged domain and the settings URL match only each
// other, so both are settled before local files are looked at. A kFile domain then matches any
// kFile URL, whatever its path, and only what remains is compared by host through
// CompareURLDomains.
int SecurityManager::DomainMatch(const SecurityDomain* domain, const URL& url) const {
  const char* text = url.full_text().c_str();
  const bool settings = IsSettingsURL(text);
  if (domain->privileged) return settings ? 1 : 0;
  if (settings) return 0;
  if (domain->url_kind == URL::kMfpFile) return 0;
  if (domain->url_kind == URL::kFile) return url.kind() == URL::kFile ? 1 : 0;
  if (!player_ || !domain->url) return 0;
  Allocator* allocator = player_->ScriptAllocator();
  if (!allocator) return 0;
  EngineContext* engine = player_->GetEngineContext();
  const KnownURLSchemes* schemes = engine ? engine->url_schemes() : nullptr;
  const URL made(allocator, domain->url, nullptr, false, nullptr);
  // Answering 0 here would let FindOrMakeDomain go on and make a second record for the same site;
  // -1 makes it give up.
  if (!made.complete()) return -1;
  // Only a known scheme or a network path has a domain to compare.
  if (KnownSchemeIndex(schemes, text) < 0) {
    const URL parsed(allocator, text, nullptr, false, nullptr);
    if (!parsed.complete()) return -1;
    if (parsed.kind() != URL::kNetworkPath) return 0;
  }
  return CompareURLDomains(schemes, allocator, text, made.full_text().c_str(), domain->strict);
}

bool SecurityManager::DomainMatchesText(const SecurityDomain* domain, const char* text) const {
  Allocator* allocator = player_ ? player_->ScriptAllocator() : nullptr;
  if (!domain || !text || !allocator) return false;
  const URL url(allocator, text, nullptr, false, nullptr);
  return DomainMatches(domain, url);
}

// Links the new domain at the tail without taking a reference for anyone. Null text is stored as
// an empty one.
SecurityDomain* SecurityManager::MakeDomain(const char* text, int32_t kind, int sandbox,
                                            bool strict) {
  auto* domain = new (std::nothrow) SecurityDomain{0};
  if (!domain) return nullptr;
  domain->url = CopyText(text ? text : "");
  char site[kMaxSiteText];
  if (URLSiteText(domain->url, sandbox != kSandboxRemote, site, sizeof site)) domain->site = CopyText(site);
  // The domain is not linked yet, so giving it up needs no Unlink.
  if (!domain->url || (site[0] && !domain->site)) {
    delete[] domain->url;
    delete domain;
    return nullptr;
  }
  domain->sandbox_type = static_cast<uint8_t>(sandbox);
  domain->strict = strict;
  domain->managed = true;
  domain->url_kind = kind;
  domain->manager = this;
  domain->prev = domains_tail_;
  if (domains_tail_) {
    domains_tail_->next = domain;
  } else {
    domains_head_ = domain;
  }
  domains_tail_ = domain;
  return domain;
}

// The oldest domain that matches wins. Sandbox and strictness must agree exactly, so one site can
// have several domains, for example a strict and a relaxed one.
SecurityDomain* SecurityManager::FindOrMakeDomain(const URL& url, int sandbox, bool strict) {
  // Without memory to tell a site's record it would be made a second time,
  // with a decision of its own: none is found then.
  if (!url.complete()) return nullptr;
  const char* text = url.full_text().c_str();
  for (SecurityDomain* d = domains_head_; d; d = d->next) {
    if (d->sandbox_type != sandbox || d->strict != strict) continue;
    if (strict && BeginsWithHttps(text) != BeginsWithHttps(d->url)) continue;
    const int match = DomainMatch(d, url);
    if (match < 0) return nullptr;
    if (match) return d;
  }
  return MakeDomain(text, url.kind(), sandbox, strict);
}

// A non-null answer carries a reference for the caller on each path: the settings context, a
// context found, or a new one.
SecurityContext* SecurityManager::GetContextForUrl(const URL& url, int hint, int mode) {
  const char* text = url.full_text().c_str();
  if (!text) text = "";
  // Any text that starts with the settings URL gets the privileged context. GetPrivilegedContext
  // gives no reference, so one is added.
  if (settings_url_ && std::strncmp(text, settings_url_, std::strlen(settings_url_)) == 0) {
    SecurityContext* privileged = GetPrivilegedContext();
    if (privileged) privileged->AddRef();
    return privileged;
  }
  const bool local = IsLocalFileKind(url.kind());
  SecurityContext* found = nullptr;
  for (SecurityContext* c = contexts_head_; c; c = c->next_) {
    if ((c->flags() & SecurityContext::kSharesCallerDomain) || !c->url() ||
        std::strcmp(c->url(), text) != 0) {
      continue;
    }
    if (mode == kMakeRelaxed || mode == kMakeStrict) {
      // A context of the other strictness turns stale. Once a URL loaded with kMakeStrict is
      // loaded again with kMakeRelaxed, look-up-only calls pass the strict context over and find
      // the relaxed one.
      if (c->IsStrict() != (mode == kMakeStrict)) {
        c->set_stale(true);
        continue;
      }
    } else if (c->stale() && c->IsStrict()) {
      continue;
    }
    if (local) {
      const int type = c->GetSandboxType();
      // Only localWithFile against localWithNetwork is a conflict; a trusted context or a hint of
      // 0 or 3 passes.
      if ((type == kSandboxLocalWithNetwork && hint == kSandboxLocalWithFile) ||
          (type == kSandboxLocalWithFile && hint == kSandboxLocalWithNetwork)) {
        c->set_stale(true);
        continue;
      }
    }
    // The loop goes on after a match, so the newest fitting context wins and the unfitting ones
    // further on are still marked stale.
    found = c;
  }
  if (found) {
    found->set_stale(false);
    found->AddRef();
    return found;
  }
  // A hint of 0 forbids making a context even for a remote URL, where its value is otherwise not
  // used.
  if (mode == kLookUpOnly || hint == 0) return nullptr;

  int sandbox = kSandboxRemote;
  if (local) {
    sandbox = hint == kSandboxLocalWithNetwork ? kSandboxLocalWithNetwork
              : hint == kSandboxLocalTrusted   ? kSandboxLocalTrusted
                                               : kSandboxLocalWithFile;
  }
  // A domain made here and left unheld for want of memory is freed with
  // the lists.
  SecurityDomain* strict = FindOrMakeDomain(url, sandbox, true);
  if (!strict) return nullptr;
  SecurityDomain* relaxed = nullptr;
  if (mode == kMakeRelaxed) {
    relaxed = FindOrMakeDomain(url, sandbox, false);
    if (!relaxed) return nullptr;
  }
  return SecurityContext::CreateManaged(this, strict, relaxed, text);
}

SecurityContext* SecurityManager::GetPrivilegedContext() {
  if (privileged_) return privileged_;
  const char* text = settings_url_ ? settings_url_ : "";
  // The privileged domain is never one found by URL: without a settings
  // URL its empty text would otherwise match every local file.
  SecurityDomain* domain = nullptr;
  // A domain left from an earlier call whose context could not be made is found again here.
  for (SecurityDomain* d = domains_head_; d && !domain; d = d->next) {
    if (d->privileged) domain = d;
  }
  if (!domain) {
    URL url(player_ ? player_->ScriptAllocator() : nullptr);
    url.SetFromText(text, nullptr, false);
    domain = MakeDomain(text, url.kind(), kSandboxLocalWithFile, true);
    if (!domain) return nullptr;
    // From here on DomainMatch ties this domain to the settings URL alone.
    domain->privileged = 1;
  }
  privileged_ = SecurityContext::CreateManaged(this, domain, nullptr, text);
  return privileged_;
}

SecurityContext* SecurityManager::MakeSharedContext(SecurityContext* context) {
  if (!context) return nullptr;
  SecurityContext* shared = SecurityContext::CreateManaged(
      this, context->GetDomainForm(true), context->GetDomainForm(false), context->url());
  if (!shared) return nullptr;
  shared->SetSwfVersion(context->swf_version());
  // kSharesCallerDomain is what makes GetContextForUrl pass this context over, although it has the
  // same URL text.
  shared->set_flags(static_cast<uint8_t>(
      (context->flags() & ~SecurityContext::kServesNonSwf) | SecurityContext::kSharesCallerDomain));
  return shared;
}

SecurityDomain* SecurityManager::DomainForHost(const char* host) {
  if (!host || !player_) return nullptr;
  Allocator* allocator = player_->ScriptAllocator();
  if (!allocator) return nullptr;
  URL url(allocator);
  if (std::strchr(host, ':')) {
    url.SetFromText(host, nullptr, false);
  } else {
    const size_t length = std::strlen(host);
    char* text = new (std::nothrow) char[length + 8];
    if (!text) return nullptr;
    std::memcpy(text, "http://", 7);
    std::memcpy(text + 7, host, length + 1);
    url.SetFromText(text, nullptr, false);
    delete[] text;
  }
  // A host read without its pieces (no memory) would find another's domain.
  if (!url.complete()) return nullptr;
  if (url.kind() != URL::kHttp && url.kind() != URL::kFtp) return nullptr;
  return FindOrMakeDomain(url, kSandboxRemote, true);
}

// Counting goes on past the capacity so the caller can see that its buffer was short: three
// objects with a capacity of 2 fill two slots and answer 3.
int SecurityManager::CollectGlobalObjects(AsObject** out, int capacity) const {
  int count = 0;
  for (const SecurityDomain* d = domains_head_; d; d = d->next) {
    if (!d->global_object) continue;
    if (count < capacity) out[count] = d->global_object;
    ++count;
  }
  return count;
}

void SecurityManager::DropAllPendingRequests() {
  for (SecurityDomain* d = domains_head_; d; d = d->next) d->DropPendingRequests();
}

// The privileged context is released last, when it no longer leads back to this manager.
void SecurityManager::DetachAll() {
  SecurityContext* privileged = privileged_;
  privileged_ = nullptr;
  while (SecurityContext* c = contexts_head_) Unlink(c);
  SecurityDomain* d = domains_head_;
  while (d) {
    // Read before Unlink, which clears the domain's links.
    SecurityDomain* next = d->next;
    Unlink(d);
    // Nothing holds a domain of count 0 (one found for a host only).
    if (d->refs == 0) {
      // Release gives back one reference, so the count is raised to 1 for it to bring down to 0.
      d->refs = 1;
      SecurityDomain::Release(d);
    }
    d = next;
  }
  SecurityContext::Release(privileged);
}

// Each refusal is counted and replaces the last texts. Only kWarningIgnore, put in place through
// set_warning_state, makes the answer true.
bool SecurityManager::WarnSandboxViolation(const char* requester_url, int /*requester_version*/,
                                           const char* target_url, int /*target_version*/) {
  ++violations_;
  Keep(last_requester_, requester_url);
  Keep(last_target_, target_url);
  if (warning_state_ == kWarningNotAsked) {
    // This port shows no warning dialog: the host's slot stays empty, so
    // asking ends at once.
    warning_state_ = kWarningAsking;
    warning_state_ = kWarningAsked;
  }
  return warning_state_ == kWarningIgnore;
}
