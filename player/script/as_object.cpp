#include "player/script/as_object.h"

#include <cstring>
#include <new>

#include "player/runtime/text_utils.h"
#include "player/script/as_function_object.h"
#include "player/script/as_name.h"
#include "player/script/as_object_ref.h"
#include "player/script/engine_context.h"
#include "player/script/object_list.h"
#include "player/script/prototype_walk.h"
#include "player/script/script_player.h"
#include "player/script/security_context.h"
#include "player/script/value_call.h"

namespace {

// Objects made without an engine context (stand-ins) read these defaults.
AsObjectExtra g_builtin_extra = {-1,      nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, 0,       nullptr, AsValue{AsValue::kUndefined},
                                 nullptr, nullptr};

// A value that takes over the caller's reference of a new object.
AsValue ObjectValue(AsObject* object) {
  return AsValue{object ? reinterpret_cast<uintptr_t>(object) | AsValue::kTagObject
                        : AsValue::kUndefined};
}

char* CopyText(Allocator* allocator, const char* text) {
  if (!allocator || !text) return nullptr;
  size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(allocator->Alloc(n));
  if (copy) memcpy(copy, text, n);
  return copy;
}

bool StartsWithOn(const char* text) { return text && text[0] == 'o' && text[1] == 'n'; }

// A name interned for the length of one call. A common name is the
// player's held record when it has one (no interning then).
class TempName {
 public:
  TempName(const char* text, ScriptPlayer* player)
      : name_(text && player ? AsNameTable::Intern(text, player) : nullptr), owned_(true) {}
  TempName(int32_t n, ScriptPlayer* player)
      : name_(player ? AsNameTable::InternInt(n, player) : nullptr), owned_(true) {}
  TempName(CommonName id, ScriptPlayer* player)
      : name_(FindCommonName(player, id)), owned_(name_ == nullptr) {
    if (!name_ && player) name_ = AsNameTable::Intern(CommonNameText(id), player);
  }
  ~TempName() {
    if (name_ && owned_) name_->DropRef();
  }
  TempName(const TempName&) = delete;
  TempName& operator=(const TempName&) = delete;
  AsName* get() const { return name_; }

 private:
  AsName* name_;
  bool owned_;
};

// The watch table drops its records with their entries.
class WatchTable : public NameHashTable {
 public:
  WatchTable(HashTableOwner* owner, uint32_t size) : NameHashTable(owner, size) {}
  ~WatchTable() override { Clear(); }
  void OnRemove(uintptr_t, uintptr_t value) override {
    WatchRecord* record = reinterpret_cast<WatchRecord*>(value);
    if (!record) return;
    Allocator* allocator = record->allocator;
    record->Destroy();
    if (allocator) allocator->Free(record);
  }
};

// An object's own property index. Only lookups go through it (the
// properties' order is their list's), so its buckets may spread as they
// like: name records lie a fixed stride apart in their pool, and the shared
// name hash, taking the low bits of a small product, leaves three buckets in
// four empty for them.
class PropertyTable final : public NameHashTable {
 public:
  PropertyTable(HashTableOwner* owner, uint32_t size) : NameHashTable(owner, size) {}
  bool Hash(uintptr_t key, uint32_t bucket_count, uint32_t* bucket) override {
    AsName* name = reinterpret_cast<AsName*>(key);
    AsName* folded = name ? name->GetFolded() : nullptr;
    if (!folded) return false;
    const uint64_t mixed =
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(folded) >> 3) * 0x9E3779B97F4A7C15ull;
    *bucket = static_cast<uint32_t>(mixed >> 32) & (bucket_count - 1);
    return true;
  }
  // Find of a name with the letter-case rule set as FindProperty sets it,
  // without the virtual hash and compare.
  AsProperty* FindName(AsName* name, bool case_sensitive) {
    flags_ = case_sensitive ? (flags_ | kCaseSensitive) : (flags_ & ~kCaseSensitive);
    AsName* folded = name->GetFolded();
    if (!buckets_ || !folded) return nullptr;
    const uint64_t mixed =
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(folded) >> 3) * 0x9E3779B97F4A7C15ull;
    const uint32_t b = static_cast<uint32_t>(mixed >> 32) & (bucket_count_ - 1);
    const uintptr_t key = reinterpret_cast<uintptr_t>(name);
    for (Entry* e = buckets_[b]; e; e = e->next) {
      if (e->key == key ||
          (flags_ == 0 && e->key && reinterpret_cast<AsName*>(e->key)->GetFolded() == folded)) {
        return reinterpret_cast<AsProperty*>(e->value);
      }
    }
    return nullptr;
  }
};

template <typename T>
void DeleteFromHeap(T* object, Allocator* heap) {
  if (!object) return;
  object->~T();
  if (heap) heap->Free(reinterpret_cast<char*>(object) - kAllocWord);
}

template <typename T, typename... Args>
T* NewOnHeap(Allocator* heap, Args... args) {
  void* block = AllocatorNew(sizeof(T), heap, 1);
  return block ? new (block) T(args...) : nullptr;
}

}  // namespace

// ---- Small records ----

void AsAccessorPair::Init(Allocator* allocator, const AsValue* getter_value,
                          const AsValue* setter_value) {
  getter.word = AsValue::kUndefined;
  setter.word = AsValue::kUndefined;
  if (getter_value) getter.Copy(allocator, getter_value);
  if (setter_value) setter.Copy(allocator, setter_value);
}

void AsAccessorPair::Destroy(Allocator* allocator) {
  setter.Release(allocator);
  getter.Release(allocator);
}

void ValueArray::Clear() {
  if (values) {
    for (int32_t i = 0; i < count; ++i) values[i].Release(allocator);
    if (allocator) allocator->Free(values);
  }
  values = nullptr;
  count = 0;
}

void ValueArray::Assign(AsValue* new_values, int32_t new_count) {
  Clear();
  values = new_values;
  count = new_values ? new_count : 0;
}

void AsProperty::InitStandalone(AsName* property_name) {
  value.word = AsValue::kUndefined;
  prev = next = nullptr;
  name = property_name;
  if (name) name->AddRef();
  accessors = nullptr;
  flags = 0;
  spare = 0;
  nesting = 0;
}

void AsProperty::DestroyStandalone(Allocator* allocator) {
  value.Release(allocator);
  if (name) name->DropRef();
  name = nullptr;
}

void AsProperty::Destroy(Allocator* allocator, Allocator* heap) {
  value.Release(allocator);
  if (accessors) {
    accessors->Destroy(allocator);
    if (heap) heap->Free(accessors);
    accessors = nullptr;
  }
  if (name) name->DropRef();
  name = nullptr;
}

void AsObjectExtra::InitDefaults() { *this = g_builtin_extra; }

AsObject* AsObjectExtra::GetSuperTarget() const {
  if (AsObject* object = super_target.GetObject()) return object;
  const AsValue& plain = super_target.Plain();
  if (plain.tag() == AsValue::kTagClip) {
    auto* ref = reinterpret_cast<AsObjectRef*>(plain.word & ~AsValue::kTagMask);
    return ref ? ref->Resolve(true) : nullptr;
  }
  return nullptr;
}

void WatchRecord::Destroy() {
  callback.Release(allocator);
  user_data.Release(allocator);
  if (name) name->DropRef();
  name = nullptr;
  SecurityContext::Release(set_by);
  set_by = nullptr;
}

ValueCall ValueCall::Watch(AsObject* watched, const WatchRecord& record) {
  return ValueCall(watched, watched, &record.callback, nullptr, record.set_by);
}

// ---- Life ----

AsObject::AsObject() : extra_(&g_builtin_extra) {}

AsObject::AsObject(EngineContext* context) : context_(context) {
  extra_ = context && context->default_extra() ? context->default_extra() : &g_builtin_extra;
}

void* AsObject::Allocate(size_t size, EngineContext* context) {
  return context ? context->AllocObjectRecord(size) : nullptr;
}

