/*
 * Carries out the work behind the one-word script value: decoding the tag, handing over ownership
 * and storing new content. A writer that calls Release first starts from undefined, so a store
 * that then fails for want of memory still ends in a valid word that owns nothing. Copies take a
 * further count or make a cell of their own, while moves hand over the word and leave the source
 * undefined. A name wraps the word in a cell, and Plain leads readers and value-only transfers to
 * the word inside. Cells must go back through the allocator they came from.
 */
#include "player/script/as_value.h"

#include <cstring>
#include <new>

#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"
#include "player/script/script_player.h"

namespace {

inline void* Pointer(uintptr_t word) {
  return reinterpret_cast<void*>(word & ~AsValue::kTagMask);
}

inline uintptr_t Tagged(const void* p, AsValue::Tag tag) {
  return reinterpret_cast<uintptr_t>(p) | tag;
}

// A pointer whose low bits are not clear would corrupt its tag: treat such
// a block as one that could not be had.
inline bool Aligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 7) == 0; }

FixedNumber* NewNumberCell(Allocator* allocator, const FixedNumber& number) {
  void* cell = allocator ? allocator->Alloc(AsValue::kNumberCellSize) : nullptr;
  if (!cell) return nullptr;
  if (!Aligned(cell)) {
    allocator->Free(cell);
    return nullptr;
  }
  return new (cell) FixedNumber(number);
}

AsValue::NamedCell* NewNamedCell(Allocator* allocator) {
  void* cell = allocator ? allocator->Alloc(sizeof(AsValue::NamedCell)) : nullptr;
  if (!cell) return nullptr;
  if (!Aligned(cell)) {
    allocator->Free(cell);
    return nullptr;
  }
  auto* named = static_cast<AsValue::NamedCell*>(cell);
  // Copy looks at the old word of its destination, so the raw block must hold undefined before a
  // value is copied into it.
  named->name = nullptr;
  named->value.word = AsValue::kUndefined;
  return named;
}

inline FixedNumber* NumberOf(uintptr_t word) { return static_cast<FixedNumber*>(Pointer(word)); }
inline AsValue::NamedCell* CellOf(uintptr_t word) {
  return static_cast<AsValue::NamedCell*>(Pointer(word));
}

// Integral and within 0..0x0FFFFFFF: the fraction halves and the top half
// are zero and the low integer word is small.
bool FitsInline(const FixedNumber& n, uint32_t* value) {
  // The fraction of 3.5 sets a bit in h[0] to h[2], and 4294967296 sets one in h[5].
  if (n.h[0] | n.h[1] | n.h[2] | n.h[5]) return false;
  uint32_t v = n.h[3] | static_cast<uint32_t>(n.h[4]) << 16;
  // The words 0xFFFF and 0x0FFF make 0x0FFFFFFF, the last inline value; 0x0000 and 0x1000 make one
  // more, which has to be boxed.
  if (v > static_cast<uint32_t>(AsValue::kMaxInline)) return false;
  *value = v;
  return true;
}

void DropName(AsName* name) {
  if (name) name->DropRef();
}

char* NewEmptyText(Allocator* allocator) {
  char* text = allocator ? static_cast<char*>(allocator->Alloc(2)) : nullptr;
  if (text) text[0] = text[1] = 0;
  return text;
}

}  // namespace

// ---- Readers ----

AsName* AsValue::Name() const { return IsNamed() ? CellOf(word)->name : nullptr; }

bool AsValue::IsConstant() const { return Plain().tag() == kTagConstant; }

bool AsValue::IsZeroNumber() const {
  const AsValue& v = Plain();
  if (v.tag() == kTagNumber) return NumberOf(v.word)->IsZero();
  // Inline zero is the word 0 and inline one is already 8. Undefined, the word 2, passes as well,
  // so the caller must know that it has a number.
  return v.word < 8;
}

int32_t AsValue::GetInt() const {
  const AsValue& v = Plain();
  if (v.tag() == kTagNumber) {
    const FixedNumber* n = NumberOf(v.word);
    // Only the low 32 bits survive: a boxed 4294967301 reads as 5.
    return static_cast<int32_t>(n->h[3] | static_cast<uint32_t>(n->h[4]) << 16);
  }
  return static_cast<int32_t>(static_cast<intptr_t>(v.word) >> 3);
}

