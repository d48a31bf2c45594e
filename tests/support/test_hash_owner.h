// A HashTableOwner for tests: allocators are TestAllocators and entries come
// from the small-object one, so a test can count what is live.
#ifndef TESTS_SUPPORT_TEST_HASH_OWNER_H_
#define TESTS_SUPPORT_TEST_HASH_OWNER_H_

#include "player/runtime/hash_table.h"
#include "tests/support/test_allocator.h"

class TestHashOwner : public HashTableOwner {
 public:
  Allocator* HeapAllocator() override { return &heap; }
  Allocator* SmallObjectAllocator() override { return &small; }
  void* AllocHashEntry() override {
    ++entries_live;
    void* e = entries.Alloc(sizeof(HashTable::Entry));
    if (!e) --entries_live;
    return e;
  }
  void FreeHashEntry(void* entry) override {
    --entries_live;
    entries.Free(entry);
  }

  TestAllocator heap;
  TestAllocator small;
  TestAllocator entries;
  int entries_live = 0;
};

#endif  // TESTS_SUPPORT_TEST_HASH_OWNER_H_
