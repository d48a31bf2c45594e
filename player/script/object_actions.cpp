// Variable, member, literal, enumeration, with and class actions. They are
// thin over the player's variable machinery (GetVariable, SetVariable,
// LookupVariable and their kin) and the object model; what they fix is the
// order of the pops, which service is asked, and what is pushed in every
// outcome. The call and function-definition actions are in
// function_actions.cpp.
//
// Every value a handler pops is held in a ScopedValue and every name in a
// HeldName, so that no early return leaks a reference.

#include "player/runtime/text_utils.h"
#include "player/script/action_run.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"
#include "player/script/as_scope_chain.h"
#include "player/script/engine_context.h"
#include "player/script/prototype_walk.h"
#include "player/script/value_conversion.h"

namespace {

// Literals of more members than this are refused.
constexpr uint32_t kMaxLiteralCount = 65536;
// Flags of members that scripts cannot enumerate or delete ("prototype",
// "constructor").
// "__constructor__" of a prototype made by extends: hidden, and invisible
// to SWF 5 code.
constexpr uint16_t kSuperConstructorFlags = kPropDontEnum | kPropHiddenSwf5;

int TypeOf(const ScopedValue& v) { return v.value.GetType(); }

// The SWF version that decides how Delete reads its operands: the target's
// movie, else the root movie.
int DeleteVersion(ActionRun* run) {
  ScriptMachine* m = run->machine;
  Movie* movie = run->target ? m->TimelineMovie(run->target) : m->RootMovie();
  return movie ? m->MovieSwfVersion(movie) : 0;
}

// Objects whose members a SharedObject keeps track of.
bool IsTracked(AsObject* object) {
  return object->kind() == AsObject::kKindSharedObjectData || object->extra()->parent_links;
}

bool DeleteMember(ScriptMachine* m, AsObject* object, AsName* name) {
  if (IsTracked(object)) return m->DeleteTrackedMember(object, name);
  return object->DeleteProperty(name, nullptr);
}

// Whether a SharedObject sees no change when value replaces old.
bool SameTrackedValue(const AsValue& old_value, const AsValue& value) {
  const int type = old_value.GetType();
  if (type != value.GetType()) return false;
  switch (type) {
    case AsValue::kTypeUndefined:
    case AsValue::kTypeNull:
      return true;
    case AsValue::kTypeObject:
      return old_value.GetObject() == value.GetObject();
    case AsValue::kTypeClip:
      return old_value.GetTimeline() == value.GetTimeline();
    default:
      return StrictEqual(old_value, value) == 1;
  }
}

// A member store on an object a SharedObject tracks: an object value that
// is replaced leaves the SharedObject, and a real change is recorded.
void StoreTrackedMember(ScriptMachine* m, AsObject* object, AsName* name, AsValue* value) {
  AsProperty* old = object->FindProperty(name);
  const bool changed = !old || !SameTrackedValue(old->value, *value);
  if (old) {
    AsObject* replaced = old->value.GetObject();
    if (replaced && replaced != value->GetObject() && replaced->extra()->parent_links) {
      m->RemoveParentLink(replaced->GetParentLinks(), object);
    }
  }
  object->SetPropertyMove(name, value, 0, 0);
  if (changed) m->TrackSharedObjectChange(object, name);
}

// The literal count on top: the low 32 bits of its integer part, read as
// unsigned so that negative counts are as refused as huge ones.
uint32_t PopLiteralCount(ScriptMachine* m, const AsValue& count) {
  return static_cast<uint32_t>(NumberToInt(m->ValueToNumber(&count)));
}

void PushNull(ScriptMachine* m) {
  AsValue null_value{AsValue::kNull};
  m->PushValue(&null_value);
}

// A member's name as a string that already knows its name, so that the
// loop's member reads need not look the text up again.
void PushMemberName(ActionRun* run, AsName* name) {
  Allocator* cells = run->cells();
  SharedString* body = SharedString::NewNamed(cells, name, run->machine, run->swf_version < 6,
                                              run->code_page);
  StringHandle handle(cells, body);
  if (body) body->Release();
  AsValue v = AsValue::Undefined();
  v.SetString(cells, handle);
  run->machine->PushValue(&v);
}

bool HasEnumerableMember(AsObject* object) {
  for (AsProperty* p = object->first_property(); p; p = p->next) {
    if (!(p->flags & kPropDontEnum) && p->name) return true;
  }
  return false;
}

// The enumeration of a value: a clip's child names, then the enumerable
// members of the object and its prototypes, each name once. Names are read
// as members are: of an object (a movie's root included) the running code
// may not read, nothing is listed.
void EnumerateValue(ActionRun* run, const AsValue& subject) {
  ScriptMachine* m = run->machine;
  const int version = run->swf_version;
  AsObject* object = nullptr;
  if (subject.GetType() == AsValue::kTypeClip) {
    Timeline* clip = subject.GetTimeline();
    if (!clip || !m->CanAccessTimeline(clip, 0)) return;
    object = m->TimelineObject(clip);
    if (!object || !object->MayReadMembers()) return;
    m->PushChildNames(clip, version);
  } else {
    object = subject.GetObject();
  }
  EngineContext* context = m->GetEngineContext();
  if (!object || !context || !object->MayReadMembers()) return;
  // Names compare as the object model compares them: exactly from SWF 7,
  // by their lower-case twins below.
  const bool case_sensitive = m->CurrentMovieVersion() >= 7;
  NameHashTable seen(context, 16);
  seen.SetFlags(HashTable::kCaseSensitive, case_sensitive);
  // Compared exactly, one object's own names are all different: the table
  // is filled only once a prototype has names to add, with the first
  // object's names pushed before.
  bool seen_filled = !case_sensitive;
  PrototypeWalk walk(object, version);
  bool first = true;
  for (AsObject* o = walk.Next(); o && !m->stopping(); o = walk.Next()) {
    // A prototype of another movie's is read as the object itself would be.
    if (o != object && !o->MayReadMembers()) continue;
    if (!seen_filled) {
      if (first) {
        first = false;
        for (AsProperty* p = o->first_property(); p; p = p->next) {
          if (!(p->flags & kPropDontEnum) && p->name) PushMemberName(run, p->name);
        }
        continue;
      }
      if (!HasEnumerableMember(o)) continue;
      for (AsProperty* p = object->first_property(); p; p = p->next) {
        if (!(p->flags & kPropDontEnum) && p->name) seen.Set(reinterpret_cast<uintptr_t>(p->name), 1);
      }
      seen_filled = true;
    }
    for (AsProperty* p = o->first_property(); p; p = p->next) {
      if ((p->flags & kPropDontEnum) || !p->name) continue;
      const uintptr_t key = reinterpret_cast<uintptr_t>(p->name);
      if (seen.Find(key, nullptr)) continue;
      seen.Set(key, 1);
      PushMemberName(run, p->name);
    }
  }
  if (walk.overran()) m->AbortScript();
}

}  // namespace

