// The security record of a loaded movie as script objects, queues and frames
// use it: counted, with the global object of its domain and the domain that
// decides whether two contexts may script each other.
#ifndef PLAYER_SCRIPT_SECURITY_CONTEXT_H_
#define PLAYER_SCRIPT_SECURITY_CONTEXT_H_

#include <cstdint>

#include "player/runtime/log_bound.h"
#include "player/script/ip_address.h"

class AsObject;
class PolicyFile;
class SecurityContext;
class SecurityManager;
struct ParkedRun;
struct SecurityDomain;

// The list that made a context or a domain and keeps it linked: the
// security manager of the data layer implements it.
class SecurityContextOwner {
 public:
  virtual void Append(SecurityContext* context) = 0;
  virtual void Unlink(SecurityContext* context) = 0;
  virtual void Unlink(SecurityDomain* domain) = 0;
  // Whether a URL text falls in the domain, by the owner's matching.
  virtual bool DomainMatchesText(const SecurityDomain* domain, const char* text) const = 0;
  // The sandbox warning; true when the host let the access go on.
  virtual bool WarnSandboxViolation(const char* requester_url, int requester_version,
                                    const char* target_url, int target_version) = 0;

 protected:
  ~SecurityContextOwner() {}
};

// A question parked in a domain (or a policy file) until the host answers.
// Its maker sets how an unanswered one is destroyed, so that the domain can
// drop it without knowing what it is.
struct ParkedRequest {
  ParkedRequest* next_waiting;
  void (*destroy_unanswered)(ParkedRequest* request);
};

// Sandbox types of a domain.
enum SandboxType : uint8_t {
  kSandboxRemote = 0,
  kSandboxLocalWithFile = 1,
  kSandboxLocalWithNetwork = 2,
  kSandboxLocalTrusted = 3,
};

// What the host answered about letting a domain reach others without a
// policy file.
enum DomainDecision : uint8_t {
  kDecisionNeverAsked = 0,
  kDecisionWaiting = 1,
  kDecisionRefused = 2,
  kDecisionGranted = 3,
};

// One allowDomain or allowInsecureDomain entry: "*" (allow_all) or the URL
// text of a host.
struct AllowDomainEntry {
  bool allow_all;
  // Lets plain requesters into secure content (allowInsecureDomain, or
  // allowDomain of SWF 6 and older content).
  bool insecure;
  char* url;  // null for "*"
  AllowDomainEntry* next;
};

// A list of entries, appended at the tail; it owns them.
struct AllowDomainList {
  AllowDomainEntry* head = nullptr;
  AllowDomainEntry* tail = nullptr;

  // False without memory (nothing is added then).
  bool Add(bool allow_all, bool insecure, const char* url);
  void Clear();
};

// A security domain; contexts of the same domain compare equal by pointer.
// The security manager makes domains by URL (managed ones, counted by the
// contexts that hold them); a domain made elsewhere is the maker's to free
// and is local-trusted unless told otherwise.
struct SecurityDomain {
  uint8_t privileged;
  uint8_t sandbox_type = kSandboxLocalTrusted;
  uint8_t decision = kDecisionNeverAsked;
  // Matches hosts exactly (strict) or by reduced domain (relaxed).
  bool strict = true;
  // Made by a manager: freed by its last release.
  bool managed = false;
  // The kind of the URL that made it (URL::kind()).
  int32_t url_kind = 0;
  int32_t refs = 0;
  char* url = nullptr;  // the URL text that made it (managed domains)
  SecurityContextOwner* manager = nullptr;
  SecurityDomain* prev = nullptr;
  SecurityDomain* next = nullptr;
  // Requests parked until the host answers, in arrival order (linked
  // through their next_waiting).
  ParkedRequest* waiting_head = nullptr;
  ParkedRequest* waiting_tail = nullptr;
  // What allowDomain of the domain's movies (before SWF 8) let in.
  AllowDomainList allowed{};
  // Meta-policies of the site's policy files (values and sources of the
  // policy-file reader), the site's master HTTP policy file and the
  // host's address once a socket learned it.
  uint8_t http_meta_policy = 0;
  uint8_t http_meta_source = 0;
  uint8_t socket_meta_policy = 0;
  uint8_t socket_meta_source = 0;
  PolicyFile* master_policy = nullptr;
  IPAddress address{};
  // The _global of the domain's code, linked back to the domain; it keeps
  // the reference it was made with, and the collector frees it.
  AsObject* global_object = nullptr;
  // The site the domain's code counts for in the player's shares (load
  // slots, sockets, downloads): its URL's scheme and host without user
  // part or port, "file://" for local code (URLSiteText); null when it
  // could not be told (managed domains: freed with the domain).
  char* site = nullptr;