AsObject::~AsObject() {
  if (listener_ && player_) player_->RemoveSharedObjectListener(this);
  if (extra_->native_finalizer) {
    AsNativeFinalizer finalizer = extra_->native_finalizer;
    // The running contexts are held while the finalizer runs in the
    // owner's: the switch lets go of the player's references to them.
    SecurityContext* saved_current = player_ ? player_->CurrentSecurityContext() : nullptr;
    SecurityContext* saved_effective = player_ ? player_->EffectiveSecurityContext() : nullptr;
    if (saved_current) saved_current->AddRef();
    if (saved_effective) saved_effective->AddRef();
    if (player_) player_->SwitchSecurityContexts(owner_context_, owner_context_);
    finalizer(this, extra_->native_data);
    if (HasOwnExtra()) extra_->native_finalizer = nullptr;
    if (player_) player_->SwitchSecurityContexts(saved_current, saved_effective);
    SecurityContext::Release(saved_current);
    SecurityContext::Release(saved_effective);
  }
  ClearProperties();
  DeleteFromHeap(table_, HeapAllocator());
  table_ = nullptr;
  if (HasOwnExtra()) {
    if (extra_->wrapped_name) SmallAllocator()->Free(extra_->wrapped_name);
    extra_->wrapped_name = nullptr;
    if (AsObjectRef* ref = extra_->ref) {
      extra_->ref = nullptr;
      ScopeEpoch::Bump();
      ref->object = nullptr;
      ref->Release();
    }
  }
  // The domain this object is the global of may be held only by the
  // context it owns: the back link goes before the last reference could
  // take the domain.
  if (HasOwnExtra() && extra_->global_of) {
    if (extra_->global_of->global_object == this) extra_->global_of->global_object = nullptr;
    extra_->global_of = nullptr;
  }
  SecurityContext::Release(owner_context_);
  SecurityContext::Release(effective_context_);
  owner_context_ = effective_context_ = nullptr;
  if (HasOwnExtra()) DestroyOwnExtra();
  if (player_ && player_->IsHalted()) {
    ObjectList* list = player_->GetObjectList();
    // Unlink knows in constant time whether the object is linked; a scan
    // per object would make a teardown quadratic.
    if (list) list->Unlink(this);
  }
}

void AsObject::Delete() {
  EngineContext* context = context_;
  this->~AsObject();
  if (context) context->FreeObjectRecord(this, sizeof(AsObject));
}

void AsObject::DeleteReleased(AsObject* object) {
  EngineContext* context = object->context_;
  if (!context) {
    object->Delete();
    return;
  }
  if (context->deleting()) {
    object->prev_ = nullptr;
    object->next_ = context->pending_deletes();
    context->pending_deletes() = object;
    return;
  }
  context->deleting() = true;
  object->Delete();
  while (AsObject* next = context->pending_deletes()) {
    context->pending_deletes() = next->next_;
    next->next_ = nullptr;
    next->Delete();
  }
  context->deleting() = false;
}

void AsObject::Release(Allocator*) {
  if (HasFlag(kFlagUnreached) || GetTimeline()) return;
  if (ref_count_-- == 1 && hold_count_ == 0) {
    LeaveObjectList();
    DeleteReleased(this);
  }
}

bool AsObject::IsFunction() { return extra_->native_function != nullptr; }

int AsObject::Unhold() {
  if (hold_count_ == 0) return 0;
  --hold_count_;
  // A clip lives in its timeline, and an object flagged for the collector
  // is deleted by its sweep, never here.
  if (hold_count_ != 0 || ref_count_ > 0 || GetTimeline() || HasFlag(kFlagUnreached)) return 0;
  LeaveObjectList();
  DeleteReleased(this);
  return 1;
}

bool AsObject::EnsurePlayer() { return player_ != nullptr; }

void AsObject::LeaveObjectList() {
  if (!EnsurePlayer() || GetTimeline() || HasFlag(kFlagUnreached)) return;
  if (ObjectList* list = player_->GetObjectList()) list->Unlink(this);
}

void AsObject::SetSecurityContext(SecurityContext* context) {
  if (context == owner_context_) return;
  ScopeEpoch::Bump();
  SecurityContext::Release(owner_context_);
  owner_context_ = context;
  if (context) context->AddRef();
}

void AsObject::SetEffectiveContext(SecurityContext* context) {
  if (context == effective_context_) return;
  SecurityContext::Release(effective_context_);
  effective_context_ = context;
  if (context) context->AddRef();
}

AsObject* AsObject::GetBytecodeFunction() {
  return IsFunction() && !extra_->native_function ? this : nullptr;
}

int AsObject::CountProperties() {
  if (table_) return static_cast<int>(table_->count());
  int n = 0;
  for (AsProperty* p = first_; p; p = p->next) ++n;
  return n;
}

void AsObject::ClearProperties() {
  MemberEpoch::Bump();
  if (table_) table_->Clear();
  last_hit_ = nullptr;
  resolve_ = nullptr;
  Allocator* small = SmallAllocator();
  Allocator* heap = HeapAllocator();
  while (AsProperty* p = first_) {
    first_ = p->next;
    if (first_) first_->prev = nullptr;
    if (GetTimeline()) ForgetTimelineVariable(p);
    if (p == proto_) proto_ = nullptr;
    AsObject* child = p->value.GetObject();
    if (child && player_ &&
        (child->kind() == kKindSharedObjectData || child->extra()->parent_links)) {
      if (void** links = child->GetParentLinks()) player_->RemoveParentLink(links, this);
    }
    p->Destroy(small, heap);
    FreePropertyRecord(p);
  }
  last_ = nullptr;
  proto_ = nullptr;
  if (AsObject* function = GetBytecodeFunction()) {
    static_cast<AsFunctionObject*>(function)->ReleaseContext();
  }
  if (HasOwnExtra()) {
    if (ValueArray* holder = extra_->interfaces) {
      holder->Clear();
      extra_->interfaces = nullptr;
      DeleteFromHeap(holder, HeapAllocator());
    }
    extra_->super_target.Release(small);
    if (extra_->parent_links && player_) player_->ClearParentLinks(&extra_->parent_links);
    if (NameHashTable* watches = extra_->watches) {
      extra_->watches = nullptr;
      DeleteFromHeap(static_cast<WatchTable*>(watches), HeapAllocator());
    }
  }
}

AsObject* AsObject::New(ScriptPlayer* player, bool function) {
  if (!player) return nullptr;
  EngineContext* context = player->GetEngineContext();
  size_t size = function ? sizeof(AsFunctionObject) : sizeof(AsObject);
  void* block = Allocate(size, context);
  if (!block) return nullptr;
  AsObject* object = function ? new (block) AsFunctionObject(context) : new (block) AsObject(context);
  object->AddRef();
  object->SetPlayer(player);
  if (ObjectList* list = player->GetObjectList()) list->Link(object);
  // New: no scope holds it yet (SetSecurityContext would move ScopeEpoch).
  object->owner_context_ = player->CurrentSecurityContext();
  if (object->owner_context_) object->owner_context_->AddRef();
  object->SetEffectiveContext(player->EffectiveSecurityContext());
  return object;
}

AsObject* AsObject::NewArray(ScriptPlayer* player) {
  if (!player) return nullptr;
  EngineContext* context = player->GetEngineContext();
  void* block = Allocate(sizeof(AsObject), context);
  if (!block) return nullptr;
  AsObject* array = new (block) AsObject(context);
  array->SetPlayer(player);
  array->AddRef();
  // Listed as every object is: the collector walks only listed objects, so
  // what an unlisted array holds would be freed under it.
  if (ObjectList* list = player->GetObjectList()) list->Link(array);
  array->set_kind(kKindArray);
  array->owner_context_ = player->CurrentSecurityContext();
  if (array->owner_context_) array->owner_context_->AddRef();
  AsValue zero = AsValue{0};
  array->SetCommonProperty(CommonName::kLength, &zero, 0, kPropDontEnum | kPropDontDelete, true);
  player->SetUpClass(array, "Array");
  return array;
}