AsName* PopName(ActionRun* run) {
  ScriptMachine* m = run->machine;
  ScopedValue v(run->cells());
  m->PopValue(&v.value);
  // A string named before (a pushed constant is, after its first use) is
  // its name, as ValueToName would find.
  if (v.value.tag() == AsValue::kTagString) {
    const auto* text = reinterpret_cast<const SharedString*>(v.value.word & ~AsValue::kTagMask);
    if (AsName* name = text ? text->name() : nullptr) {
      name->AddRef();
      return name;
    }
  }
  return m->ValueToName(&v.value);
}

bool InFunctionFrame(const ActionRun* run) {
  return run->frame->HasCallContext() && run->frame->owns_queue;
}

// ---- Variables ----

void ActionGetVariable(ActionRun* run) { GetVariableNamed(run, PopName(run)); }

void GetVariableNamed(ActionRun* run, AsName* popped) {
  ScriptMachine* m = run->machine;
  HeldName name(popped);
  ScopedValue out(run->cells());
  Timeline* target = run->target;
  // Code of a clip the running code may not reach still sees the clip's
  // parent.
  if (name.get() && !run->frame->HasCallContext() && target && !m->CanAccessTimeline(target, 0) &&
      StrICmp(name.text(), "_parent") == 0) {
    if (Timeline* parent = m->ParentTimeline(target)) m->MakeClipValue(parent, &out.value);
  } else if (name.get()) {
    // A name missing everywhere reaches _global's resolver, which builds
    // the library classes when first named.
    m->GetVariable(target, name.get(), &out.value, ScriptMachine::kLookupResolve, nullptr);
  }
  m->PushValue(&out.value);
}