  // Whether a URL text falls in this domain (the manager's matching; false
  // without a manager).
  bool MatchesURL(const char* text) const;
  // Whether code of the accessor domain may reach the target domain, with
  // the allowDomain list that belongs to the target.
  static bool AllowsAccess(const SecurityDomain* accessor, const SecurityDomain* target,
                           const AllowDomainList* list);

  void AddWaitingRequest(ParkedRequest* request);
  // Unlinks the first parked request; null when none waits.
  ParkedRequest* TakeWaitingRequest();
  // Destroys every parked request unanswered.
  void DropPendingRequests();
  // Makes the object the domain's _global and links it back; the previous
  // one only loses its link. False (and no _global) when the link could
  // not be made.
  bool SetGlobalObject(AsObject* object);
  void AddRef() { ++refs; }
  ~SecurityDomain() {
    SetGlobalObject(nullptr);
    allowed.Clear();
  }
  // Null is ignored. A managed domain's last release unlinks it from its
  // manager, drops its parked requests and frees it.
  static void Release(SecurityDomain* domain);
};

class SecurityContext {
 public:
  // Flag bits.
  static constexpr uint8_t kServesNonSwf = 1;
  // The same bit as the access rules read it: content of trusted origin.
  static constexpr uint8_t kTrustedOrigin = kServesNonSwf;
  static constexpr uint8_t kSharesCallerDomain = 2;

  SecurityContext(SecurityDomain* strict, SecurityDomain* relaxed, int swf_version)
      : strict_(strict), relaxed_(relaxed), swf_version_(static_cast<int8_t>(swf_version)) {}
  // A context of a manager: it retains both domains and goes to the tail
  // of the manager's list. Null without memory.
  static SecurityContext* CreateManaged(SecurityContextOwner* manager, SecurityDomain* strict,
                                        SecurityDomain* relaxed, const char* url);
  virtual ~SecurityContext();
  SecurityContext(const SecurityContext&) = delete;
  SecurityContext& operator=(const SecurityContext&) = delete;

  void AddRef() { ++refs_; }
  // Null is ignored; the last reference destroys the context.
  static void Release(SecurityContext* context);
  virtual void Destroy();

  // Mode 2 the strict domain, mode 1 the relaxed one (null for a
  // strict-only context), mode 0 the strict one for strict contexts, else
  // the relaxed one.
  SecurityDomain* GetDomain(int mode) const {
    if (mode == 0) return IsStrict() ? strict_ : relaxed_;
    return mode == 1 ? relaxed_ : strict_;
  }
  // The strict or the relaxed domain, as asked.
  SecurityDomain* GetDomainForm(bool strict) const { return strict ? strict_ : relaxed_; }
  bool IsPrivileged() const { return strict_ && strict_->privileged; }
  // Privileged code or a SWF version above 6: rights by exact host.
  bool IsStrict() const { return IsPrivileged() || swf_version_ > 6; }
  // Stores the version unless the context is privileged and the version
  // is 6 or less; answers the privileged flag.
  bool SetSwfVersion(int version);
  // Only for a localWithFile context: the player's sandbox warning with
  // this context's URL and version and the other's (none and 0 without
  // one); any other context answers true.
  bool WarnIfLocalWithFile(const SecurityContext* other) const;
  // Whether code of the accessor context may script objects of the target
  // context: the first rule that applies of same context, old movies, trusted
  // origin (with the option), sandbox types, then the domains with the
  // target's allowDomain list. No accessor (code run unrestricted) may.
  static bool CanAccess(SecurityContext* accessor, SecurityContext* target, int trusted_option);
  // Whether CanAccess lets the accessor reach the target by a rule that
  // asks nothing and warns of nothing: the same context, no accessor, a
  // local-trusted accessor, or two contexts of the same domains and sandbox
  // type (a movie and the other movies of its site). Read anew at each
  // call, never kept; false only means CanAccess must decide.
  static bool SharesRights(const SecurityContext* accessor, const SecurityContext* target);
  // Whether the accessor reaches the target only because both are old
  // movies (SWF 5 and older code, open to every site): no rule of the
  // sandboxes and domains lets it.
  static bool OpenOnlyAsOldMovies(SecurityContext* accessor, SecurityContext* target);
  // Whether code of the accessor context may draw content of the target
  // context into a bitmap: through CanAccess, except for a target of trusted
  // origin, which only a localWithNetwork accessor may not draw unless the
  // target is remote.
  static bool CanDrawContent(SecurityContext* accessor, SecurityContext* target);
  // The allowDomain list that governs access to this context: its own from
  // SWF 8 on, else that of the given domain of it.
  const AllowDomainList* AccessList(const SecurityDomain* domain) const;
  // The context's own allowDomain entries (SWF 8 and later).
  AllowDomainList& allowed() { return allowed_; }
  // The sandbox type of the mode-0 domain (local-trusted without one).
  int GetSandboxType() const;
  // The URL of the movie the context was made for; null until set. The
  // context keeps its own copy (false without memory: the URL is then
  // unset).
  const char* url() const { return url_; }
  bool SetURL(const char* text);
  // The _global of the mode-0 domain: one per domain, shared by all its
  // contexts; null without one.
  AsObject* GetGlobalObject() const {
    const SecurityDomain* domain = GetDomain(0);
    return domain ? domain->global_object : nullptr;
  }
  // Clears the strict domain's privileged flag: a loaded movie's context
  // carries no privilege of its own.
  void ClearPrivilege() {
    if (strict_) strict_->privileged = 0;
  }

