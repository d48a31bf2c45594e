/*
 * Stores key and value words in singly linked chains hanging from an array of bucket heads. Every
 * keyed operation asks the virtual Hash for a bucket and walks that chain with the virtual Equal,
 * so a subclass must keep the two consistent: keys that compare equal have to hash alike. Removals
 * go through Unlink, which hands the pair to OnRemove before the entry returns to the owner's
 * pool. Without a bucket array the operations do nothing or report failure. The string subclasses
 * and the persistent string table at the end build on this by changing hashing, comparison and
 * cleanup.
 */
#include "player/runtime/hash_table.h"

#include <cstring>
#include <new>

namespace {

inline uint8_t LowerASCII(uint8_t c) { return (c >= 'A' && c <= 'Z') ? c + 0x20 : c; }
inline uint8_t UpperASCII(uint8_t c) { return (c >= 'a' && c <= 'z') ? c - 0x20 : c; }

// StrEqual: both present and equal, ASCII letters folded unless case matters.
bool TextEqual(const char* a, const char* b, bool case_sensitive) {
  // A null text equals nothing, not even another null.
  if (!a || !b) return false;
  if (case_sensitive) return strcmp(a, b) == 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(a);
  const uint8_t* q = reinterpret_cast<const uint8_t*>(b);
  for (;; ++p, ++q) {
    if (LowerASCII(*p) != LowerASCII(*q)) return false;
    // Both bytes matched, so a zero here means that both texts end together.
    if (*p == 0) return true;
  }
}

}  // namespace

