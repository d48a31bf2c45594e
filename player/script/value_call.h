// A call the player makes because code touched a value: a watch's callback
// on a store, a getter on a read, a setter on a store, __resolve on a
// missing name, toString or valueOf in a conversion or comparison, the
// class a conversion or a read of stored data builds, a new clip's class.
//
// The code that touched the value did not choose the function, so the call
// runs with at most the rights of the movie that did: the one that owns
// the object holding the function (and, for a watch, the one that set it,
// whichever has less), and never with more than the touching code has. A
// native or a class library function (apply, call, ...) acts for that, and
// so does every native it calls in turn. The touching code must still be
// one that may call the function at all.
//
// CorePlayer::CallForValue is the one door that makes such a call and sets
// its rights, and the only call ScriptPlayer offers the script layer's
// objects: a ValueCall names where the function was found (objects and a
// watch record), never a context to run under, and only the door reads
// the watch's.
#ifndef PLAYER_SCRIPT_VALUE_CALL_H_
#define PLAYER_SCRIPT_VALUE_CALL_H_

#include <cstdint>

class AsName;
class AsObject;
class CorePlayer;
class SecurityContext;
struct AsValue;
struct WatchRecord;

class ValueCall {
 public:
  // The function found as a member of holder (self, or an object on self's
  // prototype chain), called with this = self: a getter or a setter, whose
  // super stands for the class above holder. Without a holder (__resolve,
  // the class that builds a read object) self's movie chose it.
  static ValueCall Member(AsObject* self, AsObject* holder, const AsValue* function) {
    return ValueCall(self, holder, function, nullptr, nullptr);
  }
  // The method name of self, looked up as the touching code looks it up
  // (toString, valueOf, a class of _global).
  static ValueCall Method(AsObject* self, AsName* name) {
    return ValueCall(self, nullptr, nullptr, name, nullptr);
  }
  // The callback of a watch the watched object keeps.
  static ValueCall Watch(AsObject* watched, const WatchRecord& record);

  // The arguments, first first (none unless given).
  ValueCall& With(int32_t argc, const AsValue* args) {
    argc_ = argc;
    args_ = args;
    return *this;
  }
  // Called as a constructor of a new object, whose value is the result.
  ValueCall& Constructing() {
    construct_ = true;
    return *this;
  }

  // What is called, and how; the rights are the door's alone to read.
  AsObject* self() const { return self_; }
  AsObject* holder() const { return holder_; }
  const AsValue* function() const { return function_; }
  AsName* name() const { return name_; }
  int32_t argc() const { return argc_; }
  const AsValue* args() const { return args_; }
  bool constructing() const { return construct_; }

 private:
  friend class CorePlayer;

  ValueCall(AsObject* self, AsObject* holder, const AsValue* function, AsName* name,
            SecurityContext* set_by)
      : self_(self), holder_(holder), function_(function), name_(name), set_by_(set_by) {}

  AsObject* self_;
  AsObject* holder_;          // where the function was found, when known
  const AsValue* function_;   // null: looked up by name_
  AsName* name_;
  SecurityContext* set_by_;   // a watch's: the code that set it
  int32_t argc_ = 0;
  const AsValue* args_ = nullptr;
  bool construct_ = false;
};

#endif  // PLAYER_SCRIPT_VALUE_CALL_H_
