// The frame of a call of a function defined in bytecode: its private action
// queue holding the body, the activation object with the parameters, this,
// super and the lazily made "arguments", the scope chain, the function's
// registers with their preloaded values. The interpreter runs the frame's
// queue; the call itself never recurses.
//
// The function's code starts at its parameter count: a DefineFunction2
// function then has its register count and flags, and every parameter its
// register; the code size closes the header and the body follows. The
// definition action checked that all of it lies inside the movie's data, so
// the header is read here without further bounds.
#include <cstring>
#include <new>

#include "player/core/core_player.h"
#include "player/core/net/owning_context.h"
#include "player/script/action_codes.h"
#include "player/script/as_function_object.h"
#include "player/script/as_name.h"
#include "player/script/as_native_call.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"
#include "player/script/as_scope_chain.h"
#include "player/script/constant_pool.h"
#include "player/script/prototype_walk.h"
#include "player/script/security_context.h"

namespace {

// DefineFunction2 flags.
enum : uint16_t {
  kPreloadThis = 0x01,
  kSuppressThis = 0x02,
  kPreloadArguments = 0x04,
  kSuppressArguments = 0x08,
  kPreloadSuper = 0x10,
  kSuppressSuper = 0x20,
  kPreloadRoot = 0x40,
  kPreloadParent = 0x80,
  kPreloadGlobal = 0x100,
};

// "this", "super", "callee", "caller": hidden and permanent.
// How far InnermostThis follows super objects.
constexpr int kMaxSuperChain = 16;
// Arguments a call that keeps no arguments object takes at most off the
// stack into its own room.
constexpr int kInlineArguments = 8;

inline uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The header of the code, parsed once per function and kept with it; null
// without memory.
const FunctionHeader* HeaderOf(AsFunctionObject* function, bool v2) {
  if (const FunctionHeader* kept = function->header()) return kept;
  const uint8_t* code = function->code();
  const uint8_t* p = code;
  const uint16_t count = U16At(p);
  FunctionHeader* header = function->AllocHeader(count);
  if (!header) return nullptr;
  header->param_count = count;
  header->register_count = 0;
  header->flags = 0;
  p += 2;
  if (v2) {
    header->register_count = p[0];
    header->flags = U16At(p + 1);
    p += 3;
  }
  for (uint16_t i = 0; i < count; ++i) {
    header->params[i].reg = v2 ? *p++ : 0;
    header->params[i].name_offset = static_cast<int32_t>(p - code);
    p += strlen(reinterpret_cast<const char*>(p)) + 1;
  }
  header->body_size = U16At(p);
  header->body_offset = static_cast<int32_t>(p + 2 - code);
  function->SetHeader(header);
  return header;
}

// The innermost timeline of a function's captured chain, as
// AsScopeChain::InnermostTimeline finds it: an entry's object that the
// running context owns passes the access check without the call.
Timeline* InnermostTimelineOf(CorePlayer* player, AsScopeChain* chain) {
  SecurityContext* current = player->CurrentSecurityContext();
  ScriptPlayer* owner = chain->player();
  for (int i = chain->count() - 1; i >= 0; --i) {
    AsObjectRef* ref = chain->entry(i);
    AsObject* object = ref->object;
    if (!object || ref->player != player || OwningContext(object) != current) {
      object = ref->Resolve(false);
    }
    Timeline* timeline = object ? object->GetTimeline() : nullptr;
    if (!timeline) continue;
    const bool library = owner == player ? player->CorePlayer::IsClassLibraryTimeline(timeline)
                                         : owner && owner->IsClassLibraryTimeline(timeline);
    if (!library) return timeline;
  }
  return nullptr;
}

// Actions whose run never looks at the frame's activation object beyond
// reading names through the scope, where an empty object without a
// prototype is passed over: stack, register, arithmetic and comparison
// actions, members of objects, calls, jumps and returns. Anything that
// stores by name, defines locals or functions, or puts a with or catch
// scope on the chain (whose entries are counted) is not here.
bool LeavesActivationAlone(uint8_t opcode) {
  switch (opcode) {
    case kActionEnd:
    case kActionAdd: case kActionSubtract: case kActionMultiply: case kActionDivide:
    case kActionEquals: case kActionLess: case kActionAnd: case kActionOr: case kActionNot:
    case kActionStringEquals: case kActionStringLength: case kActionStringExtract:
    case kActionPop: case kActionToInteger: case kActionGetVariable: case kActionStringAdd:
    case kActionTrace: case kActionStringLess: case kActionRandomNumber:
    case kActionMBStringLength: case kActionCharToAscii: case kActionAsciiToChar:
    case kActionGetTime: case kActionMBStringExtract: case kActionMBCharToAscii:
    case kActionMBAsciiToChar: case kActionCallFunction: case kActionReturn:
    case kActionModulo: case kActionNewObject: case kActionInitArray: case kActionInitObject:
    case kActionTypeOf: case kActionAdd2: case kActionLess2: case kActionEquals2:
    case kActionToNumber: case kActionToString: case kActionPushDuplicate:
    case kActionStackSwap: case kActionGetMember: case kActionSetMember:
    case kActionIncrement: case kActionDecrement: case kActionCallMethod:
    case kActionNewMethod: case kActionInstanceOf: case kActionBitAnd: case kActionBitOr:
    case kActionBitXor: case kActionBitLShift: case kActionBitRShift: case kActionBitURShift:
    case kActionStrictEquals: case kActionGreater: case kActionStringGreater:
    case kActionStoreRegister: case kActionConstantPool: case kActionPush: case kActionJump:
    case kActionIf:
      return true;
    default:
      return false;
  }
}

// Whether a body of such actions only: its records read one after another
// fill it exactly, and every jump lands on one of their starts or at the
// end, so no other bytes can run as actions. Bodies with more jumps than
// are looked at count as not.
bool BodyLeavesActivationAlone(const uint8_t* body, uint16_t size) {
  constexpr int kMaxJumps = 32;
  int32_t targets[kMaxJumps];
  int jumps = 0;
  int32_t p = 0;
  while (p < size) {
    const uint8_t opcode = body[p];
    if (!LeavesActivationAlone(opcode)) return false;
    int32_t next = p + 1;
    if (opcode >= 0x80) {
      if (next + 2 > size) return false;
      next += 2 + U16At(body + p + 1);
      if (next > size) return false;
    }
    if (opcode == kActionJump || opcode == kActionIf) {
      if (next - p != 5 || jumps == kMaxJumps) return false;
      const int32_t to = next + static_cast<int16_t>(U16At(body + p + 3));
      if (to < 0 || to > size) return false;
      targets[jumps++] = to;
    }
    p = next;
  }
  // Each target must be the end or a record start.
  int unmatched = 0;
  for (int i = 0; i < jumps; ++i) unmatched += targets[i] != size;
  for (p = 0; p < size && unmatched > 0;) {
    for (int i = 0; i < jumps; ++i) {
      if (targets[i] == p) {
        targets[i] = size;
        --unmatched;
      }
    }
    p += body[p] >= 0x80 ? 3 + U16At(body + p + 1) : 1;
  }
  return unmatched == 0;
}

// A DefineFunction2 call needs no activation object when nothing is ever
// stored on it: every parameter lives in a register, this, arguments and
// super are suppressed or preloaded, and the body leaves it alone (above).
bool CallNeedsActivation(const FunctionHeader& code, const uint8_t* body, bool v2) {
  if (!v2) return true;
  constexpr uint16_t kThisHandled = kSuppressThis | kPreloadThis;
  constexpr uint16_t kArgumentsHandled = kSuppressArguments | kPreloadArguments;
  constexpr uint16_t kSuperHandled = kSuppressSuper | kPreloadSuper;
  if (!(code.flags & kThisHandled) || !(code.flags & kArgumentsHandled) ||
      !(code.flags & kSuperHandled)) {
    return true;
  }
  for (uint16_t i = 0; i < code.param_count; ++i) {
    if (code.params[i].reg == 0) return true;
  }
  return !BodyLeavesActivationAlone(body, code.body_size);
}

// The pieces of a frame that can run out of memory, taken before anything
// changes and given back when one is missing. The frame, its queue and
// scope chain, and up to a few registers come in one block of the frame
// stack's.
struct FrameParts {
  Allocator* heap;
  ScriptFrameStack* frames;
  CallFrameBlock* block = nullptr;
  AsValue* args = nullptr;
  AsValue* registers = nullptr;

