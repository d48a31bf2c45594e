// The script object: a counted record with an ordered list of named
// properties, a hash index over them once there are more than 7, a prototype
// held in its "__proto__" property, and an extension record for the rare
// per-object data.
//
// Counting: a script value owns one reference (AddRef/Release); engine code
// that keeps an object without a value takes the hold count (Hold/Unhold).
// The object is deleted when both reach zero, or by the collector when it is
// unreachable. Objects that belong to a timeline (movie clips) are never
// counted and never freed by Delete: they live inside their timeline.
//
// The extension record starts as the engine context's shared read-only
// default and becomes the object's own on the first write to any of its
// fields. Property lookups compare interned names by pointer; up to SWF 6
// they compare lower-case twins instead, and the hash index is keyed by the
// twin so that both modes find the same bucket.
#ifndef PLAYER_SCRIPT_AS_OBJECT_H_
#define PLAYER_SCRIPT_AS_OBJECT_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/allocator.h"
#include "player/script/as_value.h"
#include "player/script/common_names.h"

class AsName;
class AsObject;
class AsObjectRef;
class EngineContext;
class NameHashTable;
class SecurityContext;
struct SecurityDomain;
class ScriptPlayer;
class Timeline;
struct AsNativeCall;

using AsNativeDispatcher = void (*)(AsNativeCall* call);
using AsNativeFinalizer = void (*)(AsObject* object, uintptr_t native_data);

// Property attribute flags.
enum AsPropertyFlag : uint16_t {
  kPropDontEnum = 0x0001,
  kPropDontDelete = 0x0002,
  kPropReadOnly = 0x0004,
  kPropChanged = 0x0008,         // bound text fields need a refresh
  kPropWatchSuppressed = 0x0010,
  kPropOverrideReadOnly = 0x0040,  // argument only, never stored
  kPropHiddenSwf5 = 0x0080,
  kPropHiddenSwf6Up = 0x0100,
  kPropNoInheritedSetter = 0x0200,
  kPropHiddenSwf6Down = 0x0400,
  kPropInVariableTable = 0x0800,
  kPropGetterSuppressed = 0x1000,
  kPropSetterSuppressed = 0x2000,
  kPropSwf8Member = 0x8000,
};

// A member scripts neither list nor delete (this, arguments, super, __proto__ ...).
constexpr uint16_t kHiddenMember = kPropDontEnum | kPropDontDelete;

// Copies of a getter and a setter function value.
struct AsAccessorPair {
  AsValue getter;
  AsValue setter;

  void Init(Allocator* allocator, const AsValue* getter_value, const AsValue* setter_value);
  void Destroy(Allocator* allocator);
};

// An owned array of values (the implemented interfaces).
struct ValueArray {
  // Frees the array and the cells of its values.
  Allocator* allocator;
  AsValue* values;
  int32_t count;

  // Releases the values and frees the array.
  void Clear();
  // Clear, then takes ownership of values (count entries).
  void Assign(AsValue* new_values, int32_t new_count);
};

// One named property. Stand-alone records (value serializer, LocalConnection)
// use name and value only.
struct AsProperty {
  AsValue value;
  AsProperty* prev;
  AsProperty* next;
  AsName* name;
  AsAccessorPair* accessors;
  uint16_t flags;
  uint8_t spare;
  // Bits 0-3: nested watch and accessor calls of SWF 7+ code (stop at 15);
  // bits 4-7: modification counter, raised by every set.
  uint8_t nesting;

  static constexpr uint8_t kNestingMask = 0x0F;
  static constexpr uint8_t kMaxNesting = 15;

  int NestingCount() const { return nesting & kNestingMask; }
  int ModificationCount() const { return nesting >> 4; }
  void BumpModification() { nesting = static_cast<uint8_t>(nesting + 0x10); }

  // Stand-alone use: undefined value, one reference of name, no links.
  void InitStandalone(AsName* property_name);
  void DestroyStandalone(Allocator* allocator);
  // Releases the value, destroys and frees the accessor pair (from heap),
  // drops the name.
  void Destroy(Allocator* allocator, Allocator* heap);
};

