/*
 * Clip property numbers and names are translated both ways here: number to name by array index,
 * name to number through a hash table filled from the same array. Each stored value is the name's
 * array position, so reordering the array changes both directions together.
 */
#include "player/script/clip_property_names.h"

#include <new>

// ORDER: ClipProperty.
const char* const kClipPropertyNames[kClipPropertyCount] = {
    "x",      "y",          "xscale",       "yscale",       "currentframe", "totalframes",
    "alpha",  "visible",    "width",        "height",       "rotation",     "target",
    "framesloaded",         "name",         "droptarget",   "url",          "highquality",
    "focusrect",            "soundbuftime", "quality",      "xmouse",       "ymouse",
    "forceframerate",
};
static_assert(sizeof(kClipPropertyNames) / sizeof(kClipPropertyNames[0]) ==
                  kClipPropertyForceFrameRate + 1,
              "one name per property");

const char* ClipPropertyName(int n) {
  return n >= 0 && n < kClipPropertyCount ? kClipPropertyNames[n] : nullptr;
}

HashTable* NewClipPropertyNameTable(HashTableOwner* owner) {
  if (!owner) return nullptr;
  void* block = AllocatorNew(sizeof(CStringPrefixHashTable), owner->HeapAllocator(), 1);
  if (!block) return nullptr;
  HashTable* table = new (block) CStringPrefixHashTable(owner, kClipPropertyNameBuckets);
  // The constructor returns no status, so a bucket count other than the requested 23 marks the
  // table as unusable and the loop then adds nothing.
  bool whole = table->bucket_count() == kClipPropertyNameBuckets;
  for (int n = 0; whole && n < kClipPropertyCount; ++n) {
    whole = table->Set(reinterpret_cast<uintptr_t>(kClipPropertyNames[n]),
                       static_cast<uintptr_t>(n));
  }
  if (!whole) {
    // A table missing names would answer -1 for real properties.
    DeleteClipPropertyNameTable(table);
    return nullptr;
  }
  return table;
}

void DeleteClipPropertyNameTable(HashTable* table) {
  if (!table) return;
  table->~HashTable();
  ::operator delete(static_cast<void*>(table));
}

int PropertyIndexForName(HashTable* table, const char* name) {
  if (!table || !name || name[0] != '_' || name[1] == 0) return -1;
  uintptr_t value;
  // Find's result, not the value, tells a hit from a miss, since 0 is a valid number: "_x" looks
  // up "x" and gives 0.
  if (!table->Find(reinterpret_cast<uintptr_t>(name + 1), &value)) return -1;
  return static_cast<int>(value);
}
