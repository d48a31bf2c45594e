// The security side of the running code: the current context (whose code
// runs) and the effective one (whose rights it uses), each held with one
// reference; the movie's script-access mode (whether the host's page may
// script it); and the override that makes "_root" ignore _lockroot.
#ifndef PLAYER_CORE_SCRIPT_SECURITY_H_
#define PLAYER_CORE_SCRIPT_SECURITY_H_

#include <cstdint>

class SecurityContext;

// Script-access modes.
enum ScriptAccessMode : int32_t {
  kScriptAccessAlways = 0,
  kScriptAccessNever = 1,
  kScriptAccessSameDomain = 2,
  kScriptAccessUnset = 3,
};

// "always", "never", "sameDomain"; the empty text for unset and any other
// number.
const char* ScriptAccessModeName(int32_t mode);

class ScriptSecurity {
 public:
  ScriptSecurity() {}
  ~ScriptSecurity() { Clear(); }
  ScriptSecurity(const ScriptSecurity&) = delete;
  ScriptSecurity& operator=(const ScriptSecurity&) = delete;

  SecurityContext* current() const { return current_; }
  SecurityContext* effective() const { return effective_; }
  // Each replaces its context: the new one is retained, the old released.
  void SetCurrent(SecurityContext* context);
  void SetEffective(SecurityContext* context);
  // Both let go.
  void Clear();

  int32_t script_access_mode() const { return script_access_mode_; }
  const char* ScriptAccessModeText() const { return ScriptAccessModeName(script_access_mode_); }
  // The mode whose name the text is (ignoring case; the empty text is
  // unset); false, and the mode kept, for any other text.
  bool SetScriptAccessMode(const char* text);

  bool lock_root_override() const { return lock_root_override_ != 0; }
  void set_lock_root_override(bool on) { lock_root_override_ = on ? 1 : 0; }

 private:
  SecurityContext* current_ = nullptr;
  SecurityContext* effective_ = nullptr;
  int32_t script_access_mode_ = kScriptAccessUnset;
  uint8_t lock_root_override_ = 0;
};

// Charges the log lines of work done for a movie while no code of it runs
// (its load's data, its queued requests) to its context's account; at the
// end the current context's is in force again. The context is held for the
// scope.
class LogChargeScope {
 public:
  LogChargeScope(const ScriptSecurity& security, SecurityContext* context);
  ~LogChargeScope();
  LogChargeScope(const LogChargeScope&) = delete;
  LogChargeScope& operator=(const LogChargeScope&) = delete;

 private:
  const ScriptSecurity& security_;
  SecurityContext* context_;
};

#endif  // PLAYER_CORE_SCRIPT_SECURITY_H_
