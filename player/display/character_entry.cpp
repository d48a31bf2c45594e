/*
 * Stores characters in buckets chained through each entry's own next field, so linking needs no
 * memory beyond the entry. Dictionary and standalone entries come from one allocation helper, and
 * lookup finds the stored entry first, then walks its alias chain. Removal only unlinks: nothing
 * here frees an entry, so whoever unlinks or takes it still has it to release.
 */
#include "player/display/character_entry.h"

#include <cstring>
#include <new>

#include "player/runtime/text_utils.h"

namespace {

// Alias chains come from import bindings between movies; two libraries that
// import from each other could close a ring, so a walk gives up after this
// many links.
constexpr int kMaxAliasLinks = 256;

CharacterEntry* NewEntry(Allocator* allocator, Movie* owner, uint16_t id) {
  void* block = AllocatorNew(sizeof(CharacterEntry), allocator, 1);
  if (!block) return nullptr;
  memset(block, 0, sizeof(CharacterEntry));
  CharacterEntry* entry = static_cast<CharacterEntry*>(block);
  entry->owner = owner;
  entry->id = id;
  // Must follow the memset: empty bounds are all 0x80000000, not zero.
  entry->bounds.SetEmpty();
  return entry;
}

}  // namespace

CharacterEntry* CharacterDictionary::Create(Allocator* allocator, Movie* owner, uint16_t id) {
  // An alias holds its id just as a definition does, so it blocks a second one too.
  if (FindOwn(id)) return nullptr;
  CharacterEntry* entry = NewEntry(allocator, owner, id);
  if (!entry) return nullptr;
  CharacterEntry** head = &buckets[BucketOf(id)];
  entry->next = *head;
  *head = entry;
  return entry;
}

CharacterEntry* CharacterDictionary::FindOwn(uint16_t id) const {
  for (CharacterEntry* e = buckets[BucketOf(id)]; e; e = e->next) {
    if (e->id == id) return e;
  }
  return nullptr;
}

CharacterEntry* CharacterEntry::FollowAliases(CharacterEntry* entry, bool mark) {
  for (int links = 0; entry && entry->type == kCharacterImportAlias; ++links) {
    // A run of 256 aliases still resolves; a 257th gives null, though targets already passed stay
    // marked.
    if (links >= kMaxAliasLinks) return nullptr;
    entry = entry->AliasTarget();
    if (entry && mark) entry->imported = 1;
  }
  return entry;
}

CharacterEntry* CharacterDictionary::Find(uint16_t id) const {
  return CharacterEntry::FollowAliases(FindOwn(id), true);
}

bool CharacterDictionary::Unlink(CharacterEntry* entry) {
  if (!entry) return false;
  // Walking the links rather than the entries lets the bucket head and a middle entry be unlinked
  // the same way.
  for (CharacterEntry** link = &buckets[BucketOf(entry->id)]; *link; link = &(*link)->next) {
    if (*link == entry) {
      *link = entry->next;
      entry->next = nullptr;
      return true;
    }
  }
  return false;
}

void CharacterDictionary::TakeAll(void (*callback)(CharacterEntry*, void*), void* argument) {
  for (CharacterEntry*& head : buckets) {
    CharacterEntry* e = head;
    // The bucket is emptied before its callbacks run, so a lookup from one cannot reach entries
    // already handed out.
    head = nullptr;
    while (e) {
      CharacterEntry* next = e->next;
      e->next = nullptr;
      callback(e, argument);
      e = next;
    }
  }
}

void CharacterDictionary::ForEach(void (*callback)(CharacterEntry*, void*),
                                  void* argument) const {
  for (CharacterEntry* head : buckets) {
    for (CharacterEntry* e = head; e;) {
      // Read first, so the callback may free its own entry, but not the next one.
      CharacterEntry* next = e->next;
      callback(e, argument);
      e = next;
    }
  }
}

size_t CharacterDictionary::Count() const {
  size_t n = 0;
  for (CharacterEntry* head : buckets) {
    for (CharacterEntry* e = head; e; e = e->next) ++n;
  }
  return n;
}

CharacterEntry* NewStandaloneCharacter(Allocator* allocator, Movie* owner, uint16_t id) {
  CharacterEntry* entry = NewEntry(allocator, owner, id);
  if (entry) entry->standalone = 1;
  return entry;
}

bool MakeFontKey(const char* name, uint32_t style, char* buffer, size_t capacity) {
  if (!buffer || capacity < 2) return false;
  size_t n = name ? strlen(name) : 0;
  if (n + 2 > capacity) return false;
  // The result lies between 0x20 and 0x63 (style 3 gives 0x23), so it never ends the string early.
  buffer[0] = static_cast<char>((style & 0x43) + 0x20);
  if (n) memcpy(buffer + 1, name, n);
  buffer[n + 1] = '\0';
  return true;
}
