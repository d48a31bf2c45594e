/*
 * Maps addresses to ranges through chained hash buckets, where a key's page number, masked by the
 * bucket count, picks the chain. Set puts new entries at the head of a chain and calls Rehash once
 * there are as many entries as buckets. Find and Remove match the exact start, while Contains
 * tests the entries in the address's own bucket. The methods share buckets_, which stays null if
 * the constructor's allocation failed, so they check it first.
 */
#include "player/runtime/page_table.h"

#include <cstring>
#include <new>

PageTable::PageTable(Allocator* allocator, size_t bucket_count) : allocator_(allocator) {
  // Bucket masks with count - 1, so the count must stay a power of two; a request for 0 gives 1
  // and one for 100 gives 128.
  size_t n = 1;
  while (n < bucket_count && n < (SIZE_MAX >> 1) / sizeof(Entry*)) n <<= 1;
  buckets_ = NewBuckets(n);
  bucket_count_ = buckets_ ? n : 0;
}

PageTable::~PageTable() {
  Clear();
  if (buckets_) FreeBlock(buckets_);
}

PageTable::Entry** PageTable::NewBuckets(size_t n) {
  void* block = AllocatorNewArray(n * sizeof(Entry*), allocator_, n);
  if (block) memset(block, 0, n * sizeof(Entry*));
  return static_cast<Entry**>(block);
}

// Engine blocks go back to the allocator whose owner word they carry; this
// table made every one of its blocks from allocator_.
void PageTable::FreeBlock(void* object) {
  allocator_->Free(static_cast<char*>(object) - kAllocWord);
}

bool PageTable::Set(uintptr_t start, uintptr_t end) {
  if (!buckets_) return false;
  size_t b = Bucket(start, bucket_count_);
  for (Entry* e = buckets_[b]; e; e = e->next) {
    if (e->key == start) {
      e->value = end;
      return true;
    }
  }
  void* block = AllocatorNew(sizeof(Entry), allocator_, 1);
  if (!block) return false;
  Entry* e = ::new (block) Entry{buckets_[b], start, end};
  buckets_[b] = e;
  ++count_;
  // With 4 buckets the fourth entry grows the table to 8. When growth runs out of memory (4) the
  // entry is already linked, so Set still succeeds and the chains just get longer.
  if (count_ >= bucket_count_ && Rehash() == 1) return false;
  return true;
}

bool PageTable::Find(uintptr_t start, uintptr_t* end) const {
  if (!buckets_) return false;
  for (Entry* e = buckets_[Bucket(start, bucket_count_)]; e; e = e->next) {
    if (e->key == start) {
      if (end) *end = e->value;
      return true;
    }
  }
  return false;
}

bool PageTable::Remove(uintptr_t start) {
  if (!buckets_) return false;
  // link points at whichever pointer leads to the entry, so the head of a chain is unlinked like
  // any other entry.
  for (Entry** link = &buckets_[Bucket(start, bucket_count_)]; *link; link = &(*link)->next) {
    Entry* e = *link;
    if (e->key == start) {
      *link = e->next;
      FreeBlock(e);
      --count_;
      return true;
    }
  }
  return false;
}

void PageTable::Clear() {
  if (!buckets_) return;
  for (size_t b = 0; b < bucket_count_; ++b) {
    Entry* e = buckets_[b];
    buckets_[b] = nullptr;
    while (e) {
      Entry* next = e->next;
      FreeBlock(e);
      e = next;
    }
  }
  count_ = 0;
}

// One bucket is enough because no range crosses a page: for [0x8000, 0x8400) both the start and
// 0x83ff shift down to page 1.
bool PageTable::Contains(uintptr_t address) const {
  if (!buckets_) return false;
  for (Entry* e = buckets_[Bucket(address, bucket_count_)]; e; e = e->next) {
    if (e->key <= address && address < e->value) return true;
  }
  return false;
}

int PageTable::Rehash() {
  if (!buckets_) return 1;
  // Keeps the doubled count times the pointer size from overflowing.
  if (bucket_count_ > (SIZE_MAX >> 2) / sizeof(Entry*)) return 4;
  size_t n = 2 * bucket_count_;
  Entry** fresh = NewBuckets(n);
  if (!fresh) return 4;
  for (size_t b = 0; b < bucket_count_; ++b) {
    Entry* e = buckets_[b];
    while (e) {
      // Saved first, because relinking the entry overwrites next.
      Entry* next = e->next;
      size_t nb = Bucket(e->key, n);
      e->next = fresh[nb];
      fresh[nb] = e;
      e = next;
    }
  }
  FreeBlock(buckets_);
  buckets_ = fresh;
  bucket_count_ = n;
  return 0;
}