  int swf_version() const { return swf_version_; }
  void set_swf_version(int version) { swf_version_ = static_cast<int8_t>(version); }
  uint8_t flags() const { return flags_; }
  void set_flags(uint8_t flags) { flags_ = flags; }
  int32_t refs() const { return refs_; }
  // Lookup bookkeeping of the manager: passed over for a different
  // strictness or local sandbox.
  bool stale() const { return stale_; }
  void set_stale(bool stale) { stale_ = stale; }
  // Made for a call from the host.
  bool host_origin() const { return host_origin_; }
  void set_host_origin(bool value) { host_origin_ = value; }
  // Set while a scope grants local access.
  bool granted() const { return granted_; }
  void set_granted(bool value) { granted_ = value; }
  // The script of a movie of the context was stopped for good (a movie
  // without device trust that overflowed the stack or would not yield): a
  // block of the context runs only when its movie was not stopped (the
  // player knows); with whole, no block of the context runs any more (code
  // that lies in no movie was stopped).
  bool script_stopped() const { return (script_held_ & kHeldStopped) != 0; }
  bool script_stopped_whole() const { return (script_held_ & kHeldStoppedWhole) != 0; }
  void set_script_stopped(bool whole) {
    script_held_ = static_cast<uint8_t>(script_held_ | kHeldStopped | (whole ? kHeldStoppedWhole : 0));
  }
  // The movie's top-level run waits set aside for its share of the next
  // frame (null when none): its queued blocks wait behind it, and its
  // timelines and timers stand still.
  ParkedRun* parked_run() const { return parked_run_; }
  void set_parked_run(ParkedRun* run) {
    parked_run_ = run;
    script_held_ = static_cast<uint8_t>(run ? script_held_ | kHeldParked : script_held_ & ~kHeldParked);
  }
  // Either: no block of the context may run now (one test per block).
  bool script_held() const { return script_held_ != 0; }
  SecurityContextOwner* manager() const { return manager_; }
  // What its movies' work may write to the log (log_bound.h).
  LogAccount* log_account() { return &log_account_; }
  // The next context of the manager's list.
  SecurityContext* next() const { return next_; }

 private:
  friend class SecurityManager;

  // Both are old movies' code, which reaches every site's old movies.
  static bool OldMoviesPair(const SecurityContext* accessor, const SecurityContext* target);
  // CanAccess past the old movies' rule: trusted origin, sandbox types,
  // then the domains with the target's allowDomain list.
  static bool CanAccessBySandbox(SecurityContext* accessor, SecurityContext* target,
                                 int trusted_option);

  int32_t refs_ = 1;
  SecurityContextOwner* manager_ = nullptr;
  SecurityContext* prev_ = nullptr;
  SecurityContext* next_ = nullptr;
  // Made by CreateManaged: the context holds its domains. Contexts made
  // directly leave their domains to their maker.
  bool holds_domains_ = false;
  bool stale_ = false;
  bool host_origin_ = false;
  bool granted_ = false;
  static constexpr uint8_t kHeldStopped = 1;
  static constexpr uint8_t kHeldParked = 2;
  static constexpr uint8_t kHeldStoppedWhole = 4;
  uint8_t script_held_ = 0;
  ParkedRun* parked_run_ = nullptr;
  SecurityDomain* strict_;
  SecurityDomain* relaxed_;
  char* url_ = nullptr;
  AllowDomainList allowed_;
  int8_t swf_version_;
  uint8_t flags_ = 0;
  LogAccount log_account_;
};

#endif  // PLAYER_SCRIPT_SECURITY_CONTEXT_H_
