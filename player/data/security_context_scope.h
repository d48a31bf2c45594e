// Runs a stretch of engine code under another security context: the
// player's running and effective contexts are saved, switched, and restored
// when the scope ends. Lookups made for an object run under the context
// that owns it.
#ifndef PLAYER_DATA_SECURITY_CONTEXT_SCOPE_H_
#define PLAYER_DATA_SECURITY_CONTEXT_SCOPE_H_

class AsObject;
class ScriptPlayer;
class SecurityContext;

class SecurityContextScope {
 public:
  explicit SecurityContextScope(ScriptPlayer* player);
  ~SecurityContextScope();
  SecurityContextScope(const SecurityContextScope&) = delete;
  SecurityContextScope& operator=(const SecurityContextScope&) = delete;

  // Both contexts become the given one (nothing for null).
  void Enter(SecurityContext* context);
  void Switch(SecurityContext* context) { Enter(context); }
  // The object's owning context (nothing for a null object).
  void EnterForObject(AsObject* object);

 private:
  ScriptPlayer* player_;
  SecurityContext* saved_current_;
  SecurityContext* saved_effective_;
  bool entered_ = false;
};

#endif  // PLAYER_DATA_SECURITY_CONTEXT_SCOPE_H_
