// Calls of script functions. Every call goes through Call: it finds the
// function (given, or by name as a member of this, or as a variable seen
// from the timeline), checks the recursion limit, and runs a native at once
// or sets up a frame for a function defined in bytecode (function_frame.cpp),
// which the action queue then runs. Whatever happens, a call that runs
// (abortScript clear, argument count not negative) pops its arguments and
// leaves one value: the native's result, the new object of a constructor, or
// undefined when nothing was called; a bytecode call leaves its result to
// its frame.
//
// Also here: the small routines built on the call (calling by name, calls
// with an argument array, broadcasts) and the value pushed for an argument.
#include "player/core/core_player.h"

#include <optional>

#include "player/script/operand_stack.h"

#include "player/core/net/owning_context.h"
#include "player/data/security_context_scope.h"
#include "player/script/as_function_object.h"
#include "player/script/as_name.h"
#include "player/script/as_native_call.h"
#include "player/script/as_object.h"
#include "player/script/player_call.h"
#include "player/script/security_context.h"
#include "player/script/value_call.h"

namespace {

// "constructor" of an object made by new below SWF 7: hidden, and
// invisible to SWF 6 and later code.
constexpr uint16_t kConstructorFlags = kPropDontEnum | kPropHiddenSwf6Up;
// "__constructor__" of an object made by new: hidden, invisible to SWF 5.
constexpr uint16_t kClassConstructorFlags = kPropDontEnum | kPropHiddenSwf5;
// Natives with up to this many arguments take them from the native stack.
constexpr int kInlineArguments = 8;

bool IsEmptyName(const AsName* name) { return !name || !name->text() || !name->text()[0]; }

// Takes up to argc arguments off the stack.
void DropArguments(OperandStack* stack, int argc) {
  const int32_t count = stack->count();
  stack->DropTo(argc < count ? count - argc : 0);
}

}  // namespace

// ---- Entry points ----

bool CorePlayer::CallMethod(AsObject* self, Timeline* timeline, const char* name, int argc,
                            bool construct, bool from_event) {
  // An event's handler is found and called as the movie whose object hears
  // the event, whatever code (or none) runs now: the call's access test
  // then decides whether a function set there may run.
  SecurityContextScope as_owner(this);
  if (from_event && self) as_owner.Enter(OwningContext(self));
  AsName* interned = name && name[0] ? AsNameTable::Intern(name, this) : nullptr;
  if (name && name[0] && !interned) {
    // Nothing can be looked up without the name.
    if (argc >= 0 && !abortScript()) {
      DropArguments(&operandStack, argc);
      operandStack.PushUndefined();
    }
    return false;
  }
  const CallSpec call{self, timeline, interned, nullptr, argc, construct, true, 0, from_event};
  const bool pushed = Call(call);
  if (interned) interned->DropRef();
  return pushed;
}

bool CorePlayer::CallMethodNamed(AsObject* self, Timeline* timeline, AsName* name, int argc,
                                 bool construct, uint32_t lookup_flags) {
  const CallSpec call{self, timeline, name, nullptr, argc, construct, true, lookup_flags, false};
  return Call(call);
}

bool CorePlayer::CallFunctionValue(AsObject* self, Timeline* timeline, const AsValue* function,
                                   int argc, bool construct) {
  const CallSpec call{self, timeline, nullptr, function, argc, construct, true, 0, false};
  return Call(call);
}

bool CorePlayer::CallMethodByName(AsObject* object, const char* name, int argc) {
  return CallMethod(object, nullptr, name, argc, false, false);
}

