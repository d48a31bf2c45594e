// Native table 101: the methods of Object.prototype, Object.registerClass,
// the Object (and Function) constructor, Function.prototype's call and
// apply, and AsBroadcaster's broadcastMessage. The receiver is this as an
// object; without one a call answers undefined, except the constructor
// called without new. Nothing here raises a script error.
#include "player/core/native_table_dispatchers.h"
#include "player/core/core_player.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/script/prototype_walk.h"

namespace {

// The values are the index a native function of this table carries and ObjectProc switches on.
// Renumbering one would make names that are already bound run another method.
enum ObjectMethod : int32_t {
  kWatch = 0,
  kUnwatch = 1,
  kAddProperty = 2,
  kValueOf = 3,
  kToString = 4,
  kHasOwnProperty = 5,
  kIsPrototypeOf = 6,
  kIsPropertyEnumerable = 7,
  kRegisterClass = 8,
  kConstructor = 9,
  kCall = 10,
  kApply = 11,
  kBroadcastMessage = 12,
};

// More arguments than a script could push are not taken from an array's
// length, and no more listeners than this are called.
constexpr int32_t kMaxSpreadArguments = 65536;
constexpr int32_t kMaxListeners = 65536;

bool IsUndefinedOrNull(const AsValue& value) {
  const int type = value.GetType();
  return type == AsValue::kTypeUndefined || type == AsValue::kTypeNull;
}

// The own property the first argument names, or null.
AsProperty* OwnProperty(AsNativeCall* call, AsObject* receiver) {
  // Without an argument, or when no name can be made of it, the answer is null, which both callers
  // report as false rather than undefined.
  if (call->argc < 1) return nullptr;
  HeldName name(call->player->ValueToName(&call->args[0]));
  return name.get() ? receiver->FindProperty(name.get()) : nullptr;
}

// Climbs the prototype chain of the value's object and compares by identity, so only the receiver
// itself counts, not an object that looks like it. The walk gets the running SWF version.
bool IsPrototypeOf(CorePlayer* player, AsObject* receiver, AsValue* value) {
  AsObject* object = player->ValueToObject(value);
  const int version = player->GetActiveSwfVersion();
  PrototypeWalk walk = PrototypeWalk::Above(object, version);
  while (AsObject* p = walk.Next()) {
    if (p == receiver) return true;
  }
  return false;
}

// Calls the function with this and the arguments already pushed, runs what
// it queued and pops its result.
void CallPushed(CorePlayer* player, AsObject* self, const AsValue* function, int32_t argc,
                AsValue* result) {
  // When CallFunctionValue answers false there is nothing to run and the result is popped at once.
  // When it answers true, the queued actions have to run first, since they leave the value to pop.
  bool done = true;
  if (player->CallFunctionValue(self, nullptr, function, argc, false)) {
    done = player->RunActionQueue(1, 0) != 0;
  }
  // A run of the queue that answers 0 leaves nothing popped, and result keeps what it held before
  // the call.
  if (done) player->PopValue(result);
}

// call (this, args...) and apply (this, array).
void CallOrApply(AsNativeCall* call, AsObject* receiver) {
  CorePlayer* player = call->player;
  // A receiver that is no function ends call and apply with undefined, before anything is pushed.
  if (!receiver->IsFunction()) return;
  Allocator* cells = player->ScriptAllocator();
  AsObject* self = nullptr;
  // A missing, undefined or null first argument makes the global object this, so f.call() and
  // f.call(null) run alike.
  if (call->argc > 0 && !IsUndefinedOrNull(call->args[0])) {
    self = player->ValueToObject(&call->args[0]);
  } else {
    self = player->GetGlobalObject(true);
  }
  if (!self) return;
  // The root of level zero is accepted without asking; any other this must pass the access check.
  // Both tests come before the first push, so a refusal leaves the stack as it was.
  const bool own_root = self == &player->movies().level_zero()->script_object;
  if (!own_root && !player->CanAccessObject(self, 1)) return;
  ScopedValue function(cells);
  function.value.InitObject(cells, receiver, nullptr);
  int32_t count = 0;
  if (call->index == kCall) {
    // The first argument after this goes on top.
    for (int32_t i = call->argc - 1; i >= 1; --i) player->PushCopy(&call->args[i]);
    // The count has to match the pushes above: call(obj, 1, 2) has argc 3, pushes args[2], then
    // args[1], and gives 2. With call(obj) it is 0.
    count = call->argc > 1 ? call->argc - 1 : 0;
  } else if (call->argc > 1) {
    if (AsObject* array = player->ValueToObject(&call->args[1])) {
      const int32_t length = array->GetLength();
      // A script can set any length, so it is held to 0..65536: -3 gives 0 and 70000 gives 65536.
      count = length < 0 ? 0 : (length > kMaxSpreadArguments ? kMaxSpreadArguments : length);
      ScopedValue element(cells);
      // Elements go from the last to the first, so that element 0 ends on top, the same order call
      // uses for its arguments.
      for (int32_t i = count - 1; i >= 0; --i) {
        array->GetElement(i, &element.value);
        player->PushCopy(&element.value);
      }
    }
  }
  // For apply without a second argument, or with one that gives no object, count is still 0 and
  // the function runs without arguments.
  CallPushed(player, self, &function.value, count, &call->result);
}

// Calls the event's method on one listener with the extra arguments; true
// when the listener was an object.
bool Notify(AsNativeCall* call, AsValue* listener, const char* event) {
  CorePlayer* player = call->player;
  AsObject* object = player->ValueToObject(listener);
  if (!object) return false;
  // The arguments are pushed anew for each listener, and only after the object test, so a listener
  // that is no object leaves nothing on the stack. args[0] is the event name and is not passed on.
  for (int32_t i = call->argc - 1; i >= 1; --i) player->PushAccessible(&call->args[i]);
  const int32_t argc = call->argc > 1 ? call->argc - 1 : 0;
  bool done = true;
  if (player->CallMethod(object, nullptr, event, argc, false, false)) {
    done = player->RunActionQueue(1, 0) != 0;
  }
  // What the handler returned is of no use to a broadcast, but it must come off the stack before
  // the next listener is called.
  if (done) player->DropValue();
  return true;
}

// Answers true when at least one listener was an object. Otherwise, as with no _listeners, no
// event name or an empty list, the result stays undefined.
void BroadcastMessage(AsNativeCall* call, AsObject* receiver) {
  CorePlayer* player = call->player;
  Allocator* cells = player->ScriptAllocator();
  ScopedValue listeners_value(cells);
  if (!player->LookupVariableByName(receiver, "_listeners", &listeners_value.value)) return;
  AsObject* listeners = player->ValueToObject(&listeners_value.value);
  if (!listeners) return;
  char* event = call->argc > 0 ? player->ValueToString(&call->args[0]) : nullptr;
  // The event text is owned here from this point on, and every path below reaches the Free at the
  // end. The returns above hold no text yet.
  if (!event) return;
  int32_t length = listeners->GetLength();
  if (length < 0) length = 0;
  if (length > kMaxListeners) length = kMaxListeners;
  bool notified = false;
  ScopedValue element(cells);
  if (player->GetActiveSwfVersion() < 7) {
    // The live array: what a handler changes, later listeners see.
    for (int32_t i = 0; i < length && !player->abortScript(); ++i) {
      // The length was read before the loop, so a listener appended by a handler is not called
      // this time. If the handler at index 0 removes itself and the rest move down, the next read
      // is index 1 and the listener now at 0 is passed over.
      listeners->GetElement(i, &element.value);
      if (Notify(call, &element.value, event)) notified = true;
    }
  } else if (length > 0) {
    // A copy: listeners added or removed by a handler do not change this
    // broadcast.
    auto* copy = static_cast<AsValue*>(player->HeapAllocator()->Alloc(sizeof(AsValue) * length));
    // Without memory for the copy no listener is called and the result stays undefined.
    if (copy) {
      for (int32_t i = 0; i < length; ++i) {
        // The block is raw memory, so each cell is made a valid undefined value before GetElement
        // stores into it.
        copy[i] = AsValue::Undefined();
        listeners->GetElement(i, &copy[i]);
      }
      for (int32_t i = 0; i < length && !player->abortScript(); ++i) {
        if (Notify(call, &copy[i], event)) notified = true;
      }
      // Every cell is released, also when an abort cut the calls short, because freeing the block
      // does not release the values in it.
      for (int32_t i = 0; i < length; ++i) copy[i].Release(cells);
      player->HeapAllocator()->Free(copy);
    }
  }
  cells->Free(event);
  if (notified) call->result.SetBoolean(cells, true);
}

// The Object constructor; also the Function constructor.
void Construct(AsNativeCall* call) {
  CorePlayer* player = call->player;
  Allocator* cells = player->ScriptAllocator();
  const bool given = call->argc > 0 && !IsUndefinedOrNull(call->args[0]);
  if (given) {
    // The argument's object form replaces a new object.
    player->WrapPrimitive(&call->args[0], &call->result);
    return;
  }
  // With new and no usable argument the result is left unset, and the object being constructed
  // stands. Only a plain call has to make one.
  if (call->constructing) return;
  if (AsObject* object = call->result.NewObject(player, false)) {
    player->SetObjectClass(object, "Object", false);
  }
  (void)cells;
}

}  // namespace

