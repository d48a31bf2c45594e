// The security record of a loaded movie as script objects, queues and frames
// use it: counted, with the global object of its domain and the domain that
// decides whether two contexts may script each other.
#ifndef PLAYER_DATA_SECURITY_CONTEXT_H_
#define PLAYER_DATA_SECURITY_CONTEXT_H_

#include <cstdint>

class AsObject;

// A security domain; contexts of the same domain compare equal by pointer.
struct SecurityDomain {
  uint8_t privileged;
};

class SecurityContext {
 public:
  // Flag bits.
  static constexpr uint8_t kServesNonSwf = 1;
  static constexpr uint8_t kSharesCallerDomain = 2;

  SecurityContext(SecurityDomain* strict, SecurityDomain* relaxed, int swf_version)
      : strict_(strict), relaxed_(relaxed), swf_version_(static_cast<int8_t>(swf_version)) {}
  virtual ~SecurityContext() {}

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
  AsObject* GetGlobalObject() const { return global_object_; }
  void SetGlobalObject(AsObject* object) { global_object_ = object; }

  int swf_version() const { return swf_version_; }
  uint8_t flags() const { return flags_; }
  void set_flags(uint8_t flags) { flags_ = flags; }
  int32_t refs() const { return refs_; }

 private:
  int32_t refs_ = 1;
  SecurityDomain* strict_;
  SecurityDomain* relaxed_;
  AsObject* global_object_ = nullptr;
  int8_t swf_version_;
  uint8_t flags_ = 0;
};

#endif  // PLAYER_DATA_SECURITY_CONTEXT_H_
