// The address-range map of the engine's small-object chunks: one bucket per
// 32 KB page, each entry a range [start, end) that never crosses a page
// boundary, keyed by its start. Entries come from the owner's general
// allocator, never from the pools whose chunks the table records.
#ifndef PLAYER_RUNTIME_PAGE_TABLE_H_
#define PLAYER_RUNTIME_PAGE_TABLE_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/allocator.h"

class PageTable {
 public:
  static constexpr unsigned kPageShift = 15;
  static constexpr uintptr_t kPageSize = uintptr_t{1} << kPageShift;

  // bucket_count is rounded up to a power of two; 0 buckets when the array
  // cannot be allocated (every insertion then fails).
  PageTable(Allocator* allocator, size_t bucket_count);
  ~PageTable();
  PageTable(const PageTable&) = delete;
  PageTable& operator=(const PageTable&) = delete;

  // Enters start -> end, replacing the end of an entry with the same start.
  // False without a bucket array or when no entry can be allocated.
  bool Set(uintptr_t start, uintptr_t end);
  bool Find(uintptr_t start, uintptr_t* end) const;
  bool Remove(uintptr_t start);
  void Clear();
  // True when some entry has start <= address < end.
  bool Contains(uintptr_t address) const;

  size_t count() const { return count_; }
  size_t bucket_count() const { return bucket_count_; }

 private:
  struct Entry {
    Entry* next;
    uintptr_t key;
    uintptr_t value;
  };
  size_t Bucket(uintptr_t key, size_t count) const { return (key >> kPageShift) & (count - 1); }
  // 0 done, 1 failed (no bucket array), 4 no memory (table unchanged).
  int Rehash();
  Entry** NewBuckets(size_t n);
  void FreeBlock(void* object);

  Entry** buckets_ = nullptr;
  size_t count_ = 0;
  size_t bucket_count_ = 0;
  Allocator* allocator_;
};

#endif  // PLAYER_RUNTIME_PAGE_TABLE_H_