// What BeginFreshPushes hands on to the pushes that follow it.
struct FreshPushes {
  AsProperty* length = nullptr;  // the array's length member
  AsProperty* first = nullptr;   // the first record pushed
  int32_t count = 0;
};

// The rare per-object data.
struct AsObjectExtra {
  int32_t serial_index;          // -1: none
  void* parent_links;            // SharedObject parent-link list head
  uint32_t sound_position;       // Sound objects only
  NameHashTable* watches;        // name -> WatchRecord
  char* wrapped_name;            // from the small-object allocator
  AsObjectRef* ref;              // the object's shared reference
  AsNativeDispatcher native_function;
  AsNativeFinalizer native_finalizer;
  uintptr_t native_data;
  char* registered_name;         // from the small-object allocator
  AsValue super_target;
  SecurityDomain* global_of;     // the domain whose global object this is
  ValueArray* interfaces;

  // The defaults of a new record.
  void InitDefaults();
  // The object or clip the super target stands for, else null.
  AsObject* GetSuperTarget() const;
};

// A watch on one name: the callback and its user data, and the context of
// the code that set it (held), whose rights the callback never exceeds.
struct WatchRecord {
  Allocator* allocator;
  AsName* name;
  AsValue callback;
  AsValue user_data;
  SecurityContext* set_by;

  // Releases callback and user data and drops the name and the context.
  void Destroy();
};

class AsObject {
 public:
  // Object kinds set by the native classes' constructors.
  enum Kind : uint8_t {
    kKindPlain = 0,
    kKindTextField = 2,
    kKindButton = 3,
    kKindNumber = 4,
    kKindBoolean = 5,
    kKindString = 6,
    kKindArray = 7,
    kKindDate = 8,
    kKindSound = 9,
    kKindXml = 10,
    kKindXmlNode = 11,
    kKindTextFormat = 18,
    kKindSharedObject = 19,
    kKindSharedObjectData = 20,
    kKindMovieClipLoader = 22,
    kKindStyleSheet = 23,
    kKindLoadVars = 25,
    kKindFileManager = 28,
    kKindDataRequest = 30,
    kKindTransform = 31,
    kKindColorTransform = 32,
    kKindBitmapData = 33,
  };
  // Object flags.
  enum Flag : uint8_t {
    kFlagOwnsAccessors = 1,
    kFlagNativeAccessors = 2,
    kFlagNativeMethods = 4,
    kFlagUnreached = 8,
  };
  static constexpr int kHashThreshold = 7;

  explicit AsObject(EngineContext* context);
  virtual ~AsObject();
  // Destroys the object and gives its block back to its pool.
  virtual void Delete();
  // The owning timeline of a movie clip's object; null for all others.
  virtual Timeline* GetTimeline() { return nullptr; }
  // Drops one script reference; the last one (with no holds) deletes.
  virtual void Release(Allocator* allocator);
  virtual bool IsFunction();

  // A block for an object of size bytes from the object pool, or null.
  static void* Allocate(size_t size, EngineContext* context);

  // ---- Life ----
  void AddRef() {
    if (!GetTimeline()) ++ref_count_;
  }
  void Hold() { ++hold_count_; }
  // 1 when the object was deleted.
  int Unhold();
  void SetPlayer(ScriptPlayer* player) { player_ = player; }
  bool EnsurePlayer();
  void LeaveObjectList();
  void SetSecurityContext(SecurityContext* context);
  void SetEffectiveContext(SecurityContext* context);
  AsObject* GetBytecodeFunction();
  int CountProperties();
  void ClearProperties();

  // ---- Extension record ----
  bool MakeOwnExtra();
  const AsObjectExtra* extra() const { return extra_; }
  bool HasOwnExtra() const;
  bool SetSerialIndex(int32_t index);
  void** GetParentLinks();
  bool SetSoundPosition(uint32_t position);
  bool SetWatchTable(NameHashTable* table);
  bool SetWrappedName(const char* text);
  bool SetRef(AsObjectRef* ref);
  bool SetNativeFunction(AsNativeDispatcher dispatcher);
  bool SetNativeFinalizer(AsNativeFinalizer finalizer);
  bool SetNativeData(uintptr_t data);
  bool SetRegisteredName(const char* text);
  bool SetSuperTarget(const AsValue* target);
  bool SetGlobalBackLink(SecurityDomain* domain);
  bool SetInterfaces(AsValue* values, int32_t count);
  AsObject* GetInterface(int32_t n) const;
  AsObjectRef* GetRef();