bool CorePlayer::CallForValue(const ValueCall& call, AsValue* result) {
  if (call.argc_ < 0 || abortScript()) return false;
  Allocator* cells = ScriptAllocator();
  // The function: given (Call holds it from before anything runs), or the
  // method found as the touching code finds it, held here.
  const AsValue* function = call.function_;
  ScopedValue found(cells);
  AsObject* holder = call.holder_;
  AsObject* site_holder = call.holder_;
  if (!function) {
    if (!call.self_ || !call.name_) return false;
    AsObject* owner = nullptr;
    if (!LookupVariable(call.self_, call.name_, &found.value, 0, &owner)) return true;
    function = &found.value;
    // The object walked before the one that holds it; SWF 7 code's frame
    // is told the holder, older code's finds it by the name.
    const int version = GetActiveSwfVersion();
    holder = owner ? owner->GetPrototype(version) : nullptr;
    site_holder = version >= 7 ? holder : nullptr;
  }
  AsObject* callee = function->GetObject();
  if (!callee || !callee->IsFunction()) return !call.function_;
  // The common case, a movie's own function on its own object touched by
  // its own code, has nothing to decide.
  SecurityContext* touching = net_.script_security().current();
  const AsObject* where = holder ? holder : call.self_;
  const bool own = callee->security_context() == touching && !call.set_by_ && where &&
                   where->security_context() == touching;
  std::optional<SecurityContextScope> rights;
  if (!own && !EnterRightsForValue(&rights, call, callee, holder, false)) {
    result->SetUndefined(cells);
    return true;
  }
  // The first argument goes on top.
  for (int32_t i = call.argc_ - 1; i >= 0; --i) PushCopy(&call.args_[i]);
  CallSpec how{call.self_, nullptr, call.function_ ? nullptr : call.name_, function,
               call.argc_, call.construct_, true, 0, false};
  how.takes_function = !call.function_;
  how.holder = site_holder;
  bool done = true;
  if (Call(how)) done = RunActionQueue(1, 0) != 0;
  // A run that did not finish left no result.
  if (done) {
    ScopedValue out(cells);
    PopValue(&out.value);
    result->Move(cells, &out.value);
  }
  return true;
}

bool CorePlayer::EnterRightsForValue(std::optional<SecurityContextScope>* scope,
                                     const ValueCall& call, AsObject* callee, AsObject* holder,
                                     bool from_event) {
  // The touching code must be one that may call the function at all.
  SecurityContext* touching = net_.script_security().current();
  if (callee->security_context() != touching &&
      RightsToCall(callee, from_event) == CallRights::kRefused) {
    return false;
  }
  // Made only where the rights differ: most such calls are a movie's own.
  SecurityContext* rights = RightsForValue(call, holder);
  if (rights != touching) scope->emplace(this).Enter(rights);
  return true;
}

SecurityContext* CorePlayer::LesserRights(SecurityContext* first, SecurityContext* second) {
  // No context is the player's own code, which has every right.
  if (!second || first == second) return first;
  if (!first) return second;
  const bool first_trusted = ContextHasDeviceTrust(first);
  if (first_trusted != ContextHasDeviceTrust(second)) return first_trusted ? second : first;
  return second;
}

SecurityContext* CorePlayer::RightsForValue(const ValueCall& call, AsObject* holder) {
  AsObject* where = holder ? holder : call.self_;
  SecurityContext* chooser = where ? where->security_context() : nullptr;
  // A watch set on another movie's object: the lesser of the two, and
  // between two of equal trust the code that set it.
  if (call.set_by_) chooser = LesserRights(chooser, call.set_by_);
  // Never more than the touching code has either; between two of equal
  // trust, the movie that chose the function.
  return LesserRights(net_.script_security().current(), chooser);
}

bool CorePlayer::RunEventCall(AsObject* object, const char* name, int argc, SecurityContext* owner) {
  if (!object || !TakesPlayerCall(owner)) return false;
  AsValue self = AsValue::Undefined();
  self.InitObject(ScriptAllocator(), object, this);
  PlayerCall* call = PlayerCall::New(this, self, name, argc);
  self.Release(ScriptAllocator());
  RunPlayerCall(call, owner);
  return true;
}

bool CorePlayer::CallMethodToEnd(AsObject* object, const char* name, int argc) {
  SecurityContextScope as_owner(this);
  EnterOwnerWhenNoCodeRuns(&as_owner, object);
  // A movie's own run, which may wait aside (and leaves nothing to drop).
  if (RunEventCall(object, name, argc, net_.script_security().current())) return true;
  bool done = true;
  if (CallMethodByName(object, name, argc)) done = RunActionQueue(1, 0) != 0;
  if (!done) return false;
  ScopedValue result(ScriptAllocator());
  PopValue(&result.value);
  return true;
}

bool CorePlayer::BroadcastToListeners(AsObject* broadcaster, const char* event, int argc,
                                      const AsValue* args) {
  if (!broadcaster || !event || argc < 0 || abortScript()) return false;
  SecurityContextScope as_owner(this);
  EnterOwnerWhenNoCodeRuns(&as_owner, broadcaster);
  Allocator* cells = ScriptAllocator();
  SecurityContext* owner = net_.script_security().current();
  if (TakesPlayerCall(owner)) return BroadcastAsEventCalls(broadcaster, event, argc, args, owner);
  broadcaster->AddRef();
  // broadcastMessage(event, args...): the event name is the first argument.
  for (int i = argc - 1; i >= 0; --i) PushAccessible(&args[i]);
  AsValue name = AsValue::Undefined();
  const int code_page = PlatformCodePage();
  name.SetCString(cells, event, GetActiveSwfVersion(), code_page ? code_page : 1);
  PushValue(&name);
  bool done = true;
  if (CallMethod(broadcaster, nullptr, "broadcastMessage", argc + 1, false, false)) {
    done = RunActionQueue(1, 0) != 0;
  }
  ScopedValue result(cells);
  if (done) PopValue(&result.value);
  broadcaster->Release(cells);
  return result.value.GetType() == AsValue::kTypeBoolean && result.value.GetBoolean();
}