// ---- Extension record ----

bool AsObject::HasOwnExtra() const {
  return extra_ != &g_builtin_extra && (!context_ || extra_ != context_->default_extra());
}

bool AsObject::MakeOwnExtra() {
  if (HasOwnExtra()) return true;
  AsObjectExtra* extra = context_ ? context_->AllocExtra() : nullptr;
  if (!extra) return false;
  extra->InitDefaults();
  extra_ = extra;
  return true;
}

void AsObject::DestroyOwnExtra() {
  AsObjectExtra* extra = extra_;
  Allocator* small = SmallAllocator();
  if (extra->registered_name && small) small->Free(extra->registered_name);
  if (extra->wrapped_name && small) small->Free(extra->wrapped_name);
  if (ValueArray* holder = extra->interfaces) {
    holder->Clear();
    DeleteFromHeap(holder, HeapAllocator());
  }
  extra->super_target.Release(small);
  if (NameHashTable* watches = extra->watches) {
    DeleteFromHeap(static_cast<WatchTable*>(watches), HeapAllocator());
  }
  extra_ = context_ && context_->default_extra() ? context_->default_extra() : &g_builtin_extra;
  context_->FreeExtra(extra);
}

#define DV_SET_EXTRA(field, v)                  \
  do {                                          \
    if (extra_->field == (v)) return true;      \
    if (!MakeOwnExtra()) return false;          \
    extra_->field = (v);                        \
    return true;                                \
  } while (0)

bool AsObject::SetSerialIndex(int32_t index) { DV_SET_EXTRA(serial_index, index); }

void** AsObject::GetParentLinks() { return MakeOwnExtra() ? &extra_->parent_links : nullptr; }

bool AsObject::SetSoundPosition(uint32_t position) {
  if (kind_ != kKindSound) return false;
  DV_SET_EXTRA(sound_position, position);
}

bool AsObject::SetWatchTable(NameHashTable* table) { DV_SET_EXTRA(watches, table); }
bool AsObject::SetRef(AsObjectRef* ref) { DV_SET_EXTRA(ref, ref); }
bool AsObject::SetNativeFunction(AsNativeDispatcher dispatcher) {
  DV_SET_EXTRA(native_function, dispatcher);
}
bool AsObject::SetNativeFinalizer(AsNativeFinalizer finalizer) {
  DV_SET_EXTRA(native_finalizer, finalizer);
}
bool AsObject::SetNativeData(uintptr_t data) { DV_SET_EXTRA(native_data, data); }
bool AsObject::SetGlobalBackLink(SecurityDomain* domain) { DV_SET_EXTRA(global_of, domain); }

#undef DV_SET_EXTRA

bool AsObject::SetExtraText(char* AsObjectExtra::*field, const char* text) {
  if (!text && !(extra_->*field)) return true;
  if (!MakeOwnExtra()) return false;
  char* copy = CopyText(SmallAllocator(), text);
  if (text && !copy) return false;
  if (extra_->*field) SmallAllocator()->Free(extra_->*field);
  extra_->*field = copy;
  return true;
}

bool AsObject::SetWrappedName(const char* text) {
  return SetExtraText(&AsObjectExtra::wrapped_name, text);
}

bool AsObject::SetRegisteredName(const char* text) {
  return SetExtraText(&AsObjectExtra::registered_name, text);
}

bool AsObject::SetSuperTarget(const AsValue* target) {
  if (target && extra_->super_target.word == target->word) return true;
  if (!MakeOwnExtra()) return false;
  if (target) {
    extra_->super_target.Copy(SmallAllocator(), target);
  } else {
    extra_->super_target.Release(SmallAllocator());
  }
  return true;
}

bool AsObject::SetInterfaces(AsValue* values, int32_t count) {
  if (!MakeOwnExtra()) return false;
  ValueArray* holder = extra_->interfaces;
  if (!holder) {
    holder = NewOnHeap<ValueArray>(HeapAllocator());
    if (!holder) return false;
    // The small-object allocator frees the array (a heap block) and the
    // cells of its values alike.
    holder->allocator = SmallAllocator();
    holder->values = nullptr;
    holder->count = 0;
    extra_->interfaces = holder;
  }
  holder->Assign(values, count);
  return true;
}

AsObject* AsObject::GetInterface(int32_t n) const {
  const ValueArray* holder = extra_->interfaces;
  if (!holder || n < 0 || n >= holder->count || !holder->values) return nullptr;
  return holder->values[n].GetObject();
}

// ---- Helpers ----

Allocator* AsObject::SmallAllocator() const {
  if (context_) return context_->SmallObjectAllocator();
  return player_ ? player_->ScriptAllocator() : nullptr;
}

Allocator* AsObject::HeapAllocator() const {
  if (context_) return &context_->heap_allocator();
  return player_ ? player_->HeapAllocator() : nullptr;
}

bool AsObject::CaseSensitive() { return !player_ || player_->CurrentMovieVersion() >= 7; }

int AsObject::RunningVersion() { return player_ ? player_->GetActiveSwfVersion() : 9; }

AsProperty* AsObject::NewPropertyRecord() {
  return context_ ? context_->AllocProperty() : nullptr;
}

void AsObject::FreePropertyRecord(AsProperty* property) {
  if (context_) context_->FreeProperty(property);
}

bool AsObject::NamesMatch(AsName* a, AsName* b, bool case_sensitive) const {
  if (a == b) return true;
  if (case_sensitive || !a || !b) return false;
  AsName* fa = a->GetFolded();
  return fa && fa == b->GetFolded();
}

bool AsObject::IsCommonName(AsName* name, CommonName id, bool case_sensitive) const {
  // The held record answers at once; a name of another table, or a twin of
  // other case, still compares by its text.
  if (name && name == FindCommonName(player_, id)) return true;
  return IsNamed(name, CommonNameText(id), case_sensitive);
}

bool AsObject::IsNamed(AsName* name, const char* text, bool case_sensitive) const {
  if (!name || !name->text()) return false;
  const char* a = name->text();
  if (case_sensitive) return strcmp(a, text) == 0;
  for (; *a && *text; ++a, ++text) {
    char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
    char cb = (*text >= 'A' && *text <= 'Z') ? static_cast<char>(*text + 32) : *text;
    if (ca != cb) return false;
  }
  return *a == *text;
}

// ---- Lookup ----

bool AsObject::MayReadMembers() {
  return !player_ || player_->CurrentSecurityContext() == owner_context_ ||
         player_->CanAccessObject(this, 1);
}

AsProperty* AsObject::FindProperty(AsName* name, int32_t* bucket) {
  EnsurePlayer();
  if (bucket) *bucket = -1;
  if (!name) return nullptr;
  bool cs = CaseSensitive();
  // Every version's lookups are checked: SWF 7 and later movies of other
  // domains stay apart as older ones do.
  if (!MayReadMembers()) return nullptr;
  if (last_hit_ && NamesMatch(last_hit_->name, name, cs)) return last_hit_;
  AsProperty* found = nullptr;
  if (table_) {
    table_->SetFlags(HashTable::kCaseSensitive, cs);
    uintptr_t value = 0;
    uint32_t b = 0;
    if (table_->Find(reinterpret_cast<uintptr_t>(name), &value, &b)) {
      found = reinterpret_cast<AsProperty*>(value);
    }
    if (bucket && table_->bucket_count()) {
      uint32_t hashed;
      if (table_->Hash(reinterpret_cast<uintptr_t>(name), table_->bucket_count(), &hashed)) {
        *bucket = static_cast<int32_t>(hashed);
      }
    }
  } else {
    for (AsProperty* p = first_; p; p = p->next) {
      if (NamesMatch(p->name, name, cs)) {
        found = p;
        break;
      }
    }
  }
  last_hit_ = found;
  return found;
}