  // ---- Properties ----
  // Whether the running code may read the object's members (its names
  // included): always for the owner's code, else as the player's access
  // rules answer, which log a refusal.
  bool MayReadMembers();
  AsProperty* FindProperty(AsName* name, int32_t* bucket = nullptr);
  // FindProperty under rules the caller read once for many lookups:
  // case_sensitive as CaseSensitive() answers and current as the player's
  // CurrentSecurityContext(). The same answer, without asking per call.
  AsProperty* FindPropertyUnder(AsName* name, bool case_sensitive, SecurityContext* current);
  // SetProperty(name, value, 0, 0, move) for the own property of the name
  // just found by FindPropertyUnder under the same rules (version: what
  // RunningVersion answers), done at once when the store calls no script
  // and feeds no bound text field: true. False, nothing done, when the
  // general store is needed. bound_fields: the player has bound text
  // fields.
  bool StoreFoundMember(AsName* name, AsProperty* property, AsValue* value, bool move, int version,
                        SecurityContext* current, bool bound_fields);
  AsProperty* FindPropertyByName(const char* text);
  // By a common name: the player's held record, without interning.
  AsProperty* FindCommonProperty(CommonName id);
  AsValue* GetCommonValue(CommonName id) {
    AsProperty* p = FindCommonProperty(id);
    return p ? &p->value : nullptr;
  }
  AsValue* GetPropertyValue(const char* text);
  // The own member that a script's read by name gets without calling script
  // or checking access: the running code's context owns the object, which
  // is not a clip and stands for no super target, and the member (found as
  // FindProperty finds it) has no accessors and is visible in every
  // version. Null where the general lookup must decide.
  AsProperty* FindPlainMember(AsName* name);
  // A script's store of value (moved) into such a member, as SetProperty
  // stores it without flags: no watches, not read-only, not an array, not
  // tracked by a SharedObject, not a clip event's name nor "scroll". False,
  // nothing done, where the general store must decide.
  bool StorePlainMember(AsName* name, AsValue* value);
  // The member StorePlainMember would store into, or null.
  AsProperty* FindPlainStore(AsName* name);
  AsProperty* GetResolveProperty() const { return resolve_; }
  AsProperty* GetProtoProperty() const { return proto_; }
  AsObject* GetPrototype(int swf_version);
  // The clip events that the object or one of its prototypes has handler
  // methods for; 0 for a clip of a SWF 5 or older movie.
  uint32_t GetClipEventMask();
  // An own property by name regardless of letter case, when the running
  // code may access the object; else null.
  AsProperty* FindAccessibleProperty(const char* text);
  bool SetPrototype(const AsValue* value, uint16_t flags);
  int32_t GetLength();
  void GetElement(int32_t index, AsValue* out);
  // mark: 0 none; kMarkChanged sets kPropChanged on the property stored;
  // kMarkIfBound, for a timeline's object while text fields are bound,
  // sets it and shows the value in the fields bound to the variable.
  static constexpr int kMarkChanged = 1;
  static constexpr int kMarkIfBound = 2;
  AsProperty* SetProperty(AsName* name, const AsValue* value, int mark, uint16_t flags,
                          bool move);
  AsProperty* SetPropertyByName(const char* text, const AsValue* value, int mark,
                                uint16_t flags, bool move);
  AsProperty* SetCommonProperty(CommonName id, const AsValue* value, int mark, uint16_t flags,
                                bool move);
  AsProperty* SetPropertyMove(AsName* name, AsValue* value, int mark, uint16_t flags) {
    return SetProperty(name, value, mark, flags, true);
  }
  void SetElement(int32_t index, AsValue* value, bool move);
  bool SetBooleanProperty(const char* text, bool value, int mark, uint16_t flags);
  bool SetNumberProperty(const char* text, const FixedNumber& value, int mark, uint16_t flags);
  bool SetStringProperty(const char* text, const char* value, int mark);
  bool DeleteProperty(AsName* name, AsValue* out);
  bool DeletePropertyByName(const char* text, AsValue* out);
  bool AddAccessorProperty(const char* text, const AsValue* getter, const AsValue* setter);
  bool AddNativeAccessor(const char* text, AsNativeDispatcher dispatcher, int32_t getter_index,
                         int32_t setter_index);
  bool AddNativeAccessors(const char* names, AsNativeDispatcher dispatcher, int32_t first_index,
                          bool set_flag);
  bool AddNativeMethods(const char* names, AsNativeDispatcher dispatcher, int32_t first_index);
  bool AddArgumentsAccessor();
  bool Watch(AsName* name, const AsValue* callback, const AsValue* user_data);
  bool Unwatch(AsName* name);
  void NotifyWatcher(AsProperty* property, AsValue* value, bool inherit);
  void SetArrayLength(int32_t length, bool create);
  // Stores the value after the last element and counts it; false (nothing
  // stored, the length as it was) when the store is refused or fails, or at
  // the greatest length. With move the value is taken only when stored.
  bool ArrayPush(AsValue* value, uint16_t flags, bool move);
  void ArrayPop(AsValue* out);
  // Pushes in a row into an array a native has just made, with no script
  // run between them: BeginFreshPushes asks once what ArrayPush's quick
  // path asks per element, and that the array is empty, small (no table)
  // and has no member of an index's name (false: push with ArrayPush).
  // Each PushFreshElement then stores the value (moved) at the length,
  // which no member can hold, without a lookup; lookups meanwhile walk the
  // members, and EndFreshPushes builds the table once. False when memory
  // cannot be had (EndFreshPushes: the elements stay, found by the walk).
  bool BeginFreshPushes(FreshPushes* pushes);
  bool PushFreshElement(FreshPushes* pushes, AsValue* value);
  bool EndFreshPushes(FreshPushes* pushes);
  // Whole-array reads and writes that find elements by one walk of the
  // properties instead of by name, for code of the array's own security
  // context (false otherwise: nothing done, the caller goes by name).
  // slots[i] gets the record of element i below count, null where no
  // record carries the element's integer name.
  bool CollectElements(int32_t count, AsProperty** slots);
  // For every i below count whose order[i] is not i, ascending: what
  // SetElement(i, &values[order[i]], false) does, the record of a
  // collected element kept and moved to the end of the property order with
  // no flags, as a deleted and re-made one would be. False, with nothing
  // written, when a write would call script code or grow the length
  // (watches, an inherited setter, a clip, a length below count).
  // GetElement of a record CollectElements found.
  void GetCollectedElement(const AsProperty* slot, AsValue* out) {
    out->Release(SmallAllocator());
    out->CopyValue(SmallAllocator(), &slot->value);
  }
  bool WritePermutedElements(AsProperty** slots, const AsValue* values, const int32_t* order,
                             int32_t count);
  void ShiftElements(int32_t count);
  bool IsFunctionValue(const AsValue* value);
  // A new Array of the player (one reference for the caller), or null.
  static AsObject* NewArray(ScriptPlayer* player);
  // Creation as script values make objects: one reference, the player, the
  // head of the player's object list and both security contexts stamped.
  // A plain object, or a function object with the flag; null when no block.
  static AsObject* New(ScriptPlayer* player, bool function);