bool CorePlayer::BroadcastAsEventCalls(AsObject* broadcaster, const char* event, int argc,
                                       const AsValue* args, SecurityContext* owner) {
  // broadcastMessage's steps (a copy of the listeners), each listener's
  // call a run of its own: a later one waits behind one that waits aside.
  Allocator* cells = ScriptAllocator();
  ScopedValue listeners_value(cells);
  if (!LookupVariableByName(broadcaster, "_listeners", &listeners_value.value)) return false;
  AsObject* listeners = ValueToObject(&listeners_value.value);
  int32_t length = listeners ? listeners->GetLength() : 0;
  if (length <= 0) return false;
  if (length > kMaxEventListeners) length = kMaxEventListeners;
  auto* copy = static_cast<AsValue*>(HeapAllocator()->Alloc(sizeof(AsValue) * static_cast<size_t>(length)));
  if (!copy) return false;
  for (int32_t i = 0; i < length; ++i) {
    copy[i] = AsValue::Undefined();
    listeners->GetElement(i, &copy[i]);
  }
  for (int32_t i = 0; i < length && !abortScript(); ++i) {
    AsObject* listener = ValueToObject(&copy[i]);
    if (!listener) continue;
    for (int32_t k = argc - 1; k >= 0; --k) PushAccessible(&args[k]);
    AsValue self = AsValue::Undefined();
    self.InitObject(cells, listener, this);
    PlayerCall* call = PlayerCall::New(this, self, event, argc);
    self.Release(cells);
    RunPlayerCall(call, owner);
  }
  for (int32_t i = 0; i < length; ++i) copy[i].Release(cells);
  HeapAllocator()->Free(copy);
  return true;
}

void CorePlayer::EnterOwnerWhenNoCodeRuns(SecurityContextScope* scope, AsObject* object) {
  // A call the player makes with no code running (a load's, a socket's or
  // a sound's event) runs as the movie whose object it calls, never
  // unrestricted: the object's owner is the code that set the callback up,
  // and what the callback names is looked up as that code would.
  if (object && !net_.script_security().current()) scope->Enter(OwningContext(object));
}

bool CorePlayer::ActsForItsCaller(AsObject* callee) {
  if (callee->extra()->native_function || AsFunctionObject::IsPlayerCode(callee)) return true;
  const SecurityContext* owner = callee->security_context();
  return owner && (owner->flags() & SecurityContext::kSharesCallerDomain);
}

SecurityContext* CorePlayer::RequestingContext() {
  SecurityContext* current = net_.script_security().current();
  if (current && (current->flags() & SecurityContext::kSharesCallerDomain)) {
    if (SecurityContext* effective = EffectiveSecurityContext()) return effective;
  }
  return current;
}

CorePlayer::CallRights CorePlayer::RightsToCall(AsObject* callee, bool from_event) {
  // A call runs as the movie whose code made the function, so the calling
  // code must be one that may access that movie: else a function value
  // that reached a child (a caller, a callback's argument, a getter's
  // result) would run with its maker's rights. A function of no movie (the
  // player's own) runs as its caller.
  SecurityContext* owner = callee->security_context();
  SecurityContext* current = net_.script_security().current();
  if (owner == current || !owner) return CallRights::kAsMaker;
  // The player's own calls run unrestricted, but an event's call has the
  // context of the object that heard it: one without any runs no movie's
  // function.
  if (!current) return from_event ? CallRights::kRefused : CallRights::kAsMaker;
  // The class library's contexts run as code of their own domain.
  if ((owner->flags() & SecurityContext::kSharesCallerDomain) &&
      owner->GetDomainForm(true) == current->GetDomainForm(true) &&
      owner->GetDomainForm(false) == current->GetDomainForm(false)) {
    return CallRights::kAsMaker;
  }
  if (!CanAccessObject(callee, 1)) return CallRights::kRefused;
  // Whatever starts a load or a request for script (loadMovie, loadClip,
  // XML.load, loadSound, connect, ...) reads the running code's context:
  // the code that asks, not the movie whose clip or object it names.
  if (ActsForItsCaller(callee)) return CallRights::kAsCaller;
  // Old movies reach each other's data whatever their sites, but the
  // device's trust is no data: a trusted movie's function that old code
  // reaches only that way runs with the caller's rights.
  if (SecurityContext::OpenOnlyAsOldMovies(current, owner) && !ContextHasDeviceTrust(current) &&
      ContextHasDeviceTrust(owner)) {
    return CallRights::kAsCaller;
  }
  return CallRights::kAsMaker;
}