AsProperty* AsObject::FindPropertyUnder(AsName* name, bool case_sensitive,
                                        SecurityContext* current) {
  // Another context's object, or one without a player, takes the checks.
  if (!player_ || !name || current != owner_context_) return FindProperty(name);
  if (last_hit_ && NamesMatch(last_hit_->name, name, case_sensitive)) return last_hit_;
  AsProperty* found = nullptr;
  if (table_) {
    found = static_cast<PropertyTable*>(table_)->FindName(name, case_sensitive);
  } else {
    for (AsProperty* p = first_; p; p = p->next) {
      if (NamesMatch(p->name, name, case_sensitive)) {
        found = p;
        break;
      }
    }
  }
  last_hit_ = found;
  return found;
}

AsProperty* AsObject::FindPlainMember(AsName* name) {
  constexpr uint16_t kHidden = kPropHiddenSwf5 | kPropHiddenSwf6Up | kPropHiddenSwf6Down;
  if (!player_ || !name || !name->text() || player_->CurrentSecurityContext() != owner_context_ ||
      extra_->super_target.word != AsValue::kUndefined || GetTimeline()) {
    return nullptr;
  }
  // The last hit by the very name is what FindProperty answers first.
  AsProperty* p = last_hit_;
  if (!p || p->name != name) p = FindProperty(name);
  if (!p || p->accessors || (p->flags & kHidden)) return nullptr;
  return p;
}

AsProperty* AsObject::FindPlainStore(AsName* name) {
  if (kind_ == kKindArray || kind_ == kKindSharedObjectData || extra_->watches ||
      extra_->parent_links) {
    return nullptr;
  }
  const char* text = name ? name->text() : nullptr;
  if (!text || !text[0] || StartsWithOn(text) ||
      ((text[0] == 's' || text[0] == 'S') && StrICmp(text, "scroll") == 0)) {
    return nullptr;
  }
  AsProperty* p = FindPlainMember(name);
  return p && !(p->flags & kPropReadOnly) ? p : nullptr;
}

bool AsObject::StorePlainMember(AsName* name, AsValue* value) {
  AsProperty* p = FindPlainStore(name);
  if (!p) return false;
  p->BumpModification();
  p->value.MoveValue(SmallAllocator(), value);
  return true;
}

AsProperty* AsObject::FindPropertyByName(const char* text) {
  TempName name(text, player_);
  return name.get() ? FindProperty(name.get()) : nullptr;
}

AsProperty* AsObject::FindCommonProperty(CommonName id) {
  TempName name(id, player_);
  return name.get() ? FindProperty(name.get()) : nullptr;
}

AsValue* AsObject::GetPropertyValue(const char* text) {
  if (!player_) return nullptr;
  AsProperty* p = FindPropertyByName(text);
  return p ? &p->value : nullptr;
}

AsObject* AsObject::GetPrototype(int swf_version) {
  if (!proto_) return nullptr;
  AsObject* object = proto_->value.GetObject();
  if (!object) return nullptr;
  if (swf_version == 6 && (proto_->flags & kPropHiddenSwf6Down)) return nullptr;
  if (swf_version <= 5 && (proto_->flags & (kPropHiddenSwf5 | kPropHiddenSwf6Down))) {
    return nullptr;
  }
  return object;
}

bool AsObject::SetPrototype(const AsValue* value, uint16_t flags) {
  TempName name(CommonName::kProto, player_);
  if (!name.get()) return false;
  AsValue copy = AsValue{AsValue::kUndefined};
  copy.Copy(SmallAllocator(), value);
  AsProperty* p = SetProperty(name.get(), &copy, 0,
                              static_cast<uint16_t>(flags | kPropDontEnum | kPropDontDelete), true);
  copy.Release(SmallAllocator());
  if (p) proto_ = p;
  MemberEpoch::Bump();
  return p != nullptr;
}

int32_t AsObject::GetLength() {
  AsProperty* p = FindCommonProperty(CommonName::kLength);
  if (!p || !player_) return 0;
  return player_->ValueToInt(&p->value);
}

void AsObject::GetElement(int32_t index, AsValue* out) {
  out->Release(SmallAllocator());
  if (index < 0 || index >= GetLength()) return;
  TempName name(index, player_);
  if (AsProperty* p = FindProperty(name.get())) out->CopyValue(SmallAllocator(), &p->value);
}

// ---- Set ----

void AsObject::MarkCall(AsProperty* property, int version, bool enter) {
  if (version < 7) {
    const uint16_t bits = kPropGetterSuppressed | kPropSetterSuppressed | kPropWatchSuppressed;
    property->flags = enter ? static_cast<uint16_t>(property->flags | bits)
                            : static_cast<uint16_t>(property->flags & ~bits);
  } else if (enter) {
    if (property->NestingCount() < AsProperty::kMaxNesting) ++property->nesting;
  } else if (property->NestingCount() > 0) {
    --property->nesting;
  }
}

void AsObject::CallAccessor(AsProperty* property, const AsValue* function, AsValue* args,
                            int argc, AsValue* result) {
  int version = RunningVersion();
  AsName* name = property->name;
  name->AddRef();
  AsValue callee = AsValue{AsValue::kUndefined};
  callee.Copy(SmallAllocator(), function);
  MarkCall(property, version, true);
  Hold();
  player_->CallForValue(ValueCall::Member(this, this, &callee).With(argc, args), result);
  // The call may have deleted the property: unmark it only if it is still
  // there.
  if (AsProperty* again = FindProperty(name)) {
    if (again == property) MarkCall(property, version, false);
  }
  callee.Release(SmallAllocator());
  name->DropRef();
  hold_count_ = static_cast<uint16_t>(hold_count_ - 1);
}

AsObject* AsObject::FindInheritedSetterOwner(AsName* name, AsProperty** found, int version) {
  *found = nullptr;
  PrototypeWalk walk = PrototypeWalk::Above(this, version);
  while (AsObject* proto = walk.Next()) {
    if (!proto->HasFlag(kFlagOwnsAccessors)) continue;
    AsProperty* p = proto->FindProperty(name);
    if (p && p->accessors) {
      *found = p;
      return proto;
    }
  }
  if (walk.overran() && player_) player_->AbortScript();
  return nullptr;
}

bool AsObject::BuildTable() {
  Allocator* heap = HeapAllocator();
  if (!context_ || !heap) return false;
  NameHashTable* table =
      NewOnHeap<PropertyTable>(heap, static_cast<HashTableOwner*>(context_),
                               static_cast<uint32_t>(CountProperties()));
  if (!table) return false;
  if (table->bucket_count() == 0) {
    DeleteFromHeap(table, heap);
    return false;
  }
  table->SetFlags(HashTable::kCaseSensitive, true);
  for (AsProperty* p = first_; p; p = p->next) {
    if (!table->Set(reinterpret_cast<uintptr_t>(p->name), reinterpret_cast<uintptr_t>(p))) {
      DeleteFromHeap(table, heap);
      return false;
    }
  }
  table_ = table;
  return true;
}

void AsObject::UnlinkProperty(AsProperty* p) {
  MemberEpoch::Bump();
  if (p->prev) {
    p->prev->next = p->next;
  } else {
    first_ = p->next;
  }
  if (p->next) {
    p->next->prev = p->prev;
  } else {
    last_ = p->prev;
  }
  p->prev = p->next = nullptr;
  if (table_) {
    table_->SetFlags(HashTable::kCaseSensitive, true);
    table_->Remove(reinterpret_cast<uintptr_t>(p->name));
  }
  if (last_hit_ == p) last_hit_ = nullptr;
}

void AsObject::TrackTimelineVariable(AsProperty* property) {
  Timeline* timeline = GetTimeline();
  if (!timeline || !player_) return;
  if (!property->value.IsNamed()) {
    if (char* path = player_->QualifyVariablePath(timeline, property->name->text())) {
      property->value.SetName(path, player_);
      player_->ScriptAllocator()->Free(path);
    }
  }
  if (!(property->flags & kPropInVariableTable) && property->value.IsNamed()) {
    if (player_->EnterVariable(property->value.Name(), property)) {
      property->flags |= kPropInVariableTable;
    }
  }
}

