// The security record of a loaded movie as script objects, queues and frames
// use it: counted, with the global object of its domain and the domain that
// decides whether two contexts may script each other.
#ifndef PLAYER_DATA_SECURITY_CONTEXT_H_
#define PLAYER_DATA_SECURITY_CONTEXT_H_

#include <cstdint>

class AsObject;
struct SecurityRequest;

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

// A security domain; contexts of the same domain compare equal by pointer.
// Until the security manager places movies in sandboxes every domain is
// local-trusted, as a player without sandboxes behaves.
struct SecurityDomain {
  uint8_t privileged;
  uint8_t sandbox_type = kSandboxLocalTrusted;
  uint8_t decision = kDecisionNeverAsked;
  // Requests parked until the host answers, in arrival order (linked
  // through their next_waiting).
  SecurityRequest* waiting_head = nullptr;
  SecurityRequest* waiting_tail = nullptr;

  void AddWaitingRequest(SecurityRequest* request);
  // Unlinks the first parked request; null when none waits.
  SecurityRequest* TakeWaitingRequest();
};

class SecurityContext {
 public:
  // Flag bits.
  static constexpr uint8_t kServesNonSwf = 1;
  static constexpr uint8_t kSharesCallerDomain = 2;

  SecurityContext(SecurityDomain* strict, SecurityDomain* relaxed, int swf_version)
      : strict_(strict), relaxed_(relaxed), swf_version_(static_cast<int8_t>(swf_version)) {}
  virtual ~SecurityContext();
  SecurityContext(const SecurityContext&) = delete;
  SecurityContext& operator=(const SecurityContext&) = delete;

  void AddRef() { ++refs_; }
  // Null is ignored; the last reference destroys the context.
  static void Release(SecurityContext* context);
  virtual void Destroy();

  // Mode 0: the strict domain for privileged contexts or SWF versions above
  // 6, else the relaxed one.
  SecurityDomain* GetDomain(int mode) const;
  // The strict or the relaxed domain, as asked.
  SecurityDomain* GetDomainForm(bool strict) const { return strict ? strict_ : relaxed_; }
  bool IsPrivileged() const { return strict_ && strict_->privileged; }
  // Whether code of the accessor context may script objects of the target
  // context: the same context always may, no target never may. The
  // allowDomain lists, sandbox types and trusted origins come with the
  // security work; until then two SWF 5 contexts may, and otherwise the
  // contexts must share their domain.
  static bool CanAccess(SecurityContext* accessor, SecurityContext* target, int trusted_option);
  // The sandbox type of the mode-0 domain (local-trusted without one).
  int GetSandboxType() const;
  // The URL of the movie the context was made for; null until set. The
  // context keeps its own copy (false without memory: the URL is then
  // unset).
  const char* url() const { return url_; }
  bool SetURL(const char* text);
  AsObject* GetGlobalObject() const { return global_object_; }
  void SetGlobalObject(AsObject* object) { global_object_ = object; }

  int swf_version() const { return swf_version_; }
  void set_swf_version(int version) { swf_version_ = static_cast<int8_t>(version); }
  uint8_t flags() const { return flags_; }
  void set_flags(uint8_t flags) { flags_ = flags; }
  int32_t refs() const { return refs_; }

 private:
  int32_t refs_ = 1;
  SecurityDomain* strict_;
  SecurityDomain* relaxed_;
  AsObject* global_object_ = nullptr;
  char* url_ = nullptr;
  int8_t swf_version_;
  uint8_t flags_ = 0;
};

#endif  // PLAYER_DATA_SECURITY_CONTEXT_H_
