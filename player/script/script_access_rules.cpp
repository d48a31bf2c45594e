// Whether code of one movie may reach another: the sandbox types, the old
// movies' open access, trusted origins, and the domains with the lists that
// allowDomain and allowInsecureDomain fill.
#include <cstring>
#include <new>

#include "player/runtime/text_utils.h"
#include "player/script/security_context.h"

namespace {

bool IsSecureText(const char* text) { return text && StrNICmp(text, "https:", 6) == 0; }

// The sandbox warning of a localWithFile context, asked through the
// accessor's manager; nothing without one.
void Warn(const SecurityContext* accessor, const SecurityContext* local,
          const SecurityContext* other) {
  if (accessor->manager()) local->WarnIfLocalWithFile(other);
}

}  // namespace

// Appends an entry with its own copy of url. It is linked only once complete, so a failed
// allocation leaves the list as it was.
bool AllowDomainList::Add(bool allow_all, bool insecure, const char* url) {
  auto* entry = new (std::nothrow) AllowDomainEntry{allow_all, insecure, nullptr, nullptr};
  if (!entry) return false;
  if (url) {
    const size_t length = std::strlen(url);
    entry->url = new (std::nothrow) char[length + 1];
    if (!entry->url) {
      delete entry;
      return false;
    }
    std::memcpy(entry->url, url, length + 1);
  }
  if (tail) {
    tail->next = entry;
  } else {
    head = entry;
  }
  tail = entry;
  return true;
}

void AllowDomainList::Clear() {
  while (AllowDomainEntry* entry = head) {
    head = entry->next;
    delete[] entry->url;
    delete entry;
  }
  // Without this the next Add would link its entry to a deleted one.
  tail = nullptr;
}

bool SecurityDomain::MatchesURL(const char* text) const {
  return manager && manager->DomainMatchesText(this, text);
}

// The order matters: a privileged accessor is let in before a privileged target is closed, so two
// different privileged domains reach each other. The target's list is asked last.
bool SecurityDomain::AllowsAccess(const SecurityDomain* accessor, const SecurityDomain* target,
                                  const AllowDomainList* list) {
  if (accessor == target) return true;
  if (!target || !accessor) return false;
  if (accessor->privileged) return true;
  if (target->privileged) return false;
  // Both stay false for an accessor that is not strict, which skips the https rules altogether.
  bool accessor_secure = false;
  bool target_secure = false;
  if (accessor->strict) {
    accessor_secure = IsSecureText(accessor->url);
    target_secure = IsSecureText(target->url);
    // Secure code may reach plain content of its own host.
    if (accessor_secure && accessor->MatchesURL(target->url)) return true;
  }
  for (const AllowDomainEntry* e = list ? list->head : nullptr; e; e = e->next) {
    // A strict accessor without https reaches an https target only through an entry marked
    // insecure; even an allow_all entry is passed over otherwise.
    if (accessor->strict && target_secure && !accessor_secure && !e->insecure) continue;
    if (e->allow_all) return true;
    // Only remote code can match by url; for other sandbox types an entry helps only when it
    // allows all.
    if (accessor->sandbox_type == kSandboxRemote && accessor->MatchesURL(e->url)) return true;
  }
  return false;
}

// From version 8 a context answers with its own list. Older ones use the domain's, so an entry
// there counts for every older context that shares the domain.
const AllowDomainList* SecurityContext::AccessList(const SecurityDomain* domain) const {
  if (swf_version_ >= 8) return &allowed_;
  return domain ? &domain->allowed : nullptr;
}

// The test is not symmetric: version 5 reaches 5 or 0, but an accessor of version 0 or 6 does not
// pass here.
bool SecurityContext::OldMoviesPair(const SecurityContext* accessor, const SecurityContext* target) {
  const int version = accessor->swf_version();
  return version >= 1 && version <= 5 && target->swf_version() <= 5;
}