void AsObject::ForgetTimelineVariable(AsProperty* property) {
  if (!player_) return;
  AsName* qualified = property->value.Name();
  if (qualified && player_->RemoveVariable(qualified, property)) {
    property->flags = static_cast<uint16_t>(property->flags & ~kPropInVariableTable);
  }
}

AsProperty* AsObject::AddPropertyRecord(AsName* name, uint16_t flags, int32_t bucket) {
  AsProperty* p = NewPropertyRecord();
  if (!p) return nullptr;
  p->InitStandalone(name);
  p->flags = static_cast<uint16_t>(flags & ~kPropOverrideReadOnly);
  MemberEpoch::Bump();
  p->prev = last_;
  if (last_) {
    last_->next = p;
  } else {
    first_ = p;
  }
  last_ = p;
  bool indexed = true;
  if (table_) {
    table_->SetFlags(HashTable::kCaseSensitive, true);
    indexed = bucket >= 0 ? table_->InsertInBucket(reinterpret_cast<uintptr_t>(name),
                                                   reinterpret_cast<uintptr_t>(p),
                                                   static_cast<uint32_t>(bucket))
                          : table_->Set(reinterpret_cast<uintptr_t>(name),
                                        reinterpret_cast<uintptr_t>(p));
  } else if (CountProperties() > kHashThreshold) {
    indexed = BuildTable();
  }
  if (!indexed) {
    // Leave the object as it was.
    UnlinkProperty(p);
    p->Destroy(SmallAllocator(), HeapAllocator());
    FreePropertyRecord(p);
    return nullptr;
  }
  return p;
}

AsProperty* AsObject::SetProperty(AsName* name, const AsValue* value, int mark, uint16_t flags,
                                  bool move) {
  if (!name || !name->text() || !name->text()[0] || !value) return nullptr;
  EnsurePlayer();
  if (player_ && !player_->CheckObjectAccess(this, 1)) return nullptr;
  int version = RunningVersion();
  Allocator* small = SmallAllocator();
  AsValue* source = const_cast<AsValue*>(value);

  if (kind_ == kKindArray) {
    int32_t length = GetLength();
    if (name->IsInteger()) {
      int32_t n = name->IntValue();
      if (n >= length && n < INT32_MAX) SetArrayLength(n + 1, true);
    } else if (IsCommonName(name, CommonName::kLength, CaseSensitive())) {
      SetArrayLength(player_ ? player_->ValueToInt(value) : 0, false);
    } else if (version <= 6) {
      int32_t n = 0;
      const char* digits = SkipSpaces(name->text());
      bool negative = false;
      digits = SkipSign(digits, &negative);
      if (*digits >= '0' && *digits <= '9' && ParseInteger(name->text(), &n, 10, false) &&
          n >= length && n < INT32_MAX) {
        SetArrayLength(n + 1, true);
      }
    }
  }

  int32_t bucket = -1;
  AsProperty* p = FindProperty(name, &bucket);
  bool inherited = false;
  bool created = false;
  AsObject* owner = this;
  if (p) {
    if ((p->flags & kPropReadOnly) && !(flags & kPropOverrideReadOnly)) return nullptr;
  } else {
    if (!(flags & kPropNoInheritedSetter)) {
      AsProperty* target = nullptr;
      AsObject* target_owner = FindInheritedSetterOwner(name, &target, version);
      if (target) {
        p = target;
        owner = target_owner;
        inherited = true;
      }
    }
    if (!p) {
      p = AddPropertyRecord(name, flags, bucket);
      if (!p) return nullptr;
      created = true;
      const char* text = name->text();
      if (text[0] == '_') {
        if (IsCommonName(name, CommonName::kResolve, CaseSensitive())) resolve_ = p;
        if (IsCommonName(name, CommonName::kProto, true)) proto_ = p;
      }
    }
  }

  p->BumpModification();

  // The watcher and the setter see (and the watcher may replace) a private
  // copy of the value.
  AsValue local = AsValue{AsValue::kUndefined};
  bool use_local = false;
  bool callbacks = player_ && (extra_->watches || p->accessors);
  if (callbacks) {
    Hold();
    if (inherited) owner->Hold();
    local.CopyValue(small, value);
    use_local = true;
    NotifyWatcher(p, &local, created);
    // The watcher may have deleted the property.
    if (inherited) {
      if (owner->FindProperty(name) != p) p = nullptr;
      owner->hold_count_ = static_cast<uint16_t>(owner->hold_count_ - 1);
    } else {
      p = FindProperty(name);
    }
    if (p && p->accessors && !(p->flags & kPropSetterSuppressed) &&
        p->NestingCount() < AsProperty::kMaxNesting && p->accessors->setter.GetObject()) {
      AsValue arg = AsValue{AsValue::kUndefined};
      arg.CopyValue(small, &local);
      AsValue result = AsValue{AsValue::kUndefined};
      AsValue setter = AsValue{AsValue::kUndefined};
      setter.Copy(small, &p->accessors->setter);
      if (inherited) {
        owner->Hold();
        int v = version;
        MarkCall(p, v, true);
        AsName* held_name = p->name;
        held_name->AddRef();
        player_->CallForValue(ValueCall::Member(this, owner, &setter).With(1, &arg), &result);
        if (owner->FindProperty(held_name) == p) MarkCall(p, v, false);
        held_name->DropRef();
        // Not Unhold: the property is still used below even if the call
        // dropped the last reference of its owner (the collector takes it).
        owner->hold_count_ = static_cast<uint16_t>(owner->hold_count_ - 1);
      } else {
        CallAccessor(p, &setter, &arg, 1, &result);
      }
      setter.Release(small);
      arg.Release(small);
      result.Release(small);
    }
    if (!inherited) p = FindProperty(name);
    if (Unhold() || !p) {
      local.Release(small);
      if (move) source->Release(small);
      return nullptr;
    }
  }

  if (version <= 5) {
    uint16_t clear = static_cast<uint16_t>((kPropHiddenSwf5 | kPropHiddenSwf6Down) & ~flags);
    p->flags = static_cast<uint16_t>(p->flags & ~clear);
  }
  if (!inherited) {
    if (use_local) {
      p->value.MoveValue(small, &local);
      if (move) source->Release(small);
    } else if (move) {
      p->value.MoveValue(small, source);
    } else {
      p->value.CopyValue(small, value);
    }
    p->flags = static_cast<uint16_t>(p->flags & ~kPropHiddenSwf6Up);
    if (StartsWithOn(name->text()) && player_) {
      int event = player_->ClipEventIndexForMethod(name->text());
      if (event >= 0 && event < 32) {
        clip_event_mask_ |= 1u << event;
        if (event == 1 && GetTimeline()) player_->MarkEnterFrameHandler(GetTimeline());
      }
    }
    if (GetTimeline() && player_ && player_->HasBoundTextFields()) {
      TrackTimelineVariable(p);
      if (mark == kMarkIfBound && p->value.IsNamed()) {
        p->flags |= kPropChanged;
        player_->UpdateBoundTextFields(p->value.Name());
      }
    }
  } else {
    local.Release(small);
    if (move) source->Release(small);
  }
  if (mark == kMarkChanged) p->flags |= kPropChanged;
  return p;
}

bool AsObject::StoreFoundMember(AsName* name, AsProperty* p, AsValue* value, bool move,
                                int version, SecurityContext* current, bool bound_fields) {
  // What SetProperty would do besides the store: an access check (passed
  // by the running code's own objects), array lengths, the read-only
  // refusal, watchers and setters, clip event handlers and bound fields.
  if (!player_ || owner_context_ != current || kind_ == kKindArray || extra_->watches ||
      p->accessors || (p->flags & kPropReadOnly) || bound_fields || last_hit_ != p ||
      !name->text() || !name->text()[0] || StartsWithOn(name->text())) {
    return false;
  }
  p->BumpModification();
  if (version <= 5) {
    p->flags = static_cast<uint16_t>(p->flags & ~(kPropHiddenSwf5 | kPropHiddenSwf6Down));
  }
  Allocator* small = SmallAllocator();
  if (move) {
    p->value.MoveValue(small, value);
  } else {
    p->value.CopyValue(small, value);
  }
  p->flags = static_cast<uint16_t>(p->flags & ~kPropHiddenSwf6Up);
  return true;
}