  bool Take(int argc, bool keep_args, AsValue* inline_args, int register_count) {
    block = frames->TakeCallBlock(heap);
    if (argc > 0) {
      args = keep_args || argc > kInlineArguments
                 ? static_cast<AsValue*>(heap->Alloc(sizeof(AsValue) * argc))
                 : inline_args;
    }
    if (register_count > CallFrameBlock::kInlineRegisters) {
      registers = static_cast<AsValue*>(heap->Alloc(sizeof(AsValue) * register_count));
    } else if (register_count > 0 && block) {
      registers = block->registers;
    }
    return block && (argc == 0 || args) && (register_count == 0 || registers);
  }
  bool ArgsOnHeap(const AsValue* inline_args) const { return args && args != inline_args; }
  void GiveBack(const AsValue* inline_args) {
    if (block) {
      if (registers == block->registers) registers = nullptr;
      block->queue.~ActionQueue();
      frames->KeepCallBlock(block);
    }
    if (ArgsOnHeap(inline_args)) heap->Free(args);
    if (registers) heap->Free(registers);
  }
};

}  // namespace

// ---- Super objects ----

AsObject* CorePlayer::InnermostThis(AsObject* object) {
  for (int i = 0; i < kMaxSuperChain && IsSuperObject(object); ++i) {
    const AsValue* behind = object->GetCommonValue(CommonName::kThis);
    AsObject* next = behind ? ObjectOfValue(behind) : nullptr;
    if (!next) break;
    object = next;
  }
  return object;
}