void ActionSetVariable(ActionRun* run) {
  ScriptMachine* m = run->machine;
  ScopedValue value(run->cells());
  m->PopValue(&value.value);
  HeldName name(PopName(run));
  Timeline* target = run->target;
  if (!name.get()) return;
  if (run->frame->HasCallContext() || !target || m->CanAccessTimeline(target, 0)) {
    m->SetVariable(target, name.get(), &value.value, 0, true);
    return;
  }
  // Into a clip out of reach only its properties and explicit paths go.
  const int index = m->PropertyIndexForName(name.text());
  if (index != -1) {
    m->SetClipProperty(target, index, &value.value);
  } else if (name.get()->flags() & AsName::kTargetPath) {
    m->SetVariable(target, name.get(), &value.value, 0, true);
  }
}

void ActionDefineLocal(ActionRun* run) {
  ScriptMachine* m = run->machine;
  ScopedValue value(run->cells());
  m->PopValue(&value.value);
  HeldName name(PopName(run));
  if (!name.get()) return;
  AsObject* activation = run->frame->activation;
  if (InFunctionFrame(run) && activation) {
    activation->SetPropertyMove(name.get(), &value.value, 0, kPropDontDelete);
  } else if (m->CanAccessTimeline(run->target, 0)) {
    m->SetVariable(run->target, name.get(), &value.value, 0, true);
  }
}

void ActionDefineLocal2(ActionRun* run) {
  ScriptMachine* m = run->machine;
  HeldName name(PopName(run));
  if (!name.get()) return;
  ScopedValue undefined(run->cells());
  AsObject* activation = run->frame->activation;
  if (InFunctionFrame(run) && activation) {
    if (!activation->FindProperty(name.get())) {
      activation->SetPropertyMove(name.get(), &undefined.value, 0, kPropDontDelete);
    }
    return;
  }
  if (!m->CanAccessTimeline(run->target, 0)) return;
  ScopedValue found(run->cells());
  if (!m->GetVariable(run->target, name.get(), &found.value, 0, nullptr)) {
    m->SetVariable(run->target, name.get(), &undefined.value, 0, true);
  }
}

void ActionDelete(ActionRun* run) {
  ScriptMachine* m = run->machine;
  HeldName name(PopName(run));
  ScopedValue holder(run->cells());
  m->PopValue(&holder.value);
  bool deleted = false;
  AsObject* object = m->ValueToObject(&holder.value);
  if (name.get()) {
    if (object) {
      deleted = DeleteMember(m, object, name.get());
    } else if (DeleteVersion(run) <= 6) {
      // Old movies delete the variable when there is no object.
      deleted = m->DeleteVariable(run->target, name.get());
    }
  }
  m->operandStack.PushBoolean(deleted);
}

void ActionDelete2(ActionRun* run) {
  ScriptMachine* m = run->machine;
  HeldName name(PopName(run));
  const bool deleted = name.get() && m->DeleteVariable(run->target, name.get());
  m->operandStack.PushBoolean(deleted);
}

// ---- Members ----

void ActionGetMember(ActionRun* run) {
  ScriptMachine* m = run->machine;
  HeldName name(PopName(run));
  ScopedValue holder(run->cells());
  m->PopValue(&holder.value);
  ScopedValue out(run->cells());
  AsObject* object = m->ValueToObject(&holder.value);
  if (object && name.get()) {
    m->LookupVariable(object, name.get(), &out.value, ScriptMachine::kLookupResolve, nullptr);
  }
  m->PushValue(&out.value);
}

void ActionSetMember(ActionRun* run) {
  ScriptMachine* m = run->machine;
  ScopedValue value(run->cells());
  m->PopValue(&value.value);
  HeldName name(PopName(run));
  ScopedValue holder(run->cells());
  m->PopValue(&holder.value);
  AsObject* object = m->ValueToObject(&holder.value);
  if (!object || !name.get()) return;
  if (StrICmp(name.text(), "scroll") == 0 && m->ScrollTextFieldOf(object, &value.value)) return;
  Timeline* clip = object->GetTimeline();
  if (clip) {
    const int index = m->PropertyIndexForName(name.text());
    if (index != -1) {
      m->SetClipProperty(clip, index, &value.value);
      return;
    }
  }
  if (IsTracked(object)) {
    StoreTrackedMember(m, object, name.get(), &value.value);
    return;
  }
  // A timeline's member is one of its variables: while text fields are
  // bound the store shows in them at once, as a variable store does.
  object->SetPropertyMove(name.get(), &value.value, clip ? AsObject::kMarkIfBound : 0, 0);
}