AsProperty* AsObject::SetPropertyByName(const char* text, const AsValue* value, int mark,
                                        uint16_t flags, bool move) {
  TempName name(text, player_);
  return SetNamedProperty(name.get(), value, mark, flags, move);
}

AsProperty* AsObject::SetCommonProperty(CommonName id, const AsValue* value, int mark,
                                        uint16_t flags, bool move) {
  TempName name(id, player_);
  return SetNamedProperty(name.get(), value, mark, flags, move);
}

AsProperty* AsObject::SetNamedProperty(AsName* name, const AsValue* value, int mark,
                                       uint16_t flags, bool move) {
  if (!name) {
    if (move && value) const_cast<AsValue*>(value)->Release(SmallAllocator());
    return nullptr;
  }
  return SetProperty(name, value, mark, flags, move);
}

void AsObject::SetElement(int32_t index, AsValue* value, bool move) {
  TempName name(index, player_);
  if (!name.get()) return;
  DeleteProperty(name.get(), nullptr);
  SetProperty(name.get(), value, 0, 0, move);
}

bool AsObject::SetBooleanProperty(const char* text, bool value, int mark, uint16_t flags) {
  AsValue v = AsValue{AsValue::kUndefined};
  v.SetBoolean(SmallAllocator(), value);
  return SetPropertyByName(text, &v, mark, flags, true) != nullptr;
}

bool AsObject::SetNumberProperty(const char* text, const FixedNumber& value, int mark,
                                 uint16_t flags) {
  AsValue v = AsValue{AsValue::kUndefined};
  v.SetNumber(SmallAllocator(), value);
  return SetPropertyByName(text, &v, mark, flags, true) != nullptr;
}

bool AsObject::SetStringProperty(const char* text, const char* value, int mark) {
  if (!player_ || player_->IsBeingDestroyed()) return false;
  int code_page = player_->PlatformCodePage();
  AsValue v = AsValue{AsValue::kUndefined};
  v.SetCString(SmallAllocator(), value, RunningVersion(), code_page ? code_page : 1);
  return SetPropertyByName(text, &v, mark, 0, true) != nullptr;
}

// ---- Delete ----

bool AsObject::DeleteProperty(AsName* name, AsValue* out) {
  AsProperty* p = FindProperty(name);
  if (!p || (p->flags & kPropDontDelete)) return false;
  bool case_sensitive = CaseSensitive();
  UnlinkProperty(p);
  AsName* qualified = nullptr;
  if (GetTimeline()) {
    ForgetTimelineVariable(p);
    qualified = p->value.Name();
    if (qualified) qualified->AddRef();
  }
  if (StartsWithOn(name->text()) && player_) {
    int event = player_->ClipEventIndexForMethod(name->text());
    if (event >= 0 && event < 32) clip_event_mask_ &= ~(1u << event);
  }
  if (p == proto_) proto_ = nullptr;
  if (p == resolve_ || IsCommonName(name, CommonName::kResolve, case_sensitive)) {
    resolve_ = nullptr;
  }
  Allocator* small = SmallAllocator();
  if (out) out->Move(small, &p->value);
  p->Destroy(small, HeapAllocator());
  FreePropertyRecord(p);
  if (qualified) {
    if (player_) player_->ClearBoundTextFields(qualified->text());
    qualified->DropRef();
  }
  return true;
}

bool AsObject::DeletePropertyByName(const char* text, AsValue* out) {
  TempName name(text, player_);
  return name.get() && DeleteProperty(name.get(), out);
}

// ---- Accessors and natives ----

bool AsObject::IsFunctionValue(const AsValue* value) {
  AsObject* object = value ? value->GetObject() : nullptr;
  return object && object->IsFunction();
}

bool AsObject::AddAccessorProperty(const char* text, const AsValue* getter,
                                   const AsValue* setter) {
  if (!text || !text[0] || !IsFunctionValue(getter)) return false;
  if (setter && setter->GetType() != AsValue::kTypeUndefined &&
      setter->GetType() != AsValue::kTypeNull && !IsFunctionValue(setter)) {
    return false;
  }
  TempName name(text, player_);
  if (!name.get()) return false;
  AsProperty* p = FindProperty(name.get());
  if (!p) {
    AsValue undefined = AsValue{AsValue::kUndefined};
    p = SetProperty(name.get(), &undefined, 0, kPropNoInheritedSetter, true);
    if (!p) return false;
  }
  return SetAccessorPair(p, getter, setter && IsFunctionValue(setter) ? setter : nullptr);
}

bool AsObject::SetAccessorPair(AsProperty* property, const AsValue* getter,
                               const AsValue* setter) {
  Allocator* heap = HeapAllocator();
  auto* pair = static_cast<AsAccessorPair*>(heap ? heap->Alloc(sizeof(AsAccessorPair)) : nullptr);
  if (!pair) return false;
  pair->Init(SmallAllocator(), getter, setter);
  if (property->accessors) {
    property->accessors->Destroy(SmallAllocator());
    heap->Free(property->accessors);
  }
  property->accessors = pair;
  SetFlag(kFlagOwnsAccessors);
  return true;
}

bool AsObject::AddNativeAccessor(const char* text, AsNativeDispatcher dispatcher,
                                 int32_t getter_index, int32_t setter_index) {
  AsObject* getter = New(player_, false);
  AsObject* setter = New(player_, false);
  AsValue g = ObjectValue(getter);
  AsValue s = ObjectValue(setter);
  bool ok = getter && setter && getter->SetNativeFunction(dispatcher) &&
            getter->SetNativeData(static_cast<uintptr_t>(getter_index)) &&
            setter->SetNativeFunction(dispatcher) &&
            setter->SetNativeData(static_cast<uintptr_t>(setter_index)) &&
            AddAccessorProperty(text, &g, &s);
  g.Release(SmallAllocator());
  s.Release(SmallAllocator());
  return ok;
}

bool AsObject::AddNativeAccessors(const char* names, AsNativeDispatcher dispatcher,
                                  int32_t first_index, bool set_flag) {
  AsObject* proto = GetPrototype(RunningVersion());
  if (!proto || proto->HasFlag(kFlagNativeAccessors) || !names) return false;
  int32_t k = 0;
  for (const char* name = names; *name; name += strlen(name) + 1, ++k) {
    if (!proto->AddNativeAccessor(name, dispatcher, first_index + 2 * k,
                                  first_index + 2 * k + 1)) {
      return false;
    }
  }
  if (set_flag) proto->SetFlag(kFlagNativeAccessors);
  return true;
}

bool AsObject::AddNativeMethods(const char* names, AsNativeDispatcher dispatcher,
                                int32_t first_index) {
  AsObject* proto = GetPrototype(RunningVersion());
  if (!proto || !names) return false;
  if (proto->HasFlag(kFlagNativeAccessors) && proto->HasFlag(kFlagNativeMethods)) return false;
  Allocator* heap = HeapAllocator();
  char* copy = CopyText(heap, names);
  if (!copy) return false;
  int32_t k = 0;
  char* start = copy;
  while (*start) {
    char* end = strchr(start, ' ');
    bool last = end == nullptr;
    if (end) *end = 0;
    if (*start) {
      AsObject* function = New(player_, false);
      if (!function) break;
      AsValue v = ObjectValue(function);
      if (function->SetNativeFunction(dispatcher) &&
          function->SetNativeData(static_cast<uintptr_t>(first_index + k))) {
        proto->SetPropertyByName(start, &v, 0, kPropNoInheritedSetter, true);
      }
      v.Release(SmallAllocator());
    }
    ++k;
    if (last) break;
    start = end + 1;
  }
  heap->Free(copy);
  proto->SetFlag(kFlagNativeAccessors | kFlagNativeMethods);
  return true;
}

