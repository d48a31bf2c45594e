/*
 * Tests the small-block allocator together with the layers below it. PoolAllocator serves requests
 * of up to 32 bytes from fixed-size BlockPools, whose blocks come from a BuddyHeap, and passes
 * larger ones to the parent allocator, which also supplies the heap. On Free, heap ownership and
 * the tag in a block's header decide where a pointer goes. The tests watch that routing through
 * counters in the parent and by reading block headers directly.
 */
#include "player/runtime/pool_allocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "player/runtime/arena_allocator.h"
#include "tests/runtime/memory_doubles.h"

namespace {

constexpr size_t kWordBytes = sizeof(void*);

uintptr_t AddressOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// An ArenaAllocator that counts what reaches it.
class CountingArena : public ArenaAllocator {
 public:
  using ArenaAllocator::ArenaAllocator;
  void* Alloc(size_t n) override {
    ++allocs;
    return ArenaAllocator::Alloc(n);
  }
  void Free(void* p) override {
    ++frees;
    last_freed = p;
    ArenaAllocator::Free(p);
  }
  int allocs = 0, frees = 0;
  void* last_freed = nullptr;
};

// Builds the stack from the bottom up: raw block, arena, counting parent, buddy heap, pool
// allocator. Each layer takes memory from the one beneath, so teardown has to run in the opposite
// order.
class PoolAllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // aligned_alloc wants a size that is a multiple of the alignment, and 400000 is 6250 * 64.
    block = static_cast<char*>(aligned_alloc(64, kBytes));
    arena = ArenaHeap::Create(block, kBytes);
    // The optional delays construction until the arena exists, which the CountingArena constructor
    // needs.
    parent = &parent_storage.emplace(arena);
    heap.Init(parent, nullptr);
    pool.Init(parent, &heap);
  }
  void TearDown() override {
    pool.FreeSizeTable();
    heap.Destroy();
    // Checked after the size table and the heap have given their memory back, while the arena's
    // memory still exists.
    EXPECT_TRUE(arena->Validate());
    parent_storage.reset();
    free(block);
  }
  // Finds the header by clearing the low ten bits of the address, so 0x12345 leads to 0x12000. For
  // a 2048-byte block this only works for elements in its first 1024 bytes.
  static unsigned Tag(const void* p) {
    return reinterpret_cast<const BlockPool::Header*>(AddressOf(p) & ~uintptr_t{1023})->size_class;
  }
  static constexpr size_t kBytes = 400000;
  char* block = nullptr;
  ArenaHeap* arena = nullptr;
  std::optional<CountingArena> parent_storage;
  CountingArena* parent = nullptr;
  BuddyHeap heap;
  PoolAllocator pool;
};