uint32_t NextPowerOfTwo(uint32_t n) {
  if (n == 0) return 1;
  // Beyond 2^31 no power fits: the largest one is the answer.
  if (n > 0x80000000u) return 0x80000000u;
  // The bound above ensures that doubling reaches n before the bit is shifted out: 5 gives 8, and
  // 0x80000000 gives itself.
  uint32_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// ---- HashTable ----

HashTable::HashTable(HashTableOwner* owner, uint32_t bucket_count) : owner_(owner) {
  buckets_ = NewBuckets(bucket_count);
  // A zero count goes with a missing array, and the null checks on buckets_ keep Hash from
  // dividing by it.
  bucket_count_ = buckets_ ? bucket_count : 0;
}

HashTable::~HashTable() {
  Clear();
  FreeBuckets(buckets_);
}

HashTable::Entry** HashTable::NewBuckets(uint32_t n) {
  if (n == 0 || !owner_) return nullptr;
  size_t bytes = size_t{n} * sizeof(Entry*);
  auto** b = static_cast<Entry**>(AllocatorNewArray(bytes, owner_->HeapAllocator(), n));
  if (b) memset(b, 0, bytes);
  return b;
}

// The array was made by AllocatorNewArray: its owner word names the heap.
void HashTable::FreeBuckets(Entry** buckets) {
  if (buckets) owner_->HeapAllocator()->Free(reinterpret_cast<char*>(buckets) - kAllocWord);
}

bool HashTable::Hash(uintptr_t key, uint32_t bucket_count, uint32_t* bucket) {
  // Integer keys hash by their 32-bit value, whatever the word size.
  *bucket = static_cast<uint32_t>(key) % bucket_count;
  return true;
}

// Compares the full word, so 64-bit keys that share their low 32 bits meet in one bucket but
// remain distinct.
bool HashTable::Equal(uintptr_t a, uintptr_t b) { return a == b; }

void HashTable::OnRemove(uintptr_t, uintptr_t) {}

// The result is always odd; a table of 7 buckets grows to 15, then 31.
uint32_t HashTable::NewSize() { return 2 * bucket_count_ + 1; }

HashTable::Entry* HashTable::AllocEntry() {
  return static_cast<Entry*>(owner_ ? owner_->AllocHashEntry() : nullptr);
}

void HashTable::FreeEntry(Entry* entry) {
  if (entry) owner_->FreeHashEntry(entry);
}

int HashTable::Rehash() {
  if (!buckets_) return kRehashFailed;
  uint32_t n = NewSize();
  Entry** fresh = NewBuckets(n);
  // The old array is still in place, so the table keeps working with longer chains.
  if (!fresh) return kRehashNoMemory;
  for (uint32_t i = 0; i < bucket_count_; ++i) {
    Entry* e = buckets_[i];
    while (e) {
      // Saved first, because relinking overwrites e->next. Entries are moved and not copied, so
      // growth needs memory only for the new heads.
      Entry* next = e->next;
      // A key that Hash refuses would go to bucket 0.
      uint32_t b = 0;
      Hash(e->key, n, &b);
      e->next = fresh[b];
      fresh[b] = e;
      e = next;
    }
  }
  FreeBuckets(buckets_);
  buckets_ = fresh;
  bucket_count_ = n;
  return kRehashDone;
}

bool HashTable::Set(uintptr_t key, uintptr_t value) {
  if (!buckets_) return false;
  uint32_t bucket;
  if (!Hash(key, bucket_count_, &bucket)) return false;
  return InsertInBucket(key, value, bucket);
}

// The bucket must come from Hash with the current bucket count, for example through Find; a number
// kept from before a rehash may name the wrong chain.
bool HashTable::InsertInBucket(uintptr_t key, uintptr_t value, uint32_t bucket) {
  if (!buckets_ || bucket >= bucket_count_) return false;
  for (Entry* e = buckets_[bucket]; e; e = e->next) {
    if (Equal(e->key, key)) {
      // The old pair is dropped before the new one is stored. When the table owns its keys this
      // frees the old key, so the new key must be a separate block even if its text is the same.
      OnRemove(e->key, e->value);
      e->key = key;
      e->value = value;
      return true;
    }
  }
  Entry* e = AllocEntry();
  if (!e) return false;
  e->key = key;
  e->value = value;
  e->next = buckets_[bucket];
  buckets_[bucket] = e;
  // With 7 buckets the seventh pair triggers the growth. Running out of memory there still counts
  // as success.
  ++count_;
  // The pair is stored whatever becomes of the growth.
  if (count_ >= bucket_count_ && Rehash() == kRehashFailed) return false;
  return true;
}

bool HashTable::Find(uintptr_t key, uintptr_t* value, uint32_t* bucket) {
  if (!buckets_) return false;
  uint32_t b;
  if (!Hash(key, bucket_count_, &b)) return false;
  // Reported even when the key is absent, so the caller can pass it to InsertInBucket without
  // hashing again.
  if (bucket) *bucket = b;
  for (Entry* e = buckets_[b]; e; e = e->next) {
    if (Equal(e->key, key)) {
      if (value) *value = e->value;
      return true;
    }
  }
  return false;
}

void HashTable::Unlink(Entry** link) {
  // The link is either a bucket head or the next field of the preceding entry, so both cases
  // unlink alike.
  Entry* e = *link;
  *link = e->next;
  --count_;
  // The entry has left the chain and the count by now, but its memory must last until OnRemove has
  // received the key and value.
  OnRemove(e->key, e->value);
  FreeEntry(e);
}

bool HashTable::Remove(uintptr_t key) {
  if (!buckets_) return false;
  uint32_t b;
  if (!Hash(key, bucket_count_, &b)) return false;
  for (Entry** link = &buckets_[b]; *link; link = &(*link)->next) {
    if (Equal((*link)->key, key)) {
      Unlink(link);
      return true;
    }
  }
  return false;
}

// Keeps the bucket array, so the table can be filled again at its present size.
void HashTable::Clear() {
  if (!buckets_) return;
  for (uint32_t i = 0; i < bucket_count_; ++i) {
    while (buckets_[i]) Unlink(&buckets_[i]);
  }
  count_ = 0;
}

void HashTable::RemoveIf(int (*predicate)(uintptr_t key, uintptr_t value)) {
  if (!buckets_ || !predicate) return;
  for (uint32_t i = 0; i < bucket_count_; ++i) {
    Entry** link = &buckets_[i];
    while (*link) {
      if (predicate((*link)->key, (*link)->value)) {
        // Unlink has already put the following entry into *link; advancing here would skip it.
        Unlink(link);
      } else {
        link = &(*link)->next;
      }
    }
  }
}

void HashTable::ForEach(void (*callback)(uintptr_t value, void* argument), void* argument) {
  if (!buckets_ || count_ == 0 || !callback) return;
  for (uint32_t i = 0; i < bucket_count_; ++i) {
    // The next pointer is read after the callback returns, so the callback must not remove the
    // entry it is given.
    for (Entry* e = buckets_[i]; e; e = e->next) callback(e->value, argument);
  }
}

void HashTable::ForEachEntry(
    void (*callback)(uintptr_t key, uintptr_t value, void* first, void* second), void* first,
    void* second) {
  if (!buckets_ || count_ == 0 || !callback) return;
  for (uint32_t i = 0; i < bucket_count_; ++i) {
    for (Entry* e = buckets_[i]; e; e = e->next) callback(e->key, e->value, first, second);
  }
}

void HashTable::ForEachUntil(int (*callback)(uintptr_t value, void* argument), void* argument) {
  if (!buckets_ || count_ == 0 || !callback) return;
  for (uint32_t i = 0; i < bucket_count_; ++i) {
    for (Entry* e = buckets_[i]; e; e = e->next) {
      if (!callback(e->value, argument)) return;
    }
  }
}

void HashTable::SetFlags(uint32_t bits, bool on) {
  if (on) {
    flags_ |= bits;
  } else {
    flags_ &= ~bits;
  }
}

// ---- IntHashTable ----

bool IntHashTable::Hash(uintptr_t key, uint32_t bucket_count, uint32_t* bucket) {
  *bucket = (static_cast<uint32_t>(key) * 19991u) % bucket_count;
  return true;
}

// ---- CStringHashTable ----

CStringHashTable::~CStringHashTable() { Clear(); }

bool CStringHashTable::Hash(uintptr_t key, uint32_t bucket_count, uint32_t* bucket) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(key);
  if (!p) return false;
  uint32_t h = 0;
  // Rotates left by four bits and mixes in the uppercased byte, so "ab" and "AB" both give 0x452.
  // Case is folded even when kCaseSensitive is set; Equal then separates such keys within their
  // bucket.
  for (; *p; ++p) h = ((h << 4) | (h >> 28)) ^ UpperASCII(*p);
  *bucket = h % bucket_count;
  return true;
}

