/*
 * Checks how AllocatorNew and AllocatorNewArray build an object block on top of an Allocator,
 * using one double that counts calls and one that refuses. From low to high addresses a block
 * holds the owner word, the count word and the object. The pointer that Alloc returns therefore
 * lies one kAllocWord before the object, and that is the pointer Free must get.
 */
#include "player/runtime/allocator.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Hands out malloc blocks with the owner word in front, and counts.
class CountingAllocator : public Allocator {
 public:
  void* Alloc(size_t n) override {
    ++allocs;
    char* raw = static_cast<char*>(malloc(n + kAllocWord));
    if (!raw) return nullptr;
    *reinterpret_cast<Allocator**>(raw) = this;
    last = raw + kAllocWord;
    return last;
  }
  void Free(void* p) override {
    ++frees;
    freed = p;
    free(static_cast<char*>(p) - kAllocWord);
  }
  int allocs = 0, frees = 0;
  void* last = nullptr;
  void* freed = nullptr;
};

class RefusingAllocator : public Allocator {
 public:
  void* Alloc(size_t) override { return nullptr; }
  void Free(void*) override {}
};

TEST(AllocatorNew, WritesOwnerAndCountBeforeTheObject) {
  CountingAllocator a;
  void* obj = AllocatorNew(24, &a, 3);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(a.allocs, 1);
  EXPECT_EQ(obj, static_cast<char*>(a.last) + kAllocWord);
  EXPECT_EQ(BlockOwnerWord(obj), reinterpret_cast<intptr_t>(&a));
  EXPECT_EQ(*reinterpret_cast<intptr_t*>(static_cast<char*>(obj) - kAllocWord), 3);
  a.Free(static_cast<char*>(obj) - kAllocWord);
  EXPECT_EQ(a.freed, a.last);
}

TEST(AllocatorNew, NullAllocatorOrFailureGivesNull) {
  RefusingAllocator r;
  EXPECT_EQ(AllocatorNew(8, nullptr, 1), nullptr);
  EXPECT_EQ(AllocatorNewArray(8, &r, 2), nullptr);
  CountingAllocator a;
  // SIZE_MAX leaves no room for the count word, so the sum would wrap to a tiny size; allocs
  // staying 0 shows the refusal comes before the allocator is asked.
  EXPECT_EQ(AllocatorNew(SIZE_MAX, &a, 1), nullptr);
  EXPECT_EQ(a.allocs, 0);
}

TEST(Allocator, BaseOperationsAreNeutral) {
  RefusingAllocator r;
  int x;
  EXPECT_EQ(r.FreeBytes(), 0u);
  EXPECT_EQ(r.LargestFreeBlock(), 0u);
  EXPECT_EQ(r.Realloc(&x, 100), &x);
}

}  // namespace