// The order settles the nulls: two nulls pass as equal, a null target alone fails, and a null
// accessor alone passes.
bool SecurityContext::CanAccess(SecurityContext* accessor, SecurityContext* target,
                                int trusted_option) {
  if (accessor == target) return true;
  if (!target) return false;
  // Code run with no current context (the collector, the player's own
  // upkeep) is not a movie's.
  if (!accessor) return true;
  if (OldMoviesPair(accessor, target)) return true;
  return CanAccessBySandbox(accessor, target, trusted_option);
}

// A shortcut that asks no list and raises no warning. False means only that equal rights are not
// certain, not that access is refused.
bool SecurityContext::SharesRights(const SecurityContext* accessor, const SecurityContext* target) {
  if (accessor == target) return true;
  if (!target) return false;
  if (!accessor) return true;
  const int type = accessor->GetSandboxType();
  if (type == kSandboxLocalTrusted) return true;
  // The same domains and sandbox type pass every rule of CanAccessBySandbox
  // but the one that asks the host for local file code it started.
  if (accessor->strict_ != target->strict_ || accessor->relaxed_ != target->relaxed_ ||
      target->GetSandboxType() != type) {
    return false;
  }
  if (type == kSandboxLocalWithFile && accessor->host_origin()) return false;
  const int mode = accessor->IsStrict() || target->IsStrict() ? 2 : 1;
  // Equal domains may both be null, and CanAccessBySandbox refuses a null domain.
  return accessor->GetDomain(mode) != nullptr;
}

// True when the old versions are the sole reason for access. The option is 0, so a trusted origin
// does not count, and the sandbox check may raise its warning.
bool SecurityContext::OpenOnlyAsOldMovies(SecurityContext* accessor, SecurityContext* target) {
  return accessor && target && accessor != target && OldMoviesPair(accessor, target) &&
         !CanAccessBySandbox(accessor, target, 0);
}

bool SecurityContext::CanAccessBySandbox(SecurityContext* accessor, SecurityContext* target,
                                         int trusted_option) {
  if (trusted_option && (target->flags() & kTrustedOrigin)) return true;
  const int a = accessor->GetSandboxType();
  const int t = target->GetSandboxType();
  if (a == kSandboxLocalTrusted) return true;
  // Decided before any list is read, so no allowDomain entry of the target can open this
  // direction.
  if (a == kSandboxLocalWithFile && t == kSandboxRemote) {
    Warn(accessor, accessor, target);
    return false;
  }
  if ((a == kSandboxLocalWithNetwork && t == kSandboxLocalWithFile) ||
      (a == kSandboxLocalWithFile && t == kSandboxLocalWithNetwork)) {
    return false;
  }
  // Here even a shared domain is not enough: the accessor must have been granted access.
  if (a == kSandboxLocalWithFile && t == kSandboxLocalWithFile && accessor->host_origin()) {
    if (accessor->granted()) return true;
    Warn(accessor, accessor, target);
    return false;
  }
  // One strict side puts both on mode 2, so the two domains compared are of the same kind.
  const int mode = accessor->IsStrict() || target->IsStrict() ? 2 : 1;
  const SecurityDomain* da = accessor->GetDomain(mode);
  const SecurityDomain* dt = target->GetDomain(mode);
  if (!da || !dt) return false;
  const bool allowed = SecurityDomain::AllowsAccess(da, dt, target->AccessList(dt));
  // Remote code is kept out of local file content even where the list lets it in. The warning
  // comes only in that case, with the roles swapped because the local side is now the target.
  if (allowed && a == kSandboxRemote && t == kSandboxLocalWithFile) {
    Warn(accessor, target, accessor);
    return false;
  }
  return allowed;
}

// Content of a trusted origin may be drawn by any accessor, a null one included, except that a
// localWithNetwork one needs the target to be remote. Other content follows CanAccess, but a null
// target is refused even for a null accessor.
bool SecurityContext::CanDrawContent(SecurityContext* accessor, SecurityContext* target) {
  if (!target) return false;
  if (!(target->flags() & kTrustedOrigin)) return CanAccess(accessor, target, 1);
  if (accessor && accessor->GetSandboxType() == kSandboxLocalWithNetwork) {
    return target->GetSandboxType() == kSandboxRemote;
  }
  return true;
}