bool CStringHashTable::Equal(uintptr_t a, uintptr_t b) {
  return TextEqual(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b),
                   (flags_ & kCaseSensitive) != 0);
}

void CStringHashTable::OnRemove(uintptr_t key, uintptr_t) {
  // Owned keys must therefore come from the owner's small-object allocator. The value is left
  // alone.
  if ((flags_ & kOwnsKeys) && key) owner_->SmallObjectAllocator()->Free(reinterpret_cast<void*>(key));
}

// ---- CStringPrefixHashTable ----

bool CStringPrefixHashTable::Hash(uintptr_t key, uint32_t bucket_count, uint32_t* bucket) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(key);
  if (!p) return false;
  uint32_t c[3] = {0, 0, 0};
  // Stops at the terminator, leaving zeros for missing letters. Texts with the same first three
  // letters share a bucket and are told apart by Equal.
  for (int i = 0; i < 3 && p[i]; ++i) c[i] = LowerASCII(p[i]);
  *bucket = ((380 * c[1] + 691 * c[2]) ^ (290 * c[0])) % bucket_count;
  return true;
}

// ---- PersistentStringMap / PersistentStringTable ----

PersistentStringMap::~PersistentStringMap() { Clear(); }

// The key argument is ignored because the record holds that same text, which must be deleted just
// once. The record goes last, since its fields are read first.
void PersistentStringMap::OnRemove(uintptr_t, uintptr_t value) {
  auto* record = reinterpret_cast<PersistentStringValue*>(value);
  if (!record) return;
  operator delete(record->text);
  operator delete(record->key);
  operator delete(record);
}

PersistentStringTable::PersistentStringTable(HashTableOwner* owner)
    : map_(new (std::nothrow) PersistentStringMap(owner, 7)) {}

PersistentStringTable::~PersistentStringTable() {
  // The map is null if the non-throwing new failed, hence the test; delete accepts null.
  if (map_) map_->Clear();
  delete map_;
}