// A size is rounded up to the next class, so 9 bytes land in the 16-byte pool and 0 bytes still
// get a real 4-byte element. From 33 bytes on the parent serves the request.
TEST_F(PoolAllocatorTest, SizeClassesAndTheParent) {
  struct Case {
    size_t n;
    unsigned tag;  // 0: the parent's
  } cases[] = {{0, 4}, {1, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 0}, {500, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    int parent_allocs = parent->allocs;
    void* p = pool.Alloc(c.n);
    ASSERT_NE(p, nullptr);
    if (c.tag) {
      EXPECT_TRUE(heap.Owns(p));
      EXPECT_EQ(Tag(p), c.tag);
    } else {
      EXPECT_FALSE(heap.Owns(p));
      EXPECT_EQ(parent->allocs, parent_allocs + 1);
      Allocator* owner;
      // The word in front of a parent block names the allocator that owns it.
      memcpy(&owner, static_cast<char*>(p) - kAllocWord, sizeof(owner));
      EXPECT_EQ(owner, parent);
    }
    memset(p, 0xEE, c.n);
    pool.Free(p);
  }
}

TEST_F(PoolAllocatorTest, SmallBlocksGoBackToTheirPool) {
  void* a = pool.Alloc(12);
  void* b = pool.Alloc(12);
  int parent_frees = parent->frees;
  pool.Free(a);
  EXPECT_EQ(parent->frees, parent_frees);
  // b is still allocated here, so the block remains in use and its header can be read after a is
  // freed. The freed element becomes the head of the block's free list.
  auto* header = reinterpret_cast<BlockPool::Header*>(AddressOf(a) & ~uintptr_t{1023});
  EXPECT_EQ(header->free_count, 1);
  EXPECT_EQ(header->free_head, a);
  pool.Free(b);
  EXPECT_EQ(parent->frees, parent_frees);
}

TEST_F(PoolAllocatorTest, PointersOutsideTheChunksGoToTheParent) {
  void* big = pool.Alloc(100);
  int frees = parent->frees;
  pool.Free(big);
  EXPECT_EQ(parent->frees, frees + 1);
  EXPECT_EQ(parent->last_freed, big);
  // Below 1024: never looked up.
  CountingArena* p = parent;
  p->frees = 0;
  // The made-up address 1000 would be read as a real block by the arena, so a second PoolAllocator
  // over the same heap sends it to a fake parent that merely counts it.
  TrackingAllocator fake;
  PoolAllocator low;
  low.Init(&fake, &heap);
  low.Free(reinterpret_cast<void*>(uintptr_t{1000}));
  EXPECT_EQ(fake.frees, 1);
  EXPECT_EQ(fake.bad_frees, 1);  // it was never the fake's, but it got it
  // The size table came from the fake, so it goes back while the fake is still alive.
  low.FreeSizeTable();
  pool.Free(nullptr);
}

TEST_F(PoolAllocatorTest, ABlockOfAnotherPoolIsNeverThreadedIn) {
  // AddressOf foreign pool over the same heap whose tag no size class has.
  BlockPool foreign(&heap, 12, 1024, false);
  void* e = foreign.Alloc();
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(heap.Owns(e));
  EXPECT_EQ(Tag(e), 12u);
  int frees = parent->frees;
  pool.Free(e);
  EXPECT_EQ(parent->frees, frees);  // not the parent's either
  // 12 bytes would round up to the 16-byte class, so this allocation would return e if Free had
  // wrongly put it on that pool's list.
  void* next16 = pool.Alloc(16);
  EXPECT_NE(next16, e);
  // AddressOf tag beyond the table (a 72-byte record block) is dropped too.
  void* record = pool.object_pool().Alloc();
  ASSERT_NE(record, nullptr);
  // Being first in its block puts the record within the first 1024 bytes, so the masking in Free
  // and Tag reaches the true header.
  ASSERT_EQ(AddressOf(record) % 2048, BlockPool::kHeaderSize);  // first element of its block
  EXPECT_EQ(Tag(record), 72u);
  pool.Free(record);
  EXPECT_EQ(parent->frees, frees);
  // The earlier Free ignored the record, so it is still allocated and its own pool has to take it
  // back. The same holds for e below.
  pool.object_pool().Free(record);
  pool.Free(next16);
  foreign.Free(e);
}

// Elements of pool4 are a pointer wide although their tag is 4. The header takes six words, so
// with 8-byte pointers a 1024-byte block holds 976 / 32 = 30 elements of 32 bytes, and a 2048-byte
// block holds 2000 / 72 = 27 records.
TEST_F(PoolAllocatorTest, TheSixPoolsAndShortcuts) {
  EXPECT_EQ(pool.number_pool(), &pool.pool16());
  EXPECT_EQ(pool.cell_pool(), &pool.pool8());
  struct Case {
    BlockPool* pool;
    size_t stride, block;
  } cases[] = {
      {&pool.pool4(), kWordBytes, 1024},          {&pool.pool8(), 8, 1024},   {&pool.pool16(), 16, 1024},
      {&pool.pool32(), 32, 1024},         {&pool.object_pool(), 72, 2048},
      {&pool.function_pool(), 96, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stride);
    EXPECT_EQ(c.pool->element_size(), c.stride);
    EXPECT_EQ(c.pool->block_size(), c.block);
    EXPECT_EQ(c.pool->per_block(), (c.block - 6 * kWordBytes) / c.stride);
  }
  EXPECT_TRUE(pool.has_size_table());
}

TEST(PoolAllocatorNoTable, EveryRequestGoesToTheParent) {
  TrackingAllocator parent;
  parent.largest = 100000;
  BuddyHeap heap;
  heap.Init(&parent, nullptr);
  // Refuses just the size table, which has 33 pointers, one for each size from 0 to 32. The heap
  // is set up beforehand and isn't affected.
  parent.refuse = [](size_t n) { return n == 33 * sizeof(void*) + kAllocWord; };
  PoolAllocator pool;
  pool.Init(&parent, &heap);
  EXPECT_FALSE(pool.has_size_table());
  parent.refuse = nullptr;
  void* p = pool.Alloc(4);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(parent.SizeOf(p), 4u);
  pool.Free(p);
  EXPECT_EQ(parent.SizeOf(p), 0u);
  // AddressOf pool element still finds its pool without the table.
  void* e = pool.pool16().Alloc();
  // A second element keeps the block in use, so its header is still there to read once e is freed.
  // It is never freed itself; Destroy takes its memory along with the heap.
  pool.pool16().Alloc();
  pool.Free(e);
  EXPECT_EQ(reinterpret_cast<BlockPool::Header*>(AddressOf(e) & ~uintptr_t{1023})->free_head, e);
  pool.FreeSizeTable();
  heap.Destroy();
  EXPECT_EQ(parent.bad_frees, 0);
}

// Sizes run from 0 to 47, so both the pools and the parent get requests. The generator is a fixed
// linear recurrence, which makes a failing op number repeatable.
TEST_F(PoolAllocatorTest, MixedTrafficThroughAllLayers) {
  std::vector<std::pair<char*, size_t>> live;
  uint32_t x = 99;
  for (int op = 0; op < 20000; ++op) {
    x = x * 1664525u + 1013904223u;
    // The top four bits give 0 to 15, so 9 of 16 steps allocate and the live set grows slowly, by
    // about 2500 blocks over the run.
    if ((x >> 28) < 9 || live.empty()) {
      size_t n = (x >> 10) % 48;
      char* p = static_cast<char*>(pool.Alloc(n));
      ASSERT_NE(p, nullptr);
      // Each block is filled with its own size and checked before it is freed, so overlapping
      // blocks or list links written into live memory would be noticed.
      memset(p, static_cast<int>(n), n);
      live.emplace_back(p, n);
    } else {
      size_t i = (x >> 6) % live.size();
      for (size_t k = 0; k < live[i].second; ++k) {
        ASSERT_EQ(live[i].first[k], static_cast<char>(live[i].second)) << "op " << op;
      }
      pool.Free(live[i].first);
      live[i] = live.back();
      live.pop_back();
    }
  }
  for (auto& l : live) pool.Free(l.first);
  heap.ReleaseFreeChunks();
  // No chunk can remain unless some pool still holds a block, so this shows that every emptied
  // block went back to the heap.
  EXPECT_EQ(heap.chunks(), nullptr);
  EXPECT_TRUE(arena->Validate());
}

}  // namespace
