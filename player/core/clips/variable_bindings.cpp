/*
 * Binds variable names to text fields and to the properties that hold them, through two hash
 * tables made when something is first added. A text-field name leads to a linked chain of fields,
 * and a qualified name leads straight to one property. Lookups on a table not yet made answer as
 * if it were empty. Dropping an entry runs its table's OnRemove, which gives back what the entry
 * holds. The owner supplies the allocators for both making and freeing, so it must outlive the
 * tables and stay the same while they exist.
 */
#include "player/core/clips/variable_bindings.h"

#include <cstring>
#include <new>

#include "player/runtime/hash_table.h"
#include "player/script/as_name.h"
#include "player/script/clip_property_names.h"

// One text field in the chain of a name.
struct VariableBindings::FieldLink {
  // Null in the head record, so walks over the fields begin at head->next.
  EditText* field;
  FieldLink* next;
};

namespace {

constexpr uint32_t kFieldBuckets = 7;
constexpr uint32_t kVariableBuckets = 16;

// Owned name keys (ignoring case); dropping an entry frees its chain.
class FieldTable final : public CStringHashTable {
 public:
  explicit FieldTable(HashTableOwner* owner) : CStringHashTable(owner, kFieldBuckets) {
    flags_ = kOwnsKeys;
  }
  // Clear must run here: once the base destructor is reached, virtual calls no longer arrive at
  // this OnRemove, and the chains would leak.
  ~FieldTable() override { Clear(); }
  void OnRemove(uintptr_t key, uintptr_t value) override {
    Allocator* heap = owner_->HeapAllocator();
    using Link = VariableBindings::FieldLink;
    for (Link* link = reinterpret_cast<Link*>(value); link;) {
      // Read before the free, since the link's memory is gone afterwards.
      Link* next = link->next;
      heap->Free(link);
      link = next;
    }
    CStringHashTable::OnRemove(key, value);
  }
};

// Qualified names (their twins compared) to properties; dropping an entry
// drops the table's reference of its name.
class VariableTable final : public NameHashTable {
 public:
  explicit VariableTable(HashTableOwner* owner) : NameHashTable(owner, kVariableBuckets) {
    flags_ = 0;
  }
  ~VariableTable() override { Clear(); }
  void OnRemove(uintptr_t key, uintptr_t) override {
    // Only the name's reference is given back; the property is not owned by the table.
    if (key) reinterpret_cast<AsName*>(key)->DropRef();
  }
};

template <typename T>
T* NewTable(HashTableOwner* owner) {
  void* block = AllocatorNew(sizeof(T), owner->HeapAllocator(), 1);
  if (!block) return nullptr;
  T* table = new (block) T(owner);
  // A table without buckets counts as a failed construction: it is torn down, and the caller gets
  // null just as when the block itself could not be had.
  if (table->bucket_count() == 0) {
    table->~T();
    ::operator delete(block);
    return nullptr;
  }
  return table;
}

void DeleteTable(HashTable* table) {
  if (!table) return;
  // The block came from placement new in NewTable, so the destructor is run by hand; being
  // virtual, it starts with the derived table's Clear.
  table->~HashTable();
  ::operator delete(static_cast<void*>(table));
}

}  // namespace

// Pointers are nulled so that a second call, such as the destructor's after an explicit one, finds
// nothing to delete.
void VariableBindings::Destroy() {
  DeleteTable(fields_);
  fields_ = nullptr;
  DeleteTable(variables_);
  variables_ = nullptr;
  DeleteClipPropertyNameTable(property_names_);
  property_names_ = nullptr;
}

// ---- Text fields ----

bool VariableBindings::MakeFieldTable() {
  if (!fields_ && owner_) fields_ = NewTable<FieldTable>(owner_);
  return fields_ != nullptr;
}

// Returns the head record, not the first field; null means the name has no entry.
VariableBindings::FieldLink* VariableBindings::Chain(const char* name) const {
  uintptr_t value = 0;
  if (!fields_ || !name || !fields_->Find(reinterpret_cast<uintptr_t>(name), &value)) {
    return nullptr;
  }
  return reinterpret_cast<FieldLink*>(value);
}

bool VariableBindings::AddField(const char* name, EditText* field) {
  if (!name || !field || !MakeFieldTable()) return false;
  Allocator* heap = owner_->HeapAllocator();
  auto* link = static_cast<FieldLink*>(heap->Alloc(sizeof(FieldLink)));
  if (!link) return false;
  link->field = field;
  if (FieldLink* head = Chain(name)) {
    // Linking in behind the head makes the newest field first: adding A, then B, gives head, B, A.
    // The table's stored value stays the same.
    link->next = head->next;
    head->next = link;
    return true;
  }
  // A new entry: a head record (no field) before the chain, so that the
  // chain's start changes without touching the table.
  auto* head = static_cast<FieldLink*>(heap->Alloc(sizeof(FieldLink)));
  Allocator* small = owner_->SmallObjectAllocator();
  // Counts the terminating zero, so "score" takes 6 bytes.
  const size_t length = strlen(name) + 1;
  char* key = head ? static_cast<char*>(small->Alloc(length)) : nullptr;
  if (!key) {
    if (head) heap->Free(head);
    heap->Free(link);
    return false;
  }
  memcpy(key, name, length);
  head->field = nullptr;
  head->next = link;
  link->next = nullptr;
  // Once Set succeeds, the entry owns the key, head and link, and OnRemove frees the chain; until
  // then each must be freed here by the allocator it came from.
  if (!fields_->Set(reinterpret_cast<uintptr_t>(key), reinterpret_cast<uintptr_t>(head))) {
    // Not stored: nothing owns the records yet.
    small->Free(key);
    heap->Free(head);
    heap->Free(link);
    return false;
  }
  return true;
}