AsObject* CorePlayer::MakeSuperObject(AsObject* self, const MemberSite& site, bool construct) {
  const int version = GetActiveSwfVersion();
  Allocator* cells = ScriptAllocator();
  AsObject* stands_for;
  AsObject* class_prototype = nullptr;
  if (construct) {
    // A constructor builds this as an instance of its class, whatever
    // object held the constructor (a package): super is the class above.
    class_prototype = (site.holder ? site.holder : self)->GetPrototype(version);
    stands_for = class_prototype ? class_prototype->GetPrototype(version) : nullptr;
    // A class prototype with nothing above it (its superclass had no
    // prototype object) is all super can stand for; super() still runs
    // the constructor it names.
    if (!stands_for) stands_for = class_prototype;
  } else {
    // The prototype that holds a member function: as the lookup told, else
    // the first object from where it began (through a super reference, from
    // the prototype that stands behind it) that has the member.
    AsObject* holder = site.holder;
    if (!holder && site.start && site.name) {
      AsObject* o = IsSuperObject(site.start) ? site.start->extra()->GetSuperTarget() : site.start;
      PrototypeWalk walk(o, version);
      while (AsObject* candidate = walk.Next()) {
        if (candidate->FindProperty(site.name)) {
          holder = candidate;
          break;
        }
      }
    }
    // super stands for the prototype above the holder, or above this.
    stands_for = (holder ? holder : self)->GetPrototype(version);
  }
  AsObject* super_object = AsObject::New(this, false);
  if (!super_object) return nullptr;
  ScopedValue value(cells);
  value.value.InitObject(cells, self, nullptr);
  super_object->SetCommonProperty(CommonName::kThis, &value.value, 0, kHiddenMember, false);
  value.value.SetUndefined(cells);
  if (class_prototype) {
    value.value.InitObject(cells, class_prototype, nullptr);
    super_object->SetCommonProperty(CommonName::kPrototype, &value.value, 0, kHiddenMember, false);
    value.value.SetUndefined(cells);
  }
  if (stands_for) value.value.InitObject(cells, stands_for, nullptr);
  super_object->SetSuperTarget(&value.value);
  return super_object;
}

// ---- The arguments object ----