// ---- Literals ----

void ActionInitArray(ActionRun* run) {
  ScriptMachine* m = run->machine;
  Allocator* cells = run->cells();
  ScopedValue count_value(cells);
  m->PopValue(&count_value.value);
  if (TypeOf(count_value) == AsValue::kTypeUndefined || TypeOf(count_value) == AsValue::kTypeNull) {
    m->ReportCorruptCode();
    return;
  }
  const uint32_t count = PopLiteralCount(m, count_value.value);
  ScopedValue array(cells);
  if (count < kMaxLiteralCount) {
    AsObject* object = array.value.NewArray(m);
    // The last value pushed is element 0. Values are taken off even when
    // no array could be made, so the stack stays as the code expects.
    AsName* index = nullptr;
    ScopedValue element(cells);
    for (uint32_t i = 0; i < count; ++i) {
      m->PopValue(&element.value);
      if (object && AsName::SetIndex(&index, static_cast<int32_t>(i), m)) {
        object->SetPropertyMove(index, &element.value, 0, 0);
      }
    }
    AsName::Release(&index);
  }
  m->PushValue(&array.value);
}

void ActionInitObject(ActionRun* run) {
  ScriptMachine* m = run->machine;
  Allocator* cells = run->cells();
  ScopedValue count_value(cells);
  m->PopValue(&count_value.value);
  const uint32_t count = PopLiteralCount(m, count_value.value);
  ScopedValue result(cells);
  if (count < kMaxLiteralCount) {
    AsObject* object = result.value.NewObject(m, false);
    if (object) m->SetObjectClass(object, "Object", false);
    ScopedValue member(cells);
    for (uint32_t i = 0; i < count; ++i) {
      m->PopValue(&member.value);
      HeldName name(PopName(run));
      if (object && name.get()) object->SetPropertyMove(name.get(), &member.value, 0, 0);
    }
  }
  m->PushValue(&result.value);
}

// ---- Enumeration ----

void ActionEnumerate(ActionRun* run) {
  ScriptMachine* m = run->machine;
  HeldName name(PopName(run));
  PushNull(m);
  ScopedValue found(run->cells());
  if (name.get() && m->GetVariable(run->target, name.get(), &found.value, 0, nullptr)) {
    EnumerateValue(run, found.value);
  }
}

void ActionEnumerate2(ActionRun* run) {
  ScriptMachine* m = run->machine;
  ScopedValue subject(run->cells());
  m->PopValue(&subject.value);
  PushNull(m);
  EnumerateValue(run, subject.value);
}

// ---- With ----

void ActionWith(ActionRun* run) {
  ScriptMachine* m = run->machine;
  ScopedValue subject(run->cells());
  m->PopValue(&subject.value);
  if (run->length < 2) {
    m->ReportCorruptCode();
    return;
  }
  const uint8_t* payload = run->Payload();
  const uint16_t size = static_cast<uint16_t>(payload[0] | payload[1] << 8);
  AsObject* object = m->ValueToObject(&subject.value);
  AsScopeChain* chain = run->frame->scope_chain;
  if (object && chain && !chain->IsFull()) {
    Allocator* cells = run->cells();
    auto* ref = static_cast<AsObjectRef*>(cells->Alloc(sizeof(AsObjectRef)));
    if (!ref) {
      run->EndBlock();
      return;
    }
    ref->Init(m, object, true);
    const uint8_t* start = run->reader.data() + run->next;
    ref->SetRange(start, start + size);
    chain->Append(ref);
    return;
  }
  // No object, or the chain is full: the body does not run.
  const int64_t after = static_cast<int64_t>(run->next) + size;
  if (!run->Inside(after)) {
    m->ReportCorruptCode();
    return;
  }
  run->next = static_cast<int32_t>(after);
}

// ---- Classes ----