bool VariableBindings::RemoveField(const char* name, EditText* field) {
  FieldLink* head = Chain(name);
  if (!head || !field) return false;
  // Starting at the head gives even the first field a predecessor, so unlinking needs no special
  // case. One link is removed per call.
  for (FieldLink* prev = head; prev->next; prev = prev->next) {
    FieldLink* link = prev->next;
    if (link->field != field) continue;
    prev->next = link->next;
    owner_->HeapAllocator()->Free(link);
    // An entry never stays with an empty chain, because HasBoundFields goes by the entry count.
    // The removal frees the head, so it must not be used afterwards.
    if (!head->next) fields_->Remove(reinterpret_cast<uintptr_t>(name));
    return true;
  }
  return false;
}

EditText* VariableBindings::FirstField(const char* name) const {
  FieldLink* head = Chain(name);
  return head && head->next ? head->next->field : nullptr;
}

// Searches from the chain's start on each call, so no position is kept between calls. The field in
// after must still be bound to the name: if it was unlinked meanwhile, the result is null and the
// caller's walk ends.
EditText* VariableBindings::NextField(const char* name, const EditText* after) const {
  FieldLink* head = Chain(name);
  for (FieldLink* link = head ? head->next : nullptr; link; link = link->next) {
    if (link->field == after) return link->next ? link->next->field : nullptr;
  }
  return nullptr;
}

int VariableBindings::FieldCount(const char* name) const {
  FieldLink* head = Chain(name);
  int n = 0;
  for (FieldLink* link = head ? head->next : nullptr; link; link = link->next) ++n;
  return n;
}

// Empties the table but keeps it for later additions.
void VariableBindings::ClearFields() {
  if (fields_) fields_->Clear();
}

// ---- Variables ----

bool VariableBindings::MakeVariableTable() {
  if (!variables_ && owner_) variables_ = NewTable<VariableTable>(owner_);
  return variables_ != nullptr;
}

bool VariableBindings::EnterVariable(AsName* qualified, AsProperty* property) {
  if (!qualified || !property || !MakeVariableTable()) return false;
  // The reference is taken before Set because the entry is to own it; a failed Set gives it back.
  qualified->AddRef();
  if (!variables_->Set(reinterpret_cast<uintptr_t>(qualified),
                       reinterpret_cast<uintptr_t>(property))) {
    qualified->DropRef();
    return false;
  }
  return true;
}

bool VariableBindings::RemoveVariable(AsName* qualified, AsProperty* property) {
  // Comparing the property protects an entry that now maps the same name to another property: if
  // the name leads to Q, a call with P leaves it alone.
  if (!qualified || property != FindVariable(qualified)) return false;
  return variables_->Remove(reinterpret_cast<uintptr_t>(qualified));
}

AsProperty* VariableBindings::FindVariable(AsName* qualified) const {
  uintptr_t value = 0;
  if (!variables_ || !qualified ||
      !variables_->Find(reinterpret_cast<uintptr_t>(qualified), &value)) {
    return nullptr;
  }
  return reinterpret_cast<AsProperty*>(value);
}

namespace {

struct VisitArgument {
  void (*visit)(AsProperty* property, void* argument);
  void* argument;
};

// Turns the table's untyped value back into a property and passes it on with the caller's own
// argument.
void VisitEntry(uintptr_t value, void* argument) {
  auto* a = static_cast<VisitArgument*>(argument);
  a->visit(reinterpret_cast<AsProperty*>(value), a->argument);
}

}  // namespace

void VariableBindings::ForEachVariable(void (*visit)(AsProperty*, void*), void* argument) const {
  if (!variables_ || !visit) return;
  // Lives on this stack frame, so it is valid only during the ForEach call.
  VisitArgument a{visit, argument};
  variables_->ForEach(&VisitEntry, &a);
}

void VariableBindings::ClearVariables() {
  if (variables_) variables_->Clear();
}

uint32_t VariableBindings::variable_count() const { return variables_ ? variables_->count() : 0; }

// ---- Clip property names ----

HashTable* VariableBindings::PropertyNames() {
  // A failed creation leaves the pointer null, so the next call tries again.
  if (!property_names_ && owner_) property_names_ = NewClipPropertyNameTable(owner_);
  return property_names_;
}