bool CorePlayer::EnsureArgumentsAccessors() {
  AsValue& getter_value = *clips_.arguments_accessor(0);
  AsValue& setter_value = *clips_.arguments_accessor(1);
  if (getter_value.GetObject() && setter_value.GetObject()) return true;
  AsObject* getter = getter_value.NewObject(this, false);
  AsObject* setter = setter_value.NewObject(this, false);
  if (!getter || !setter || !getter->SetNativeFunction(&CorePlayer::ArgumentsAccessorCall) ||
      !getter->SetNativeData(0) || !setter->SetNativeFunction(&CorePlayer::ArgumentsAccessorCall) ||
      !setter->SetNativeData(1)) {
    getter_value.Release(ScriptAllocator());
    setter_value.Release(ScriptAllocator());
    return false;
  }
  // Every movie's code shares them: owned by a movie, a call would switch
  // to it, and the arguments object would be that movie's.
  getter->SetSecurityContext(nullptr);
  getter->SetEffectiveContext(nullptr);
  setter->SetSecurityContext(nullptr);
  setter->SetEffectiveContext(nullptr);
  return true;
}

void CorePlayer::ArgumentsAccessorCall(AsNativeCall* call) {
  CorePlayer* player = call->player;
  AsObject* activation = player->ObjectOfValue(&call->self);
  ScriptFrame* frame = player->TopFrame();
  while (frame && (!activation || frame->activation != activation)) frame = frame->below;
  if (!frame) return;
  Allocator* cells = player->ScriptAllocator();
  if (call->index == 0) {
    if (AsObject* arguments = player->ArgumentsObject(frame)) {
      call->result.SetObject(cells, arguments);
    }
    return;
  }
  // A stored object replaces the frame's arguments object.
  AsObject* replacement = call->argc > 0 ? call->args[0].GetObject() : nullptr;
  if (!replacement) return;
  replacement->AddRef();
  if (frame->arguments_object) frame->arguments_object->Release(cells);
  frame->arguments_object = replacement;
}

AsObject* CorePlayer::ArgumentsObject(ScriptFrame* frame) {
  if (frame->arguments_object) return frame->arguments_object;
  Allocator* cells = ScriptAllocator();
  ScopedValue array_value(cells);
  AsObject* array = array_value.value.NewArray(this);
  if (!array) return nullptr;
  AsName* index = nullptr;
  ScopedValue element(cells);
  for (int32_t i = 0; i < frame->arg_count; ++i) {
    element.value.Copy(cells, &frame->args[i]);
    if (AsName::SetIndex(&index, i, this)) array->SetPropertyMove(index, &element.value, 0, 0);
  }
  AsName::Release(&index);
  ScopedValue callee(cells);
  callee.value.InitObject(cells, frame->callee, nullptr);
  array->SetCommonProperty(CommonName::kCallee, &callee.value, 0, kHiddenMember, false);
  // The calling function only for code that may access its movie: a
  // child called from its master gets no function of the master's.
  ScopedValue caller(cells);
  caller.value.word = AsValue::kNull;
  if (ScriptFrame* below = frame->below) {
    AsObject* calling = below->kind != ScriptFrame::kQueue ? below->callee : nullptr;
    if (calling && (calling->security_context() == net_.script_security().current() ||
                    CanAccessObject(calling, 0))) {
      caller.value.InitObject(cells, calling, nullptr);
    }
  }
  array->SetCommonProperty(CommonName::kCaller, &caller.value, 0, kHiddenMember, false);
  array->AddRef();
  frame->arguments_object = array;
  return array;
}

// ---- The frame ----