void ActionInstanceOf(ActionRun* run) {
  ScriptMachine* m = run->machine;
  ScopedValue constructor(run->cells());
  m->PopValue(&constructor.value);
  ScopedValue object(run->cells());
  m->PopValue(&object.value);
  PushCondition(run, m->InstanceOf(&object.value, &constructor.value));
}

void ActionCastOp(ActionRun* run) {
  ScriptMachine* m = run->machine;
  ScopedValue object(run->cells());
  m->PopValue(&object.value);
  ScopedValue constructor(run->cells());
  m->PopValue(&constructor.value);
  m->ValueToObject(&object.value);
  if (m->InstanceOf(&object.value, &constructor.value)) {
    m->PushValue(&object.value);
  } else {
    PushNull(m);
  }
}

void ActionImplementsOp(ActionRun* run) {
  ScriptMachine* m = run->machine;
  Allocator* cells = run->cells();
  ScopedValue constructor(cells);
  m->PopValue(&constructor.value);
  const int32_t count = NumberToInt(m->PopNumber());
  if (count <= 0) return;
  // Only the values the stack holds are taken, however large the count.
  const int32_t available = count < m->operandStack.count() ? count : m->operandStack.count();
  AsObject* prototype = nullptr;
  ScopedValue prototype_value(cells);
  if (AsObject* c = m->ObjectOfValue(&constructor.value)) {
    if (const AsValue* p = c->GetCommonValue(CommonName::kPrototype)) {
      prototype_value.value.Copy(cells, p);
      prototype = m->ValueToObject(&prototype_value.value);
    }
  }
  AsValue* values = prototype && available > 0
                        ? static_cast<AsValue*>(cells->Alloc(sizeof(AsValue) * available))
                        : nullptr;
  ScopedValue item(cells);
  for (int32_t i = 0; i < available; ++i) {
    m->PopValue(&item.value);
    if (!values) continue;
    values[i] = AsValue::Undefined();
    AsObject* face = m->ValueToObject(&item.value);
    const AsValue* face_prototype = face ? face->GetCommonValue(CommonName::kPrototype) : nullptr;
    if (!face_prototype) continue;
    ScopedValue p(cells);
    p.value.Copy(cells, face_prototype);
    if (m->ValueToObject(&p.value)) values[i].Move(cells, &p.value);
  }
  if (values && !prototype->SetInterfaces(values, available)) {
    for (int32_t i = 0; i < available; ++i) values[i].Release(cells);
    cells->Free(values);
  }
}

void ActionExtends(ActionRun* run) {
  ScriptMachine* m = run->machine;
  Allocator* cells = run->cells();
  ScopedValue superclass_value(cells);
  m->PopValue(&superclass_value.value);
  ScopedValue subclass_value(cells);
  m->PopValue(&subclass_value.value);
  AsObject* superclass = m->ValueToObject(&superclass_value.value);
  AsObject* subclass = m->ValueToObject(&subclass_value.value);
  if (!superclass || !subclass) return;
  ScopedValue prototype_value(cells);
  AsObject* prototype = prototype_value.value.NewObject(m, false);
  if (!prototype) return;
  if (const AsValue* inherited = superclass->GetCommonValue(CommonName::kPrototype)) {
    prototype->SetPrototype(inherited, 0);
  }
  prototype->SetCommonProperty(CommonName::kConstructorOfClass, &superclass_value.value, 0,
                               kSuperConstructorFlags, false);
  subclass->SetCommonProperty(CommonName::kPrototype, &prototype_value.value, 0, kHiddenMember,
                              false);
}

// ---- Paths ----

void ActionTargetPath(ActionRun* run) {
  ScriptMachine* m = run->machine;
  Allocator* cells = run->cells();
  ScopedValue subject(cells);
  m->PopValue(&subject.value);
  ScopedValue out(cells);
  Timeline* clip = TypeOf(subject) == AsValue::kTypeClip ? subject.value.GetTimeline() : nullptr;
  if (char* path = clip ? m->GetTargetPath(clip) : nullptr) {
    Movie* movie = m->TimelineMovie(clip);
    out.value.SetCString(cells, path, movie ? m->MovieSwfVersion(movie) : run->swf_version,
                         run->code_page);
    cells->Free(path);
  }
  m->PushValue(&out.value);
}