bool AsObject::AddArgumentsAccessor() {
  if (!player_) return false;
  const AsValue* getter = player_->ArgumentsAccessor(0);
  const AsValue* setter = player_->ArgumentsAccessor(1);
  if (!getter || !setter) return false;
  AsValue undefined = AsValue{AsValue::kUndefined};
  AsProperty* p = SetPropertyByName("arguments", &undefined, 0, 0, true);
  return p && SetAccessorPair(p, getter, setter);
}

// ---- Watches ----

bool AsObject::Watch(AsName* name, const AsValue* callback, const AsValue* user_data) {
  if (!name || !name->text() || !name->text()[0] || !IsFunctionValue(callback)) return false;
  // The callback hears every later store with the old and new values: only
  // code that may reach the members watches them.
  if (player_ && !player_->MayReachLater(this, name->text(), "a watch", true)) return false;
  Allocator* heap = HeapAllocator();
  if (!extra_->watches) {
    if (!context_ || !MakeOwnExtra()) return false;
    WatchTable* table = NewOnHeap<WatchTable>(heap, static_cast<HashTableOwner*>(context_), 5u);
    if (!table) return false;
    if (table->bucket_count() == 0) {
      DeleteFromHeap(table, heap);
      return false;
    }
    extra_->watches = table;
  }
  extra_->watches->SetFlags(HashTable::kCaseSensitive, CaseSensitive());
  // The record and the cells of its values come from one allocator, which
  // frees both when the record is destroyed.
  Allocator* small = SmallAllocator();
  auto* record = static_cast<WatchRecord*>(small ? small->Alloc(sizeof(WatchRecord)) : nullptr);
  if (!record) return false;
  record->allocator = small;
  record->name = name;
  name->AddRef();
  record->callback.word = AsValue::kUndefined;
  record->user_data.word = AsValue::kUndefined;
  record->set_by = player_ ? player_->CurrentSecurityContext() : nullptr;
  if (record->set_by) record->set_by->AddRef();
  record->callback.Copy(small, callback);
  if (user_data) record->user_data.Copy(small, user_data);
  if (!extra_->watches->Set(reinterpret_cast<uintptr_t>(name),
                            reinterpret_cast<uintptr_t>(record))) {
    record->Destroy();
    small->Free(record);
    return false;
  }
  return true;
}

bool AsObject::Unwatch(AsName* name) {
  if (!extra_->watches || !name || !name->text() || !name->text()[0]) return false;
  if (player_ && !player_->CheckObjectAccess(this, 1)) return false;
  extra_->watches->SetFlags(HashTable::kCaseSensitive, CaseSensitive());
  return extra_->watches->Remove(reinterpret_cast<uintptr_t>(name));
}

void AsObject::NotifyWatcher(AsProperty* property, AsValue* value, bool inherit) {
  if (!extra_->watches || !player_ || !property) return;
  if ((property->flags & kPropWatchSuppressed) ||
      property->NestingCount() >= AsProperty::kMaxNesting) {
    return;
  }
  extra_->watches->SetFlags(HashTable::kCaseSensitive, CaseSensitive());
  uintptr_t found = 0;
  if (!extra_->watches->Find(reinterpret_cast<uintptr_t>(property->name), &found)) return;
  auto* record = reinterpret_cast<WatchRecord*>(found);
  if (!record || !record->callback.GetObject()) return;
  Allocator* small = SmallAllocator();
  int version = RunningVersion();
  // Arguments in call order: name, old value, new value, user data.
  AsValue args[4] = {AsValue{AsValue::kUndefined}, AsValue{AsValue::kUndefined},
                     AsValue{AsValue::kUndefined}, AsValue{AsValue::kUndefined}};
  int code_page = player_->PlatformCodePage();
  args[0].SetCString(small, property->name->text(), version, code_page ? code_page : 1);
  const AsValue* old_value = &property->value;
  if (inherit && property->value.GetType() == AsValue::kTypeUndefined) {
    PrototypeWalk walk = PrototypeWalk::Above(this, version);
    while (AsObject* proto = walk.Next()) {
      if (AsProperty* p = proto->FindProperty(property->name)) {
        old_value = &p->value;
        break;
      }
    }
    if (walk.overran()) player_->AbortScript();
  }
  args[1].CopyValue(small, old_value);
  args[2].CopyValue(small, value);
  args[3].Copy(small, &record->user_data);
  AsValue result = AsValue{AsValue::kUndefined};
  AsName* name = property->name;
  name->AddRef();
  MarkCall(property, version, true);
  Hold();
  // The door takes what it needs of the record before anything runs: the
  // callback may unwatch the name and free it.
  bool called = player_->CallForValue(ValueCall::Watch(this, *record).With(4, args), &result);
  if (FindProperty(name) == property) MarkCall(property, version, false);
  hold_count_ = static_cast<uint16_t>(hold_count_ - 1);
  name->DropRef();
  if (called) value->MoveValue(small, &result);
  result.Release(small);
  for (AsValue& a : args) a.Release(small);
}

// ---- Arrays ----

void AsObject::SetArrayLength(int32_t length, bool create) {
  Allocator* small = SmallAllocator();
  AsProperty* p = FindCommonProperty(CommonName::kLength);
  if (!p) {
    if (!create) return;
    AsValue v = AsValue{AsValue::kUndefined};
    v.SetInt(small, length);
    SetCommonProperty(CommonName::kLength, &v, 0, kPropDontEnum | kPropDontDelete, true);
    return;
  }
  int type = p->value.GetType();
  int32_t old = (type == AsValue::kTypeInt || type == AsValue::kTypeNumber) ? p->value.GetInt() : 0;
  AsValue offered = AsValue{AsValue::kUndefined};
  offered.SetInt(small, length);
  NotifyWatcher(p, &offered, false);
  offered.Release(small);
  if (length == old) return;
  if (kind_ == kKindArray && length < old) {
    int32_t from = length > 0 ? length : 0;
    // A huge length over few elements: walk the properties instead of every
    // index, so a hostile length cannot stall the player.
    int64_t span = static_cast<int64_t>(old) - from;
    if (span > CountProperties()) {
      for (AsProperty* q = first_; q;) {
        AsProperty* next = q->next;
        AsName* n = q->name;
        if (n && n->IsInteger() && n->IntValue() >= from && n->IntValue() < old &&
            !(q->flags & kPropDontDelete)) {
          n->AddRef();
          DeleteProperty(n, nullptr);
          n->DropRef();
        }
        q = next;
      }
    } else {
      for (int32_t i = from; i < old; ++i) {
        TempName n(i, player_);
        if (n.get()) DeleteProperty(n.get(), nullptr);
      }
    }
    p = FindCommonProperty(CommonName::kLength);
    if (!p) return;
  }
  p->value.SetInt(small, length);
}

bool AsObject::StoresCallNoScript() {
  if (!player_ || kind_ != kKindArray || GetTimeline() || extra_->watches) return false;
  if (player_->CurrentSecurityContext() != owner_context_ || !player_->CheckObjectAccess(this, 1)) {
    return false;
  }
  PrototypeWalk walk = PrototypeWalk::Above(this, RunningVersion());
  while (AsObject* proto = walk.Next()) {
    if (proto->HasFlag(kFlagOwnsAccessors)) return false;
  }
  return !walk.overran();
}

bool AsObject::CollectElements(int32_t count, AsProperty** slots) {
  if (!player_ || player_->CurrentSecurityContext() != owner_context_) return false;
  for (int32_t i = 0; i < count; ++i) slots[i] = nullptr;
  for (AsProperty* p = first_; p; p = p->next) {
    AsName* n = p->name;
    if (!n || !n->IsInteger()) continue;
    const int32_t i = n->IntValue();
    if (i >= 0 && i < count) slots[i] = p;
  }
  return true;
}