  // ---- Accessors ----
  ScriptPlayer* player() const { return player_; }
  EngineContext* context() const { return context_; }
  int32_t ref_count() const { return ref_count_; }
  uint16_t hold_count() const { return hold_count_; }
  uint8_t kind() const { return kind_; }
  void set_kind(uint8_t kind) { kind_ = kind; }
  uint8_t flags() const { return flags_; }
  void SetFlag(uint8_t flag) { flags_ |= flag; }
  void ClearFlag(uint8_t flag) { flags_ = static_cast<uint8_t>(flags_ & ~flag); }
  bool HasFlag(uint8_t flag) const { return (flags_ & flag) != 0; }
  uintptr_t listener() const { return listener_; }
  void set_listener(uintptr_t listener) { listener_ = listener; }
  AsProperty* first_property() const { return first_; }
  AsProperty* last_property() const { return last_; }
  NameHashTable* property_table() const { return table_; }
  AsProperty* last_hit() const { return last_hit_; }
  // What a member search by the property's name leaves behind, for a
  // caller that knows the search would find the property (a kept lookup).
  void NoteHit(AsProperty* property) { last_hit_ = property; }
  uint32_t clip_event_mask() const { return clip_event_mask_; }
  SecurityContext* security_context() const { return owner_context_; }
  SecurityContext* effective_context() const { return effective_context_; }
  AsObject* prev_object() const { return prev_; }
  AsObject* next_object() const { return next_; }

