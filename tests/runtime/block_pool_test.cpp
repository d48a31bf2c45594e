/*
 * Exercises BlockPool, which cuts equal-sized elements out of blocks taken from a BuddyHeap. An
 * allocation reuses a freed element or bumps through the current block, and takes a new block when
 * neither is possible; a block whose elements are all free goes back to the heap. Blocks are
 * aligned to their own size, so the tests find an element's block and its header by masking the
 * address. The pools are locals of the test bodies and are gone before TearDown destroys the heap
 * they draw from.
 */
#include "player/runtime/block_pool.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tests/runtime/memory_doubles.h"

namespace {

constexpr size_t kWord = sizeof(void*);

uintptr_t AddrOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

class BlockPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Enough reported room for the heap to ask the parent for its largest chunks.
    parent.largest = 1000000;
    heap.Init(&parent, nullptr);
  }
  void TearDown() override { heap.Destroy(); }
  // Sums bytes rather than blocks: splitting or merging moves blocks between levels but leaves
  // this total alone, so only blocks taken or returned change it.
  size_t FreeAtAllLevels() const {
    return heap.FreeBlockCount(0) * 2048 + heap.FreeBlockCount(1) * 1024 + heap.FreeBlockCount(2) * 512;
  }
  TrackingAllocator parent;
  BuddyHeap heap;
};

TEST_F(BlockPoolTest, LayoutFollowsTheWordSize) {
  // Six header words: the buddy block's four, the free-element list and one
  // word of count, flag and size tag.
  EXPECT_EQ(BlockPool::kHeaderSize, 6 * kWord);
  struct Case {
    size_t size, block;
    bool align8;
    // The size class is the size after the optional rounding to 8 (68 becomes 72). The stride is
    // at least one word, even for size 0, which also keeps the per-block division defined.
    size_t size_class, stride;
  } cases[] = {
      {4, 1024, false, 4, kWord},  {8, 1024, true, 8, 8},     {12, 1024, false, 12, 16},
      {16, 1024, true, 16, 16}, {32, 1024, true, 32, 32},  {68, 2048, true, 72, 72},
      {96, 2048, true, 96, 96}, {0, 1024, false, 0, kWord},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    BlockPool pool(&heap, c.size, c.block, c.align8);
    EXPECT_EQ(pool.size_class(), c.size_class);
    EXPECT_EQ(pool.element_size(), c.stride);
    // With 8-byte words a 2048-byte block has 2000 bytes after its header: 27 elements of 72
    // bytes, with 56 bytes left unused at the end.
    EXPECT_EQ(pool.per_block(), (c.block - 6 * kWord) / c.stride);
    EXPECT_EQ(pool.level(), heap.LevelOfSize(c.block));
  }
}

TEST_F(BlockPoolTest, ABlockSizeTheHeapLacksTakesItsLargestBlocks) {
  // The heap's blocks are at most 2048 bytes: a pool asking for 4096 must
  // not bump past the end of the block it gets.
  BlockPool pool(&heap, 120, 4096, true);
  EXPECT_EQ(pool.block_size(), 2048u);
  EXPECT_EQ(pool.per_block(), (2048 - 6 * kWord) / 120);
  std::vector<void*> taken;
  // With 8-byte words a block holds 16 of these elements, so 100 of them cross a block end several
  // times.
  for (int i = 0; i < 100; ++i) {
    void* p = pool.Alloc();
    ASSERT_NE(p, nullptr);
    const uintptr_t block = AddrOf(p) & ~uintptr_t{2047};
    EXPECT_LE(AddrOf(p) + 120, block + 2048) << "element " << i << " leaves its block";
    taken.push_back(p);
  }
  for (void* p : taken) pool.Free(p);
  EXPECT_EQ(parent.bad_frees, 0);
}

TEST_F(BlockPoolTest, BumpsThroughAFreshBlock) {
  BlockPool pool(&heap, 16, 1024, true);
  char* first = static_cast<char*>(pool.Alloc());
  ASSERT_NE(first, nullptr);
  uintptr_t block = AddrOf(first) & ~uintptr_t{1023};
  EXPECT_EQ(AddrOf(first), block + BlockPool::kHeaderSize);
  auto* header = reinterpret_cast<BlockPool::Header*>(block);
  EXPECT_EQ(header->size_class, 16);
  EXPECT_EQ(header->free_count, 0);
  // Uses up exactly the rest of the block, so the allocation after the loop has nowhere left to
  // bump.
  for (size_t i = 1; i < pool.per_block(); ++i) {
    EXPECT_EQ(AddrOf(pool.Alloc()), AddrOf(first) + i * 16);
  }
  // The next element comes from a new block.
  EXPECT_NE(AddrOf(pool.Alloc()) & ~uintptr_t{1023}, block);
}