// Compares with the one word for true and converts nothing: an inline 1, the word 8, gives false.
bool AsValue::GetBoolean() const { return Plain().word == kTrue; }

SharedString* AsValue::GetStringRecord() const {
  const AsValue& v = Plain();
  return v.tag() == kTagString ? static_cast<SharedString*>(Pointer(v.word)) : nullptr;
}

AsObject* AsValue::GetObject() const {
  const AsValue& v = Plain();
  return v.tag() == kTagObject ? static_cast<AsObject*>(Pointer(v.word)) : nullptr;
}

Timeline* AsValue::GetTimeline() const {
  const AsValue& v = Plain();
  if (v.tag() == kTagClip) return v.GetClip();
  if (v.tag() == kTagObject && Pointer(v.word)) {
    return static_cast<AsObject*>(Pointer(v.word))->GetTimeline();
  }
  return nullptr;
}

Timeline* AsValue::GetClip() const {
  // The tag is not tested and the pointer is taken as an AsObjectRef, so callers test for kTagClip
  // first, as GetTimeline does.
  auto* ref = static_cast<AsObjectRef*>(Pointer(Plain().word));
  AsObject* object = ref ? ref->Resolve(false) : nullptr;
  return object ? object->GetTimeline() : nullptr;
}

char* AsValue::DupUtf8String(Allocator* allocator) const {
  SharedString* s = GetStringRecord();
  char* text = s ? s->ToUTF8() : nullptr;
  // This also covers a conversion that gave null, so the result is null only when the two-byte
  // block cannot be had either.
  return text ? text : NewEmptyText(allocator);
}

char* AsValue::DupString(Allocator* allocator) const {
  SharedString* s = GetStringRecord();
  char* text = s ? s->ToCString() : nullptr;
  return text ? text : NewEmptyText(allocator);
}

void FixedNumberFromValue(FixedNumber* out, const AsValue& value) {
  const AsValue& v = value.Plain();
  if (v.tag() == AsValue::kTagNumber) {
    *out = *NumberOf(v.word);
  } else {
    // Constants are not converted by script rules but give their bare payload: undefined reads as
    // 0, null as 10 >> 3 = 1 and true as 50 >> 3 = 6.
    out->AssignInt(static_cast<intptr_t>(v.word) >> 3);
  }
}

// ---- Transfers ----

void AsValue::ReleaseOwned(Allocator* allocator) {
  uintptr_t w = word;
  // Emptied before anything is let go, so code reached from the release sees undefined here and
  // not a dying pointer.
  word = kUndefined;
  switch (w & kTagMask) {
    case kTagNumber:
      allocator->Free(Pointer(w));
      break;
    case kTagClip:
      static_cast<AsObjectRef*>(Pointer(w))->Release();
      break;
    case kTagString:
      static_cast<SharedString*>(Pointer(w))->Release();
      break;
    case kTagObject:
      static_cast<AsObject*>(Pointer(w))->Release(allocator);
      break;
    case kTagNamed: {
      NamedCell* cell = CellOf(w);
      // The inner value is never named, so this goes one level deep.
      cell->value.Release(allocator);
      AsName* name = cell->name;
      cell->name = nullptr;
      DropName(name);
      allocator->Free(cell);
      break;
    }
    default:
      break;
  }
}

void AsValue::ReleaseNumber(Allocator* allocator) {
  if (IsNamed()) {
    Release(allocator);
    return;
  }
  // Frees the pointer without a tag test; a counted payload would be freed under its other
  // holders.
  allocator->Free(Pointer(word));
  word = kUndefined;
}

void AsValue::ResetInline(Allocator* allocator) {
  if (IsNamed()) {
    Release(allocator);
    return;
  }
  word = kUndefined;
}

void AsValue::Move(Allocator* allocator, AsValue* src) {
  if (src == this) return;
  // src is read after this release, so it must not live inside what this value owns.
  Release(allocator);
  word = src->word;
  src->word = kUndefined;
}

void AsValue::MoveValue(Allocator* allocator, AsValue* src) {
  if (src == this) return;
  uintptr_t moved;
  if (src->IsNamed()) {
    NamedCell* cell = CellOf(src->word);
    moved = cell->value.word;
    cell->value.word = kUndefined;
    src->Release(allocator);  // the cell and its name
  } else {
    moved = src->word;
  }
  // src is emptied before the target lets go of its content, so src may live inside that content.
  src->word = kUndefined;
  AsValue& target = Plain();
  target.Release(allocator);
  target.word = moved;
}