void CorePlayer::PushAccessible(const AsValue* value) {
  bool reachable = true;
  switch (value->GetType()) {
    case AsValue::kTypeClip:
      // Resolving checks the access and finds no clip when it is gone.
      reachable = value->GetTimeline() != nullptr;
      break;
    case AsValue::kTypeObject:
      reachable = CanAccessObject(value->GetObject(), 0);
      break;
    default:
      break;
  }
  if (reachable) {
    PushCopy(value);
    return;
  }
  AsValue null_value{AsValue::kNull};
  PushValue(&null_value);
}

// ---- The call ----

bool CorePlayer::Call(const CallSpec& call) {
  if (call.argc < 0) {
    ReportCorruptCode();
    return false;
  }
  if (abortScript()) return false;
  Allocator* cells = ScriptAllocator();
  const int version = GetActiveSwfVersion();

  // The function, held for the length of the call, and this.
  ScopedValue found(cells);
  AsObject* callee = nullptr;
  AsObject* self = call.self;
  MemberSite site{nullptr, nullptr, nullptr};
  if (call.function) {
    if (call.takes_function) {
      found.value.Move(cells, const_cast<AsValue*>(call.function));
    } else {
      found.value.Copy(cells, call.function);
    }
    callee = found.value.GetObject();
    site.holder = call.holder;
    // A member its caller looked up by name (CallForValue's method).
    if (call.name) {
      site.start = self;
      site.name = call.name;
    }
  } else if (IsEmptyName(call.name)) {
    found.value.InitObject(cells, self, nullptr);
    callee = self;
  } else if (self) {
    AsObject* owner = nullptr;
    if (LookupVariable(self, call.name, &found.value, call.lookup_flags,
                       version >= 7 ? &owner : nullptr)) {
      callee = found.value.GetObject();
      // The owner is the object walked just before the one that holds the
      // member (SWF 7 code only); the frame finds the holder itself when
      // it needs it and was not told.
      site.start = self;
      site.name = call.name;
      if (owner) site.holder = owner->GetPrototype(version);
    }
  } else {
    AsObject* variable_holder = nullptr;
    if (GetVariable(call.timeline, call.name, &found.value, call.lookup_flags, &variable_holder)) {
      callee = found.value.GetObject();
      self = variable_holder;
    }
  }

  // Recursion counts both bytecode frames and nested native runs.
  if (callee && (frames()->depth() >= maxRecursion || runDepth >= maxRecursion)) {
    ReportStackOverflow();
    callee = nullptr;
  } else if (callee && PastOwnDepthLimit()) {
    // The calling code's own movie allows it no deeper.
    callee = nullptr;
  }

  bool construct = call.construct;
  bool new_object = call.construct && call.new_object;
  // A new object is an instance of the constructor's class, whichever
  // object held the constructor.
  if (new_object) site = MemberSite{nullptr, nullptr, nullptr};
  if (callee && IsSuperObject(callee)) {
    // super(...): the constructor of the class above runs on the object
    // behind the super reference, as a constructor that makes nothing new.
    // A constructor's super names the prototype of its class, whose
    // "__constructor__" is the class above; others look where they stand.
    const AsValue* class_prototype = callee->GetCommonValue(CommonName::kPrototype);
    AsObject* holder = class_prototype ? class_prototype->GetObject() : nullptr;
    if (!holder) holder = callee->extra()->GetSuperTarget();
    const AsValue* constructor =
        holder ? holder->GetCommonValue(CommonName::kConstructorOfClass) : nullptr;
    if ((!constructor || !constructor->GetObject()) && holder) {
      holder = holder->GetPrototype(version);
      constructor = holder ? holder->GetCommonValue(CommonName::kConstructorOfClass) : nullptr;
    }
    if (constructor && constructor->GetObject()) {
      self = InnermostThis(callee);
      ScopedValue kept(cells);
      kept.value.Copy(cells, constructor);
      found.value.Move(cells, &kept.value);
      callee = found.value.GetObject();
      construct = true;
      new_object = false;
      // The constructor's own super stands for the class above the
      // prototype that named it.
      site = MemberSite{nullptr, nullptr, holder};
    } else {
      callee = nullptr;
    }
  }
  const bool callable =
      callee && (callee->extra()->native_function || callee->GetBytecodeFunction());
  if (!callable) {
    DropArguments(&operandStack, call.argc);
    operandStack.PushUndefined();
    return false;
  }

  // Within one movie, the common case, nothing more is asked.
  SecurityContext* run_as = callee->security_context();
  if (run_as != net_.script_security().current()) {
    switch (RightsToCall(callee, call.from_event)) {
      case CallRights::kRefused:
        DropArguments(&operandStack, call.argc);
        operandStack.PushUndefined();
        return false;
      case CallRights::kAsCaller:
        run_as = net_.script_security().current();
        break;
      case CallRights::kAsMaker:
        break;
    }
  }
  SecurityContextScope security(this);
  security.Enter(run_as);

  ScopedValue made(cells);
  if (new_object) {
    AsObject* object = made.value.NewObject(this, false);
    if (!object) {
      DropArguments(&operandStack, call.argc);
      operandStack.PushUndefined();
      return false;
    }
    MakeInstanceOf(object, callee, version);
    self = object;
  }

  if (callee->extra()->native_function) {
    // A native runs on the object behind super references, as bytecode does.
    CallNative(callee, IsSuperObject(self) ? InnermostThis(self) : self, call.timeline, call.argc,
               construct);
    return false;
  }
  if (!PushFunctionFrame(callee, self, site, call.timeline, call.argc, construct, run_as)) {
    // Out of memory while setting the call up: it is given up, and its
    // arguments and result are as for a call of nothing.
    DropArguments(&operandStack, call.argc);
    operandStack.PushUndefined();
    return false;
  }
  // What the caller had before the call: a call stopped with its callee's
  // script gives it back these and undefined (the arguments are taken).
  ScriptFrame* const frame = frames()->TopFrame();
  frame->stack_base = operandStack.count();
  frame->exception_base = pendingExceptions.count();
  if (construct) {
    // The new object is the value of the expression; the constructor's own
    // result is dropped when its frame ends.
    ScopedValue this_value(cells);
    this_value.value.InitObject(cells, self, nullptr);
    PushValue(&this_value.value);
  }
  return true;
}