TEST_F(BlockPoolTest, FreedElementsAreReusedFromTheirBlock) {
  BlockPool pool(&heap, 32, 1024, true);
  std::vector<void*> all;
  for (size_t i = 0; i < pool.per_block(); ++i) all.push_back(pool.Alloc());
  // The block is full at this point, so the next two allocations can avoid a new block only by
  // taking these elements. They come back last freed first.
  pool.Free(all[3]);
  pool.Free(all[7]);
  auto* header = reinterpret_cast<BlockPool::Header*>(AddrOf(all[0]) & ~uintptr_t{1023});
  EXPECT_EQ(header->free_count, 2);
  EXPECT_EQ(header->on_list, 1);
  EXPECT_EQ(pool.Alloc(), all[7]);
  EXPECT_EQ(pool.Alloc(), all[3]);
  pool.Free(nullptr);
}

TEST_F(BlockPoolTest, AWhollyFreeBlockGoesBackAndMerges) {
  size_t before_first = 0;
  {
    BlockPool pool(&heap, 8, 1024, true);
    std::vector<void*> elements;
    elements.push_back(pool.Alloc());
    // Measured after the first allocation because that is what makes the heap fetch its chunk; the
    // 1024 bytes the pool has taken are added back.
    before_first = FreeAtAllLevels() + 1024;  // what the heap holds without this block
    // Five more than a block holds, so a second block is in play and both have to go back.
    for (size_t i = 1; i < pool.per_block() + 5; ++i) elements.push_back(pool.Alloc());
    for (void* e : elements) pool.Free(e);
    EXPECT_EQ(FreeAtAllLevels(), before_first);
    // Nothing left in use: every chunk counter is back to zero.
    for (BuddyHeap::ChunkRecord* c = heap.chunks(); c; c = c->next) EXPECT_EQ(c->in_use, 0u);
    // Allocating again starts a fresh block.
    void* again = pool.Alloc();
    ASSERT_NE(again, nullptr);
    pool.Free(again);
  }
  heap.ReleaseFreeChunks();
  EXPECT_EQ(heap.chunks(), nullptr);
}

TEST_F(BlockPoolTest, ReleaseAllThenAllocatesFromAFreshBlock) {
  BlockPool pool(&heap, 96, 2048, true);
  std::set<uintptr_t> blocks;
  for (int i = 0; i < 50; ++i) blocks.insert(AddrOf(pool.Alloc()) & ~uintptr_t{2047});
  // The block count is 50 divided by the elements per block, rounded up: with 20 per block, three
  // blocks.
  EXPECT_EQ(blocks.size(), (50 + pool.per_block() - 1) / pool.per_block());
  // The elements are still allocated here. Their pointers are dead afterwards, and the pool must
  // also drop its bump position, which pointed into a returned block.
  pool.ReleaseAll();
  for (BuddyHeap::ChunkRecord* c = heap.chunks(); c; c = c->next) EXPECT_EQ(c->in_use, 0u);
  char* fresh = static_cast<char*>(pool.Alloc());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(AddrOf(fresh) % 2048, BlockPool::kHeaderSize);
}

TEST_F(BlockPoolTest, ARefusedBlockFailsAndALaterRequestSucceeds) {
  RecordingReporter player;
  heap.SetPlayer(&player);
  // Refuses chunk-sized requests while small ones still succeed.
  parent.refuse = [](size_t n) { return n > 1000; };
  BlockPool pool(&heap, 16, 1024, true);
  EXPECT_EQ(pool.Alloc(), nullptr);
  EXPECT_EQ(player.codes.size(), 1u);
  parent.refuse = nullptr;
  EXPECT_NE(pool.Alloc(), nullptr);
}

TEST_F(BlockPoolTest, RandomAllocAndFreeKeepsElementsApart) {
  BlockPool pool(&heap, 24, 1024, true);
  std::vector<uint64_t*> live;
  uint32_t x = 7;
  for (int op = 0; op < 20000; ++op) {
    x = x * 1664525u + 1013904223u;
    // Nine of sixteen values allocate and seven free, so the live set grows by roughly one element
    // every eight steps, about 2500 by the end.
    if ((x >> 28) < 9 || live.empty()) {
      auto* e = static_cast<uint64_t*>(pool.Alloc());
      ASSERT_NE(e, nullptr);
      // Fills all 24 bytes with the element's own address, so an overlap with another element
      // shows up as a foreign value when it is checked before its Free.
      e[0] = e[1] = e[2] = AddrOf(e);
      live.push_back(e);
    } else {
      size_t i = (x >> 8) % live.size();
      uint64_t* e = live[i];
      ASSERT_EQ(e[0], AddrOf(e));
      ASSERT_EQ(e[2], AddrOf(e));
      pool.Free(e);
      live[i] = live.back();
      live.pop_back();
    }
  }
  for (uint64_t* e : live) {
    ASSERT_EQ(e[1], AddrOf(e));
    pool.Free(e);
  }
  for (BuddyHeap::ChunkRecord* c = heap.chunks(); c; c = c->next) EXPECT_EQ(c->in_use, 0u);
}

}  // namespace