void AsValue::CopyOwned(Allocator* allocator, const AsValue* src) {
  // Equal words mean the same slot, or two slots that each already own a count on the same thing.
  if (word == src->word) return;
  // The source may be reachable only through the object this value holds:
  // keep that object alive until the copy is made.
  AsObject* keep = GetObject();
  if (keep) keep->AddRef();
  Release(allocator);
  const uintptr_t w = src->word;
  void* p = Pointer(w);
  switch (w & kTagMask) {
    case kTagInt:
    case kTagConstant:
      word = w;
      break;
    case kTagNumber:
      // Number cells are changed in place by AddIntToBoxed and UpdateNumber, so a shared cell
      // would change both values.
      if (FixedNumber* n = p ? NewNumberCell(allocator, *NumberOf(w)) : nullptr) {
        word = Tagged(n, kTagNumber);
      }
      break;
    case kTagClip:
      if (p) {
        static_cast<AsObjectRef*>(p)->AddRef();
        word = w;
      }
      break;
    case kTagString:
      if (p) {
        static_cast<SharedString*>(p)->AddRef();
        word = w;
      }
      break;
    case kTagObject:
      if (p) {
        static_cast<AsObject*>(p)->AddRef();
        word = w;
      }
      break;
    case kTagNamed: {
      if (!p) break;
      NamedCell* from = CellOf(w);
      NamedCell* cell = NewNamedCell(allocator);
      if (!cell) break;
      // If the inner number gets no cell, the copy keeps the name with undefined inside.
      cell->value.Copy(allocator, &from->value);
      cell->name = from->name;
      if (cell->name) cell->name->AddRef();
      word = Tagged(cell, kTagNamed);
      break;
    }
    default:  // tag 5: undefined
      break;
  }
  if (keep) keep->Release(allocator);
}

void AsValue::CopyValue(Allocator* allocator, const AsValue* src) {
  Plain().Copy(allocator, &src->Plain());
}

// ---- Writers ----

void AsValue::SetUndefined(Allocator* allocator) { Release(allocator); }

void AsValue::SetNull(Allocator* allocator) {
  Release(allocator);
  word = kNull;
}

void AsValue::SetBoolean(Allocator* allocator, bool flag) {
  Release(allocator);
  word = flag ? kTrue : kFalse;
}

void AsValue::SetIntOwned(Allocator* allocator, int32_t n) {
  Release(allocator);
  // The unsigned comparison tests both ends at once: 5 is stored as the word 40, while -1 becomes
  // 0xFFFFFFFF and is boxed.
  if (static_cast<uint32_t>(n) <= static_cast<uint32_t>(kMaxInline)) {
    word = static_cast<uintptr_t>(n) << 3;
    return;
  }
  if (FixedNumber* cell = NewNumberCell(allocator, FixedNumber(int64_t{n}))) {
    word = Tagged(cell, kTagNumber);
  }
}

void AsValue::SetNumber(Allocator* allocator, const FixedNumber& number) {
  // number is read after this, so it must not refer to this value's own cell.
  Release(allocator);
  uint32_t v;
  if (FitsInline(number, &v)) {
    word = uintptr_t{v} << 3;
    return;
  }
  if (FixedNumber* cell = NewNumberCell(allocator, number)) word = Tagged(cell, kTagNumber);
}

void AsValue::UpdateNumber(Allocator* allocator, const FixedNumber& number) {
  AsValue& target = Plain();
  const bool boxed = target.tag() == kTagNumber;
  uint32_t v;
  if (FitsInline(number, &v)) {
    // number has been read into v by now, so it may even refer to the cell freed here.
    if (boxed) allocator->Free(Pointer(target.word));
    target.word = uintptr_t{v} << 3;
    return;
  }
  if (boxed) {
    *NumberOf(target.word) = number;
    return;
  }
  // The target held an inline number, which stays as it was when no cell can be had.
  if (FixedNumber* cell = NewNumberCell(allocator, number)) {
    target.word = Tagged(cell, kTagNumber);
  }
}