 protected:
  friend class ObjectList;

  // Case rule of the player's current movie: true for SWF 7 and later.
  bool CaseSensitive();
  // The active SWF version of the running code.
  int RunningVersion();
  Allocator* SmallAllocator() const;
  Allocator* HeapAllocator() const;
  AsProperty* NewPropertyRecord();
  void FreePropertyRecord(AsProperty* property);
  bool NamesMatch(AsName* a, AsName* b, bool case_sensitive) const;
  bool IsNamed(AsName* name, const char* text, bool case_sensitive) const;
  bool IsCommonName(AsName* name, CommonName id, bool case_sensitive) const;
  // The running code reaches the object without an access check, and a
  // store to it calls no script: no watches, not a clip, no setter on a
  // prototype. What the element fast paths ask first.
  bool StoresCallNoScript();
  // ArrayPush of an array whose store calls no script, without the name
  // lookups of SetProperty; false (nothing done) when the general path is
  // needed.
  bool PushPlainElement(AsValue* value, uint16_t flags, bool move, bool* stored);
  // SetProperty for a name that may be missing (null: a moved value is
  // released).
  AsProperty* SetNamedProperty(AsName* name, const AsValue* value, int mark, uint16_t flags,
                               bool move);
  bool BuildTable();
  // A new record of the name and flags, last in the order and indexed
  // (bucket: where a lookup found the name missing, or -1); null, the
  // object as it was, when memory cannot be had.
  AsProperty* AddPropertyRecord(AsName* name, uint16_t flags, int32_t bucket);
  void UnlinkProperty(AsProperty* property);
  AsObject* FindInheritedSetterOwner(AsName* name, AsProperty** found, int version);
  // A new accessor pair with copies of getter and setter (either may be
  // null) replaces the property's; the object owns accessors from now on.
  bool SetAccessorPair(AsProperty* property, const AsValue* getter, const AsValue* setter);
  void CallAccessor(AsProperty* property, const AsValue* function, AsValue* args, int argc,
                    AsValue* result);
  void MarkCall(AsProperty* property, int version, bool enter);
  void TrackTimelineVariable(AsProperty* property);
  void ForgetTimelineVariable(AsProperty* property);
  void DestroyOwnExtra();
  // Replaces a text of the extension record by a copy of text (null clears).
  bool SetExtraText(char* AsObjectExtra::*field, const char* text);
  // Deletes an object that left the object list; deletions started while
  // another runs wait in the context's queue.
  static void DeleteReleased(AsObject* object);

  // For stand-ins in tests: no context, the built-in default extension.
  AsObject();

  AsObjectExtra* extra_ = nullptr;
  uintptr_t listener_ = 0;
  int32_t ref_count_ = 0;
  uint16_t hold_count_ = 0;
  uint8_t kind_ = 0;
  uint8_t flags_ = 0;
  ScriptPlayer* player_ = nullptr;
  AsProperty* first_ = nullptr;
  AsProperty* last_ = nullptr;
  NameHashTable* table_ = nullptr;
  AsProperty* last_hit_ = nullptr;
  AsProperty* resolve_ = nullptr;
  AsProperty* proto_ = nullptr;
  uint32_t clip_event_mask_ = 0;
  SecurityContext* owner_context_ = nullptr;
  SecurityContext* effective_context_ = nullptr;
  AsObject* prev_ = nullptr;
  AsObject* next_ = nullptr;
  // The context whose pools the object and its records come from.
  EngineContext* context_ = nullptr;
};

#endif  // PLAYER_SCRIPT_AS_OBJECT_H_