bool CorePlayer::PushFunctionFrame(AsObject* callee, AsObject* self, const MemberSite& site,
                                   Timeline* timeline, int argc, bool construct,
                                   SecurityContext* run_as) {
  auto* function = static_cast<AsFunctionObject*>(callee);
  if (!function->code()) return false;
  const bool v2 = function->definition() != 0;
  const FunctionHeader* header = HeaderOf(function, v2);
  if (!header) return false;
  const FunctionHeader& code = *header;
  const uint8_t* body = function->code() + code.body_offset;
  Allocator* cells = ScriptAllocator();
  Allocator* heap = HeapAllocator();

  // The code's version is that of the movie whose timeline defined the
  // function; old code runs on the clip of this, newer code on the
  // defining timeline.
  AsScopeChain* captured = function->scope_chain();
  Timeline* defining = captured ? InnermostTimelineOf(this, captured) : nullptr;
  Movie* defining_movie = defining ? TimelineMovie(defining) : nullptr;
  const int version = defining_movie ? MovieSwfVersion(defining_movie) : GetActiveSwfVersion();
  Timeline* target;
  if (version < 6) {
    Timeline* this_clip = self ? self->GetTimeline() : nullptr;
    target = this_clip ? this_clip : (timeline ? timeline : defining);
  } else {
    target = defining ? defining : timeline;
  }

  // Code of SWF 6 and later that never stores on its activation object
  // runs without one: its scope chain is the captured chain, whose first
  // entry then places the timeline in lookups as it would with the object.
  if (function->activation_use() == AsFunctionObject::kActivationUnknown) {
    function->set_activation_use(CallNeedsActivation(code, body, v2)
                                     ? AsFunctionObject::kActivationNeeded
                                     : AsFunctionObject::kActivationNotNeeded);
  }
  const bool with_activation =
      version < 6 || !captured || !captured->player() || captured->count() == 0 ||
      function->activation_use() != AsFunctionObject::kActivationNotNeeded;

  const bool keep_args = !(code.flags & kSuppressArguments);
  AsValue inline_args[kInlineArguments];
  FrameParts parts{heap, frames()};
  AsObject* activation = nullptr;
  if (!parts.Take(argc, keep_args, inline_args, code.register_count) ||
      (with_activation && !(activation = AsObject::New(this, false)))) {
    parts.GiveBack(inline_args);
    return false;
  }

  CallFrameBlock* block = parts.block;
  ScriptFrame* frame = &block->frame;
  frame->Init(this);
  frame->block = block;
  block->queue.Init();
  frame->queue = &block->queue;
  frame->owns_queue = 1;
  frame->kind = construct ? ScriptFrame::kConstruct : ScriptFrame::kCall;
  frame->activation = activation;
  frame->constant_pool = function->constant_pool();
  if (frame->constant_pool) frame->constant_pool->AddRef();
  frame->callee = callee;
  callee->AddRef();
  // The body is read from the movie's data while the frame runs, even when
  // the movie lets go of it meanwhile and the function takes a copy.
  if (MovieDataRefs* refs = function->data_refs()) {
    MovieDataRefs::HoldCode(refs);
    frame->code_refs = refs;
    frame->code_data = function->data_block();
    frame->code_owns_data = function->owns_data() ? 1 : 0;
  }
  AsScopeChain* chain = &block->chain;
  if (!with_activation && captured->with_count() == 0 && quickCalls) {
    // The body neither adds to its chain (no with, try or function
    // definition) nor prunes it (no with entries): it reads the function's.
    chain = captured;
    frame->shares_scope_chain = 1;
  } else if (version >= 6 && captured && captured->player()) {
    chain->CopyFrom(captured);
  } else {
    chain->Init(this);
    if (version < 6) {
      chain->Push(GetGlobalObject(false), false);
      if (target) chain->Push(TimelineObject(target), false);
    }
  }
  if (activation) chain->Push(activation, true);
  frame->scope_chain = chain;
  frame->register_count = code.register_count;
  frame->registers = parts.registers;
  for (int i = 0; i < code.register_count; ++i) frame->registers[i] = AsValue::Undefined();
  frames()->PushFrame(frame, version);

  // this: the object behind super references. A call without one still
  // has a call context, so that its locals stay local.
  AsObject* this_object = InnermostThis(self);
  frame->self = this_object ? this_object : clips_.default_this();
  if (frame->self) frame->self->AddRef();
  // As a value only where it is stored.
  ScopedValue this_value(cells);
  const bool this_on_activation =
      activation && this_object && !(code.flags & (kSuppressThis | kPreloadThis));
  if (this_on_activation || (code.flags & kPreloadThis)) {
    this_value.value.InitObject(cells, this_object, nullptr);
  }
  if (this_on_activation) {
    activation->SetCommonProperty(CommonName::kThis, &this_value.value, 0, kHiddenMember, false);
  }

  // The arguments, first argument on top; parameters bind in order.
  AsValue* args = parts.args;
  for (int i = 0; i < argc; ++i) {
    args[i] = AsValue::Undefined();
    PopValue(&args[i]);
  }
  ScopedValue undefined(cells);
  for (uint16_t i = 0; i < code.param_count; ++i) {
    const uint8_t reg = code.params[i].reg;
    if (reg != 0) {
      // A register parameter without an argument stays undefined. An
      // argument nothing else keeps moves into its register.
      if (i < argc && reg < code.register_count) {
        AsValue& slot = frame->registers[reg];
        if (keep_args) {
          slot.Copy(cells, &args[i]);
        } else if (slot.word == AsValue::kUndefined) {
          // An undefined register holds nothing to let go of.
          slot.word = args[i].word;
          args[i].word = AsValue::kUndefined;
        } else {
          slot.Move(cells, &args[i]);
        }
      }
    } else if (activation) {
      const char* name = reinterpret_cast<const char*>(function->code() + code.params[i].name_offset);
      activation->SetPropertyByName(name, i < argc ? &args[i] : &undefined.value, 0, 0, false);
    }
  }
  if (!keep_args) {
    for (int i = 0; i < argc; ++i) args[i].Release(cells);
    if (parts.ArgsOnHeap(inline_args)) heap->Free(args);
  } else {
    frame->args = args;
    frame->arg_count = argc;
    if (activation && !(code.flags & kPreloadArguments) && EnsureArgumentsAccessors()) {
      activation->AddArgumentsAccessor();
    }
  }

  ScopedValue super_value(cells);
  if (this_object && !(code.flags & kSuppressSuper)) {
    if (AsObject* super_object = MakeSuperObject(this_object, site, construct)) {
      super_value.value.InitObject(cells, super_object, nullptr);
      super_object->Release(cells);
      if (activation && !(code.flags & kPreloadSuper)) {
        activation->SetCommonProperty(CommonName::kSuper, &super_value.value, 0, kHiddenMember,
                                      false);
      }
    }
  }

  // Preloads take registers 1, 2, ... in this order.
  int next = 1;
  auto preload = [&](const AsValue& value) {
    if (next < code.register_count) frame->registers[next].Copy(cells, &value);
    ++next;
  };
  if (code.flags & kPreloadThis) preload(this_value.value);
  if (code.flags & kPreloadArguments) {
    ScopedValue arguments(cells);
    arguments.value.InitObject(cells, ArgumentsObject(frame), nullptr);
    preload(arguments.value);
  }
  if (code.flags & kPreloadSuper) preload(super_value.value);
  if (code.flags & kPreloadRoot) {
    ScopedValue root(cells);
    AsObject* start = target ? TimelineObject(target) : nullptr;
    root.value.InitObject(cells, ResolveTargetPath(start, "_root", kPathNoMembers), nullptr);
    preload(root.value);
  }
  if (code.flags & kPreloadParent) {
    ScopedValue parent(cells);
    if (Timeline* up = target ? ParentTimeline(target) : nullptr) MakeClipValue(up, &parent.value);
    preload(parent.value);
  }
  if (code.flags & kPreloadGlobal) {
    ScopedValue global(cells);
    global.value.InitObject(cells, GetGlobalObject(true), nullptr);
    preload(global.value);
  }

  // The body runs for the target under the call's context, and reads
  // nothing before its first byte.
  // A context that is there and keeps its own domain is the one Push
  // would take.
  SecurityContext* context = run_as;
  if (context && !(context->flags() & SecurityContext::kSharesCallerDomain)) {
    block->body.Set(body, 0, target, ActionBlock::kActions, code.body_size);
    context->AddRef();
    frame->queue->AppendKept(&block->body, context);
  } else {
    frame->queue->Push(this, body, 0, target, ActionBlock::kActions, context, code.body_size,
                       &block->body);
  }
  return true;
}
