// The engine's one chained hash table and its key-type subclasses.
//
// Keys and values are machine words. What depends on the key type (hashing,
// equality, what happens to a dropped pair, how the table grows, where
// entries come from) is a virtual operation. A new entry goes to the front of
// its bucket; the table rehashes as soon as the entry count reaches the
// bucket count, so the load stays below one entry per bucket (except for the
// prefix table, which never grows).
//
// Iteration callbacks must not insert into the table they walk.
#ifndef PLAYER_RUNTIME_HASH_TABLE_H_
#define PLAYER_RUNTIME_HASH_TABLE_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/allocator.h"

class CorePlayer;

// What a table takes from the engine context that owns it: the heap
// allocator (bucket arrays), the small-object allocator (keys a table owns)
// and the pool of entry records.
class HashTableOwner {
 public:
  virtual Allocator* HeapAllocator() = 0;
  virtual Allocator* SmallObjectAllocator() = 0;
  // A block of sizeof(HashTable::Entry) bytes, or null.
  virtual void* AllocHashEntry() = 0;
  virtual void FreeHashEntry(void* entry) = 0;

 protected:
  ~HashTableOwner() {}
};

// Smallest power of two >= n (1 for 0).
uint32_t NextPowerOfTwo(uint32_t n);

class HashTable {
 public:
  struct Entry {
    Entry* next;
    uintptr_t key;
    uintptr_t value;
  };
  static_assert(sizeof(Entry) == 3 * sizeof(void*), "entries fill the entry pool's blocks");

  // Flag bits.
  static constexpr uint32_t kCaseSensitive = 1;  // name and C-string keys
  static constexpr uint32_t kOwnsKeys = 2;       // C-string keys freed with their entry

  enum RehashResult : int { kRehashDone = 0, kRehashFailed = 1, kRehashNoMemory = 4 };

  // A zeroed bucket array of bucket_count heads; bucket count 0 when it
  // cannot be had.
  HashTable(HashTableOwner* owner, uint32_t bucket_count);
  // Clears with this class's OnRemove; subclasses with their own OnRemove
  // clear in their destructor first.
  virtual ~HashTable();
  HashTable(const HashTable&) = delete;
  HashTable& operator=(const HashTable&) = delete;

  // False when the key cannot be hashed.
  virtual bool Hash(uintptr_t key, uint32_t bucket_count, uint32_t* bucket);
  virtual bool Equal(uintptr_t a, uintptr_t b);
  // Called for every pair the table drops or overwrites.
  virtual void OnRemove(uintptr_t key, uintptr_t value);
  virtual uint32_t NewSize();
  virtual Entry* AllocEntry();
  virtual void FreeEntry(Entry* entry);
  virtual int Rehash();

  bool Set(uintptr_t key, uintptr_t value);
  bool InsertInBucket(uintptr_t key, uintptr_t value, uint32_t bucket);
  bool Find(uintptr_t key, uintptr_t* value, uint32_t* bucket = nullptr);
  bool Remove(uintptr_t key);
  void Clear();
  // Removes every pair for which the predicate is non-zero.
  void RemoveIf(int (*predicate)(uintptr_t key, uintptr_t value));
  void ForEach(void (*callback)(uintptr_t value, void* argument), void* argument);
  // callback(key, value, first, second) for every entry, bucket by bucket.
  void ForEachEntry(void (*callback)(uintptr_t key, uintptr_t value, void* first, void* second),
                    void* first, void* second);
  // As ForEach, stopping at the first call that returns 0.
  void ForEachUntil(int (*callback)(uintptr_t value, void* argument), void* argument);
  void SetFlags(uint32_t bits, bool on);

  uint32_t count() const { return count_; }
  uint32_t bucket_count() const { return bucket_count_; }
  uint32_t flags() const { return flags_; }
  HashTableOwner* owner() const { return owner_; }

 protected:
  // A zeroed array of n heads from the owner's heap allocator.
  Entry** NewBuckets(uint32_t n);
  void FreeBuckets(Entry** buckets);
  void Unlink(Entry** link);

  Entry** buckets_ = nullptr;
  uint32_t count_ = 0;
  uint32_t bucket_count_ = 0;
  HashTableOwner* owner_;
  uint32_t flags_ = 0;
};

// Integer keys, spread by a multiplier.
class IntHashTable : public HashTable {
 public:
  IntHashTable(HashTableOwner* owner, uint32_t bucket_count) : HashTable(owner, bucket_count) {}
  bool Hash(uintptr_t key, uint32_t bucket_count, uint32_t* bucket) override;
};

// NUL-terminated 8-bit text keys; case-insensitive unless kCaseSensitive.
class CStringHashTable : public HashTable {
 public:
  CStringHashTable(HashTableOwner* owner, uint32_t bucket_count)
      : HashTable(owner, bucket_count) {}
  ~CStringHashTable() override;
  bool Hash(uintptr_t key, uint32_t bucket_count, uint32_t* bucket) override;
  bool Equal(uintptr_t a, uintptr_t b) override;
  void OnRemove(uintptr_t key, uintptr_t value) override;

  bool Set(const char* key, uintptr_t value) { return HashTable::Set(Key(key), value); }
  bool Find(const char* key, uintptr_t* value) { return HashTable::Find(Key(key), value); }
  bool Remove(const char* key) { return HashTable::Remove(Key(key)); }

 private:
  static uintptr_t Key(const char* s) { return reinterpret_cast<uintptr_t>(s); }
};

// A fixed-size table of short texts hashed by their first three bytes: the
// clip property names. It never rehashes.
class CStringPrefixHashTable : public CStringHashTable {
 public:
  CStringPrefixHashTable(HashTableOwner* owner, uint32_t bucket_count)
      : CStringHashTable(owner, bucket_count) {}
  bool Hash(uintptr_t key, uint32_t bucket_count, uint32_t* bucket) override;
  int Rehash() override { return kRehashDone; }
};

// The value record of the persistent string map: the text and the owner it
// was stored for, and a copy of the key text it is stored under (the map
// is keyed by that copy's address). The record, its text and its key are
// made by the global new.
struct PersistentStringValue {
  void* owner;
  char* text;
  char* key;
};

// Keys and values owned by the persistent string table: removal deletes the
// value record and its text.
class PersistentStringMap : public HashTable {
 public:
  PersistentStringMap(HashTableOwner* owner, uint32_t bucket_count)
      : HashTable(owner, bucket_count) {
    flags_ = kCaseSensitive;
  }
  ~PersistentStringMap() override;
  void OnRemove(uintptr_t key, uintptr_t value) override;
};

// Owns a PersistentStringMap of 7 buckets.
class PersistentStringTable {
 public:
  explicit PersistentStringTable(HashTableOwner* owner);
  ~PersistentStringTable();
  PersistentStringTable(const PersistentStringTable&) = delete;
  PersistentStringTable& operator=(const PersistentStringTable&) = delete;

  PersistentStringMap* map() { return map_; }

  // The persistence work's (the texts' store and the host's persistent
  // data): the text under a key text (null when absent or empty), storing
  // a copy under a key, reading the player's movie's text, and writing
  // every entry under its own key.
  const char* Lookup(const char* key);
  void Set(const char* key, const char* text);
  void Load(CorePlayer* player);
  void Save(CorePlayer* player);
  // The host's stored block of the key as an owned NUL-terminated text
  // (operator new[]), within the host's limit for it; null when there is
  // none.
  static char* ReadStored(CorePlayer* player, const char* key);

 private:
  PersistentStringMap* map_;
};

#endif  // PLAYER_RUNTIME_HASH_TABLE_H_