void AsValue::SetString(Allocator* allocator, const StringHandle& text) {
  Release(allocator);
  SharedString* body = text.body();
  if (!body || !Aligned(body)) return;
  body->AddRef();
  word = Tagged(body, kTagString);
}

void AsValue::SetCString(Allocator* allocator, const char* text, int swf_version,
                         int code_page) {
  // Up to version 5 null text leaves undefined; from version 6 on it is passed to the
  // StringHandle.
  if (!text && swf_version <= 5) {
    Release(allocator);
    return;
  }
  StringHandle handle(allocator, text, swf_version, code_page);
  SetString(allocator, handle);
}

void AsValue::SetStringBytes(Allocator* allocator, StringHandle::Bytes text, int swf_version,
                             int code_page) {
  StringHandle handle(allocator, text, swf_version, code_page);
  SetString(allocator, handle);
}

// ---- Objects ----

namespace {

// Whether a value may hold the object: the running code owns it, or may
// reach it.
bool MayHold(AsObject* object, ScriptPlayer* player) {
  if (!player) return true;
  SecurityContext* current = player->CurrentSecurityContext();
  if (current && current == object->security_context()) return true;
  return player->CanAccessObject(object, 0);
}

}  // namespace

void AsValue::InitObject(Allocator* /*allocator*/, AsObject* object, ScriptPlayer* player) {
  word = kUndefined;
  if (!object || !Aligned(object) || !MayHold(object, player)) return;
  if (object->GetTimeline()) {
    // A clip's object is reached through its shared reference, so a value
    // outlives the clip.
    AsObjectRef* ref = object->GetRef();
    if (!ref || !Aligned(ref)) return;
    // This count is the value's own, apart from the object's, and the kTagClip case of
    // ReleaseOwned gives it back.
    ref->AddRef();
    word = Tagged(ref, kTagClip);
    return;
  }
  object->AddRef();
  word = Tagged(object, kTagObject);
}

void AsValue::SetObject(Allocator* allocator, AsObject* object) {
  // A named value keeps its name on this path, while the release below drops the name with the
  // cell.
  if (object && GetObject() == object) return;
  // The object may be reachable only through what the value holds now: it
  // is kept alive across the release.
  AsObject* kept = object && GetObject() ? object : nullptr;
  if (kept) kept->AddRef();
  Release(allocator);
  // The object's own player makes the access check.
  if (object) InitObject(allocator, object, object->player());
  if (kept) kept->Release(allocator);
}

AsObject* AsValue::NewObject(ScriptPlayer* player, bool function) {
  if (player) Release(player->ScriptAllocator());
  AsObject* object = AsObject::New(player, function);
  if (!object || !Aligned(object)) {
    if (object) object->Release(player->ScriptAllocator());
    return nullptr;
  }
  // No AddRef: the count the new object comes with becomes the value's.
  word = Tagged(object, kTagObject);
  return object;
}

AsObject* AsValue::NewArray(ScriptPlayer* player) {
  if (!player) return nullptr;
  // From here on the old content is gone even if no array can be made; without a player it stays.
  Release(player->ScriptAllocator());
  AsObject* array = AsObject::NewArray(player);
  if (!array) return nullptr;
  if (!Aligned(array)) {
    array->Release(player->ScriptAllocator());
    return nullptr;
  }
  word = Tagged(array, kTagObject);
  return array;
}

void AsValue::SetName(const char* name, ScriptPlayer* player) {
  if (!player) return;
  Allocator* allocator = player->ScriptAllocator();
  if (name) {
    if (IsNamed()) {
      NamedCell* cell = CellOf(word);
      AsName* old = cell->name;
      // Interned before the old name is dropped, so setting the same text again does not give up
      // its last count in between.
      cell->name = AsNameTable::Intern(name, player);
      DropName(old);
      return;
    }
    NamedCell* cell = NewNamedCell(allocator);
    if (!cell) return;
    // The word moves into the cell with whatever it owns, so no count changes.
    cell->value.word = word;
    cell->name = AsNameTable::Intern(name, player);
    word = Tagged(cell, kTagNamed);
    return;
  }
  if (!IsNamed()) return;
  NamedCell* cell = CellOf(word);
  // Ownership moves back out with the word, so the cell is freed without releasing its value.
  word = cell->value.word;
  AsName* old = cell->name;
  cell->name = nullptr;
  DropName(old);
  allocator->Free(cell);
}
