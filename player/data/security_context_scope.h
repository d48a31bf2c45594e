// Runs a stretch of engine code under another security context: the
// player's running (current) and effective contexts are saved, switched,
// and restored when the scope ends. Lookups made for an object run under
// the context that owns it.
#ifndef PLAYER_DATA_SECURITY_CONTEXT_SCOPE_H_
#define PLAYER_DATA_SECURITY_CONTEXT_SCOPE_H_

class AsObject;
class ScriptPlayer;
class SecurityContext;

class SecurityContextScope {
 public:
  // Inactive until switched.
  explicit SecurityContextScope(ScriptPlayer* player) : player_(player) {}
  ~SecurityContextScope();
  SecurityContextScope(const SecurityContextScope&) = delete;
  SecurityContextScope& operator=(const SecurityContextScope&) = delete;

  // The context becomes the current one and, as a rule, the effective
  // one. Nothing for null, for the context already current, or once the
  // scope is active. A context sharing its caller's domain, entered from
  // script code of that domain, keeps the caller's rights: SWF 7 code
  // switches nothing at all, older code stays the effective context.
  void Switch(SecurityContext* context);
  void Enter(SecurityContext* context) { Switch(context); }
  // The object's owning context (nothing for a null object).
  void EnterForObject(AsObject* object);
  // While the scope lasts, the player's current and effective contexts may
  // read local data (only an active scope grants).
  void GrantLocalAccess();
  bool active() const { return active_; }

 private:
  ScriptPlayer* player_;
  SecurityContext* saved_current_ = nullptr;    // one reference while active
  SecurityContext* saved_effective_ = nullptr;  // one reference while active
  bool active_ = false;
  bool granted_ = false;
};

// Runs a section with no current context (the collector and a few player
// operations), restoring the saved one at its end.
class UnrestrictedScope {
 public:
  explicit UnrestrictedScope(ScriptPlayer* player);
  ~UnrestrictedScope();
  UnrestrictedScope(const UnrestrictedScope&) = delete;
  UnrestrictedScope& operator=(const UnrestrictedScope&) = delete;

 private:
  ScriptPlayer* player_;
  SecurityContext* saved_current_;  // one reference
};

#endif  // PLAYER_DATA_SECURITY_CONTEXT_SCOPE_H_