void ObjectProc(AsNativeCall* call) {
  if (!call || !call->player) return;
  CorePlayer* player = call->player;
  Allocator* cells = player->ScriptAllocator();
  // The constructor is handled before this is converted, since it needs no receiver and must also
  // work when there is none.
  if (call->index == kConstructor) {
    Construct(call);
    return;
  }
  AsObject* receiver = player->ValueToObject(&call->self);
  if (!receiver) return;
  switch (call->index) {
    case kWatch: {
      bool watched = false;
      if (call->argc >= 2) {
        HeldName name(player->ValueToName(&call->args[0]));
        // Stands in for the fourth value when the script gave no user data, so Watch gets a valid
        // pointer either way.
        const AsValue none = AsValue::Undefined();
        watched = name.get() && receiver->Watch(name.get(), &call->args[1],
                                                 call->argc > 2 ? &call->args[2] : &none);
      }
      // Too few arguments answer false here, not undefined; unwatch, addProperty and registerClass
      // do the same.
      call->result.SetBoolean(cells, watched);
      break;
    }
    case kUnwatch: {
      bool removed = false;
      if (call->argc >= 1) {
        HeldName name(player->ValueToName(&call->args[0]));
        removed = name.get() && receiver->Unwatch(name.get());
      }
      call->result.SetBoolean(cells, removed);
      break;
    }
    case kAddProperty: {
      bool added = false;
      if (call->argc >= 3) {
        if (char* name = player->ValueToString(&call->args[0])) {
          added = receiver->AddAccessorProperty(name, &call->args[1], &call->args[2]);
          // The name text belongs to this call and is freed whether or not the property was added.
          cells->Free(name);
        }
      }
      call->result.SetBoolean(cells, added);
      break;
    }
    case kValueOf:
      call->result.SetObject(cells, receiver);
      break;
    case kToString:
      call->result.SetCString(cells, receiver->IsFunction() ? "[type Function]" : "[object Object]",
                              player->GetActiveSwfVersion(), 1);
      break;
    case kHasOwnProperty: {
      AsProperty* p = OwnProperty(call, receiver);
      // A property with kPropHiddenSwf6Up counts as absent whatever version is running.
      // isPropertyEnumerable below does not look at that flag.
      call->result.SetBoolean(cells, p && !(p->flags & kPropHiddenSwf6Up));
      break;
    }
    case kIsPrototypeOf:
      call->result.SetBoolean(cells,
                              call->argc > 0 && IsPrototypeOf(player, receiver, &call->args[0]));
      break;
    case kIsPropertyEnumerable: {
      AsProperty* p = OwnProperty(call, receiver);
      call->result.SetBoolean(cells, p && !(p->flags & kPropDontEnum));
      break;
    }
    case kRegisterClass: {
      bool registered = false;
      if (call->argc >= 2) {
        AsValue* klass = &call->args[1];
        AsObject* constructor = klass->GetObject();
        // registerClass(name, null) and registerClass(name, undefined) take the registration away
        // by passing a null constructor. Any other value that is not a function answers false, and
        // the name is then not even converted.
        const bool removal = IsUndefinedOrNull(*klass);
        if (removal || (constructor && constructor->IsFunction())) {
          if (char* name = player->ValueToString(&call->args[0])) {
            registered = player->RegisterClassForName(name, removal ? nullptr : constructor);
            cells->Free(name);
          }
        }
      }
      call->result.SetBoolean(cells, registered);
      break;
    }
    case kCall:
    case kApply:
      CallOrApply(call, receiver);
      break;
    case kBroadcastMessage:
      BroadcastMessage(call, receiver);
      break;
    default:
      break;
  }
}