void CorePlayer::MakeInstanceOf(AsObject* object, AsObject* klass, int version) {
  Allocator* cells = ScriptAllocator();
  if (const AsValue* prototype = klass->GetCommonValue(CommonName::kPrototype)) {
    object->SetPrototype(prototype, 0);
  }
  ScopedValue function_value(cells);
  function_value.value.InitObject(cells, klass, nullptr);
  if (version < 7) {
    // A store makes a member visible to every version: the flag that
    // hides it from SWF 6 and later code goes on afterwards.
    if (AsProperty* p = object->SetCommonProperty(CommonName::kConstructor, &function_value.value,
                                                  0, kConstructorFlags, false)) {
      p->flags = static_cast<uint16_t>(p->flags | kConstructorFlags);
    }
  }
  object->SetCommonProperty(CommonName::kConstructorOfClass, &function_value.value, 0,
                            kClassConstructorFlags, false);
}

void CorePlayer::CallNative(AsObject* function, AsObject* self, Timeline* timeline, int argc,
                            bool construct) {
  Allocator* cells = ScriptAllocator();
  AsValue inline_args[kInlineArguments];
  AsValue* args = inline_args;
  if (argc > kInlineArguments) {
    args = static_cast<AsValue*>(HeapAllocator()->Alloc(sizeof(AsValue) * argc));
    if (!args) {
      DropArguments(&operandStack, argc);
      operandStack.PushUndefined();
      return;
    }
  }
  // The first argument is on top.
  for (int i = 0; i < argc; ++i) {
    args[i] = AsValue::Undefined();
    PopValue(&args[i]);
  }
  AsNativeCall call;
  call.player = this;
  call.caller = timeline;
  call.argc = argc;
  call.args = argc > 0 ? args : nullptr;
  call.constructing = construct ? 1 : 0;
  call.result = AsValue::Undefined();
  call.self.InitObject(cells, self, nullptr);
  call.index = static_cast<int32_t>(function->extra()->native_data);
  AsNativeDispatcher dispatcher = function->extra()->native_function;
  ++runDepth;
  dispatcher(&call);
  --runDepth;
  // A native constructor that answers no object gives the object it ran on.
  const int type = call.result.GetType();
  if (construct && type != AsValue::kTypeObject && type != AsValue::kTypeClip) {
    call.result.Move(cells, &call.self);
  }
  PushValue(&call.result);
  call.self.Release(cells);
  for (int i = 0; i < argc; ++i) args[i].Release(cells);
  if (args != inline_args) HeapAllocator()->Free(args);
}
