/*
 * Keeps a singly linked list of entries that tie a name within a security domain to a class
 * object. Registering first unlinks a matching entry, then puts the new one at the head, and
 * lookups scan from there. An entry owns its copy of the name and one reference to the class; Drop
 * gives both back, so removal needs the allocator that made them.
 */
#include "player/core/clips/class_registry.h"

#include "player/runtime/allocator.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_object.h"
#include "player/script/object_list.h"

namespace {

bool SameName(const char* a, const char* b, bool exact) {
  return exact ? StrCmp(a, b) == 0 : StrICmp(a, b) == 0;
}

}  // namespace

// Returns the address of the pointer that leads to the match, so the caller can unlink the head
// and later entries alike.
ClassRegistry::Entry** ClassRegistry::FindLink(SecurityDomain* domain, const char* name,
                                               bool exact) {
  for (Entry** link = &head_; *link; link = &(*link)->next) {
    if ((*link)->domain == domain && SameName((*link)->name, name, exact)) return link;
  }
  return nullptr;
}

void ClassRegistry::Drop(Allocator* allocator, Entry* entry) {
  if (AsObject* constructor = entry->constructor) {
    constructor->SetRegisteredName(nullptr);
    constructor->Release(allocator);
  }
  allocator->Free(entry->name);
  allocator->Free(entry);
}

bool ClassRegistry::Register(Allocator* allocator, SecurityDomain* domain, const char* name,
                             AsObject* constructor, bool exact) {
  if (!allocator || !name) return false;
  if (Entry** link = FindLink(domain, name, exact)) {
    Entry* old = *link;
    *link = old->next;
    Drop(allocator, old);
  }
  // A null class ends here, after the removal above, so passing one unregisters the name.
  if (!constructor) return true;
  auto* entry = static_cast<Entry*>(allocator->Alloc(sizeof(Entry)));
  char* copy = entry ? StrDupAlloc(allocator, name) : nullptr;
  // What can fail comes before AddRef and linking, so undoing takes only the two frees.
  if (!copy || !constructor->SetRegisteredName(name)) {
    if (copy) allocator->Free(copy);
    if (entry) allocator->Free(entry);
    return false;
  }
  constructor->AddRef();
  *entry = Entry{head_, domain, copy, constructor};
  head_ = entry;
  return true;
}

// The result is borrowed: no reference is added for the caller.
AsObject* ClassRegistry::Find(SecurityDomain* domain, const char* name, bool exact) const {
  if (!name) return nullptr;
  for (const Entry* e = head_; e; e = e->next) {
    if (e->domain == domain && SameName(e->name, name, exact)) return e->constructor;
  }
  return nullptr;
}

void ClassRegistry::Clear(Allocator* allocator) {
  while (Entry* e = head_) {
    head_ = e->next;
    Drop(allocator, e);
  }
}

int ClassRegistry::count() const {
  int n = 0;
  for (const Entry* e = head_; e; e = e->next) ++n;
  return n;
}

void ClassRegistry::MarkClasses() const {
  for (const Entry* e = head_; e; e = e->next) GCMarkObject(e->constructor);
}