bool AsObject::WritePermutedElements(AsProperty** slots, const AsValue* values,
                                     const int32_t* order, int32_t count) {
  if (count <= 0) return true;
  if (!StoresCallNoScript() || GetLength() < count) return false;
  // Every record to be moved is known and plain first: a name that was
  // made from its text carries no integer mark, so a gap is looked up by
  // name; a fixed element or one with accessors goes the general way.
  for (int32_t i = 0; i < count; ++i) {
    if (order[i] == i) continue;
    if (!slots[i]) {
      TempName name(i, player_);
      if (!name.get()) return false;
      slots[i] = FindProperty(name.get());
    }
    AsProperty* p = slots[i];
    if (p && (p->accessors || (p->flags & kPropDontDelete))) return false;
  }
  Allocator* small = SmallAllocator();
  for (int32_t i = 0; i < count; ++i) {
    if (order[i] == i) continue;
    AsValue* value = const_cast<AsValue*>(&values[order[i]]);
    AsProperty* p = slots[i];
    if (!p) {
      // A missing element is made by name (no script runs for it).
      SetElement(i, value, false);
      continue;
    }
    // As deleted and made again: last in the order, no flags, one set.
    if (p != last_) {
      MemberEpoch::Bump();
      if (p->prev) {
        p->prev->next = p->next;
      } else {
        first_ = p->next;
      }
      p->next->prev = p->prev;
      p->prev = last_;
      p->next = nullptr;
      last_->next = p;
      last_ = p;
    }
    p->value.CopyValue(small, value);
    p->flags = 0;
    p->spare = 0;
    p->nesting = 0;
    p->BumpModification();
  }
  return true;
}

bool AsObject::PushPlainElement(AsValue* value, uint16_t flags, bool move, bool* stored) {
  *stored = false;
  if (!StoresCallNoScript()) return false;
  AsProperty* length_property = FindCommonProperty(CommonName::kLength);
  if (!length_property || length_property->value.tag() != AsValue::kTagInt) return false;
  const int32_t length = length_property->value.GetInt();
  if (length == INT32_MAX) return false;
  TempName name(length, player_);
  if (!name.get()) return false;
  int32_t bucket = -1;
  if (FindProperty(name.get(), &bucket)) return false;
  Allocator* small = SmallAllocator();
  AsProperty* p = AddPropertyRecord(name.get(), flags, bucket);
  if (!p) return true;
  p->BumpModification();
  if (RunningVersion() <= 5) {
    const uint16_t clear = static_cast<uint16_t>((kPropHiddenSwf5 | kPropHiddenSwf6Down) & ~flags);
    p->flags = static_cast<uint16_t>(p->flags & ~clear);
  }
  if (move) {
    p->value.MoveValue(small, value);
  } else {
    p->value.CopyValue(small, value);
  }
  p->flags = static_cast<uint16_t>(p->flags & ~kPropHiddenSwf6Up);
  length_property->value.SetInt(small, length + 1);
  *stored = true;
  return true;
}

bool AsObject::BeginFreshPushes(FreshPushes* pushes) {
  *pushes = FreshPushes();
  if (table_ || !StoresCallNoScript()) return false;
  AsProperty* length = FindCommonProperty(CommonName::kLength);
  if (!length || length->value.tag() != AsValue::kTagInt || length->value.GetInt() != 0) {
    return false;
  }
  for (AsProperty* p = first_; p; p = p->next) {
    int32_t index;
    if (!p->name || p->name->IsInteger() || ParseCanonicalInteger(p->name->text(), &index)) {
      return false;
    }
  }
  pushes->length = length;
  return true;
}

bool AsObject::PushFreshElement(FreshPushes* pushes, AsValue* value) {
  if (pushes->count == INT32_MAX) return false;
  AsName* name = AsNameTable::InternInt(pushes->count, player_);
  if (!name) return false;
  AsProperty* p = NewPropertyRecord();
  if (!p) {
    name->DropRef();
    return false;
  }
  // The record takes the reference InternInt gave.
  p->InitStandalone(nullptr);
  p->name = name;
  MemberEpoch::Bump();
  p->prev = last_;
  if (last_) {
    last_->next = p;
  } else {
    first_ = p;
  }
  last_ = p;
  p->BumpModification();
  Allocator* small = SmallAllocator();
  p->value.MoveValue(small, value);
  if (!pushes->first) pushes->first = p;
  ++pushes->count;
  pushes->length->value.SetInt(small, pushes->count);
  return true;
}

bool AsObject::EndFreshPushes(FreshPushes* pushes) {
  const bool pushed = pushes->first != nullptr;
  *pushes = FreshPushes();
  if (!pushed || table_ || CountProperties() <= kHashThreshold) return true;
  return BuildTable();
}

bool AsObject::ArrayPush(AsValue* value, uint16_t flags, bool move) {
  // An array whose stores call no script takes the element without the
  // general store's lookups; the result is the same.
  bool stored = false;
  if (PushPlainElement(value, flags, move, &stored)) return stored;
  const int32_t length = GetLength();
  // No length counts an element at the last index.
  if (length == INT32_MAX) return false;
  TempName name(length, player_);
  if (!name.get()) return false;
  if (!SetProperty(name.get(), value, 0, flags, move)) {
    // An array grew before the store was refused.
    if (kind_ == kKindArray && GetLength() != length) SetArrayLength(length, false);
    return false;
  }
  if (kind_ != kKindArray) {
    AsValue v = AsValue{AsValue::kUndefined};
    v.SetInt(SmallAllocator(), length + 1);
    if (!SetCommonProperty(CommonName::kLength, &v, 0, 0, true)) {
      v.Release(SmallAllocator());
      return false;
    }
  }
  return true;
}

void AsObject::ArrayPop(AsValue* out) {
  out->Release(SmallAllocator());
  int32_t n = GetLength();
  if (n <= 0) return;
  TempName name(n - 1, player_);
  if (name.get()) DeleteProperty(name.get(), out);
  if (kind_ == kKindArray) {
    AsValue v = AsValue{AsValue::kUndefined};
    v.SetInt(SmallAllocator(), n - 1);
    SetCommonProperty(CommonName::kLength, &v, 0, 0, true);
  }
}

void AsObject::ShiftElements(int32_t count) {
  int32_t length = GetLength();
  if (length <= 0 || count == 0) return;
  Allocator* small = SmallAllocator();
  AsValue v = AsValue{AsValue::kUndefined};
  if (count < 0) {
    int64_t k = -static_cast<int64_t>(count);
    for (int64_t i = 0; i + k < length; ++i) {
      if (player_ && (i & 1023) == 1023 && player_->IsFrameOverTime()) break;
      GetElement(static_cast<int32_t>(i + k), &v);
      SetElement(static_cast<int32_t>(i), &v, true);
    }
  } else {
    for (int64_t i = length - 1; i >= 0; --i) {
      if (i + count > INT32_MAX - 1) continue;
      if (player_ && (i & 1023) == 0 && player_->IsFrameOverTime()) break;
      GetElement(static_cast<int32_t>(i), &v);
      SetElement(static_cast<int32_t>(i + count), &v, true);
    }
    for (int32_t i = 0; i < count && i < length + count; ++i) {
      if (player_ && (i & 1023) == 1023 && player_->IsFrameOverTime()) break;
      v.SetUndefined(small);
      SetElement(i, &v, true);
    }
  }
  v.Release(small);
  if (kind_ == kKindArray) {
    int64_t next = static_cast<int64_t>(length) + count;
    if (next < 0) next = 0;
    if (next > INT32_MAX) next = INT32_MAX;
    AsValue len = AsValue{AsValue::kUndefined};
    len.SetInt(small, static_cast<int32_t>(next));
    SetCommonProperty(CommonName::kLength, &len, 0, 0, true);
  }
}

// ---- The player's default integer conversion ----

int32_t ScriptPlayer::ValueToInt(const AsValue* value) {
  if (!value) return 0;
  switch (value->GetType()) {
    case AsValue::kTypeInt:
    case AsValue::kTypeNumber:
      return value->GetInt();
    case AsValue::kTypeBoolean:
      return value->GetBoolean() ? 1 : 0;
    default:
      return 0;
  }
}
