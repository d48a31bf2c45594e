/*
 * Tests BuddyHeap, which hands out 2048, 1024 and 512-byte blocks (levels 0 to 2) carved from
 * chunks that a parent allocator supplies. AllocBlock takes a free block, splits a larger one or
 * fetches a chunk; FreeBlock merges a block with its free buddy; ReleaseFreeChunks returns chunks
 * with nothing in use. Each chunk's address range is entered in a page table, which Owns depends
 * on. The parent doubles control how much room is reported, where a chunk lands and which sizes
 * fail, so each path can be forced. A block must be freed at the level it was allocated with.
 */
#include "player/runtime/buddy_heap.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "player/runtime/arena_allocator.h"
#include "tests/runtime/memory_doubles.h"

namespace {

constexpr size_t kRecord = 5 * sizeof(void*);  // the chunk record: five words

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(BuddyHeap, LevelsAndSizes) {
  TrackingAllocator parent;
  BuddyHeap heap;
  heap.Init(&parent, nullptr);
  EXPECT_EQ(heap.levels(), 3);
  // Only exact block sizes map to levels 1 and 2; other sizes, whether 4096, 1000 or 256, give
  // level 0.
  struct Case {
    size_t size;
    int level;
  } cases[] = {{2048, 0}, {1024, 1}, {512, 2}, {4096, 0}, {256, 0}, {1000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(heap.LevelOfSize(c.size), c.level);
  }
  heap.Destroy();
  EXPECT_TRUE(parent.live.empty());
}

// The chunk size depends on what the parent has left (minus a margin of
// 3000 bytes) and on whether a second allocator exists.
TEST(BuddyHeap, ChunkSizeFollowsTheParentsRoom) {
  // After the margin, 34744 leaves exactly 31744 and gets the largest chunk, while 34743 drops to
  // 16384. That step needs more than its own size: 19384 leaves exactly 16384 and still gets 8192.
  // The smallest size is requested even when the parent reports no room. With a second allocator,
  // a parent unable to supply 31744 is passed over and the second is asked for that size.
  struct Case {
    size_t largest;
    bool second;
    size_t from_parent, from_second;
  } cases[] = {
      {20000, false, 16384, 0}, {10000, false, 8192, 0},   {34744, false, 31744, 0},
      {100000, false, 31744, 0}, {34743, false, 16384, 0}, {19384, false, 8192, 0},
      {0, false, 8192, 0},       {20000, true, 0, 31744},  {34744, true, 31744, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.largest);
    PlacingAllocator parent(1 << 20), second(1 << 20);
    parent.largest = c.largest;
    BuddyHeap heap;
    heap.Init(&parent, c.second ? &second : nullptr);
    parent.sizes.clear();  // forget the page table's own blocks
    parent.allocs = 0;
    ASSERT_NE(heap.AllocBlock(0), nullptr);
    if (c.from_parent) {
      ASSERT_FALSE(parent.sizes.empty());
      // Only the first request is the chunk; registering its range makes the page table allocate
      // from the same parent afterwards.
      EXPECT_EQ(parent.sizes[0], c.from_parent);
      EXPECT_TRUE(second.sizes.empty());
    } else {
      ASSERT_EQ(second.sizes.size(), 1u);
      EXPECT_EQ(second.sizes[0], c.from_second);
      EXPECT_TRUE(second.realloc_sizes.empty());  // only parent chunks shrink
    }
    // The record keeps the allocator the chunk came from, which is the one it has to be returned
    // to.
    EXPECT_EQ(heap.chunks()->allocator, c.from_parent ? static_cast<Allocator*>(&parent) : &second);
  }
}

TEST(BuddyHeap, CarvesAnUnalignedChunk) {
  PlacingAllocator parent(1 << 20);
  parent.largest = 10000;  // an 8192-byte chunk
  BuddyHeap heap;
  heap.Init(&parent, nullptr);
  uintptr_t base = (Addr(parent.base()) + 65536) & ~uintptr_t{2047};
  // Places the chunk 8 bytes past a 2048 boundary, so neither its start nor its end is aligned.
  parent.next_offset = base + 8 - Addr(parent.base());
  void* block = heap.AllocBlock(0);
  ASSERT_NE(block, nullptr);
  // Shrunk to end on a 2048 boundary.
  ASSERT_EQ(parent.realloc_sizes.size(), 1u);
  // The chunk would run to base + 8200; cutting 8 bytes ends it at base + 8192, since the tail
  // could not hold a block.
  EXPECT_EQ(parent.realloc_sizes[0], 8184u);
  BuddyHeap::ChunkRecord* chunk = heap.chunks();
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(Addr(chunk), base + 8);
  EXPECT_LE(Addr(chunk) + kRecord, base + 512);  // the record stays in the first 512 bytes
  // Three 2048 blocks, a 1024 and a 512 below them; the highest is handed out.
  EXPECT_EQ(Addr(block), base + 6144);
  // The record occupies the start of the first 512 bytes, so carving begins at the next 512
  // boundary.
  EXPECT_EQ(Addr(chunk->start), base + 512);
  EXPECT_EQ(Addr(chunk->end), base + 8192);
  EXPECT_EQ(heap.FreeBlockCount(0), 2u);
  EXPECT_EQ(heap.FreeBlockCount(1), 1u);
  EXPECT_EQ(heap.FreeBlockCount(2), 1u);
  // Lists of the exact size are used first: these two requests take the carved 1024 and 512 pieces
  // and split nothing.
  EXPECT_EQ(Addr(heap.AllocBlock(1)), base + 1024);
  EXPECT_EQ(Addr(heap.AllocBlock(2)), base + 512);
  EXPECT_EQ(Addr(heap.AllocBlock(0)), base + 4096);
  // Without splits, in_use is just the sum of the blocks handed out, 5632 bytes.
  EXPECT_EQ(chunk->in_use, 2048u + 1024 + 512 + 2048);
  EXPECT_TRUE(heap.Owns(reinterpret_cast<void*>(base + 600)));
  EXPECT_FALSE(heap.Owns(chunk));  // the record is outside the carved area
  EXPECT_FALSE(heap.Owns(reinterpret_cast<void*>(base + 8192)));
}

TEST(BuddyHeap, SplitsCountEveryLevelAndMergeBackToLevelZero) {
  TrackingAllocator parent;
  parent.largest = 100000;
  BuddyHeap heap;
  heap.Init(&parent, nullptr);
  char* small = static_cast<char*>(heap.AllocBlock(2));
  ASSERT_NE(small, nullptr);
  BuddyHeap::ChunkRecord* chunk = heap.chunks();
  // One 512-byte block counts as 3584: in_use adds the size taken at each level on the way down,
  // the split 2048 and 1024 blocks included.
  EXPECT_EQ(chunk->in_use, 2048u + 1024 + 512);
  EXPECT_EQ(Addr(small) % 512, 0u);
  // The split put the upper halves on their lists (beside any pieces the
  // carving left at levels 1 and 2).
  size_t level0 = heap.FreeBlockCount(0);
  size_t level1 = heap.FreeBlockCount(1);
  size_t level2 = heap.FreeBlockCount(2);
  EXPECT_GE(level1, 1u);
  char* buddy = static_cast<char*>(heap.AllocBlock(2));
  // Buddies differ in a single address bit, the one equal to their size. The second half was
  // already free, so in_use grows by only 512.
  EXPECT_EQ(Addr(buddy), Addr(small) ^ 512);
  EXPECT_EQ(chunk->in_use, 2048u + 1024 + 512 + 512);
  // The buddy is still in use, so nothing merges and only 512 is subtracted.
  heap.FreeBlock(small, 2);
  EXPECT_EQ(chunk->in_use, 2048u + 1024 + 512);
  heap.FreeBlock(buddy, 2);
  EXPECT_EQ(chunk->in_use, 0u);
  // The two free halves left by the split have joined the freed block, so levels 1 and 2 lose one
  // entry each and level 0 gains a whole block.
  EXPECT_EQ(heap.FreeBlockCount(0), level0 + 1);
  EXPECT_EQ(heap.FreeBlockCount(1), level1 - 1);
  EXPECT_EQ(heap.FreeBlockCount(2), level2 - 1);
  heap.FreeBlock(nullptr, 1);
  heap.Destroy();
  EXPECT_TRUE(parent.live.empty());
  EXPECT_EQ(parent.bad_frees, 0);
}

TEST(BuddyHeap, ReleaseFreeChunksReturnsWhollyFreeChunks) {
  TrackingAllocator parent;
  parent.largest = 100000;
  BuddyHeap heap;
  heap.Init(&parent, nullptr);
  void* a = heap.AllocBlock(1);
  void* kept = nullptr;
  // Fill the first chunk so that a second one is taken.
  std::vector<void*> blocks;
  // New chunks go to the front of the list, so a changed head means that the last allocation
  // needed a second chunk.
  BuddyHeap::ChunkRecord* first = heap.chunks();
  while (heap.chunks() == first) blocks.push_back(heap.AllocBlock(0));
  kept = blocks.back();  // lives in the second chunk
  BuddyHeap::ChunkRecord* second = heap.chunks();
  blocks.pop_back();
  size_t entries = heap.page_table()->count();
  heap.FreeBlock(a, 1);
  for (void* b : blocks) heap.FreeBlock(b, 0);
  EXPECT_EQ(first->in_use, 0u);
  EXPECT_GT(parent.SizeOf(first), 31744u - 2048);  // shrunk to a block boundary
  heap.ReleaseFreeChunks();
  EXPECT_EQ(parent.SizeOf(first), 0u);  // handed back
  // The first chunk's ranges must leave the page table with it, or Owns would go on claiming
  // memory that belongs to the parent again.
  EXPECT_LT(heap.page_table()->count(), entries);
  EXPECT_EQ(heap.chunks(), second);
  EXPECT_EQ(second->next, nullptr);
  EXPECT_TRUE(heap.Owns(kept));
  EXPECT_FALSE(heap.Owns(a));
  // Only the second chunk's blocks remain on the lists.
  for (int level = 0; level < 3; ++level) EXPECT_LE(heap.FreeBlockCount(level), 16u);
  heap.FreeBlock(kept, 0);
  heap.ReleaseFreeChunks();
  EXPECT_EQ(heap.chunks(), nullptr);
  EXPECT_EQ(heap.FreeBlockCount(0), 0u);
  EXPECT_EQ(heap.page_table()->count(), 0u);
  heap.Destroy();
  EXPECT_TRUE(parent.live.empty());
}

TEST(BuddyHeap, AFailedChunkReportsOutOfMemoryAndKeepsTheHeapUsable) {
  TrackingAllocator parent;
  parent.largest = 100000;
  RecordingReporter player;
  BuddyHeap heap;
  heap.Init(&parent, nullptr);
  heap.SetPlayer(&player);
  // Hits the chunk request but not the small page-table blocks, so the failure comes before
  // anything is carved.
  parent.refuse = [](size_t n) { return n > 1000; };
  EXPECT_EQ(heap.AllocBlock(2), nullptr);
  ASSERT_EQ(player.codes.size(), 1u);
  EXPECT_EQ(player.codes[0], EI_OutOfMemoryError);
  EXPECT_EQ(heap.chunks(), nullptr);
  // A failed fetch leaves no partial state behind, which is why the same call works once the
  // parent gives memory again.
  for (int level = 0; level < 3; ++level) EXPECT_EQ(heap.FreeBlockCount(level), 0u);
  parent.refuse = nullptr;
  void* b = heap.AllocBlock(2);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(heap.chunks()->in_use, 2048u + 1024 + 512);
  heap.Destroy();
}

TEST(BuddyHeap, ARangeThatCannotBeRegisteredGivesTheChunkBack) {
  TrackingAllocator parent;
  parent.largest = 100000;
  RecordingReporter player;
  BuddyHeap heap;
  heap.Init(&parent, nullptr);
  heap.SetPlayer(&player);
  // Set after Init so that the table itself exists. The chunk is obtained, its entry is not, and
  // the chunk has to be handed back because Owns could not recognise its blocks.
  parent.refuse = [](size_t n) { return n < 100; };  // page-table entries
  EXPECT_EQ(heap.AllocBlock(0), nullptr);
  EXPECT_EQ(player.codes.size(), 1u);
  EXPECT_EQ(heap.chunks(), nullptr);
  EXPECT_EQ(parent.live.size(), 2u);  // the page table and its bucket array
  heap.Destroy();
  EXPECT_TRUE(parent.live.empty());
}

TEST(BuddyHeap, WithoutAPlayerAFailureIsSilent) {
  TrackingAllocator parent;
  parent.refuse = [](size_t) { return true; };
  BuddyHeap heap;
  heap.Init(&parent, nullptr);
  // Init itself could not get a page table, yet the calls below must still return plainly instead
  // of using the missing table.
  EXPECT_EQ(heap.page_table(), nullptr);
  EXPECT_EQ(heap.AllocBlock(0), nullptr);
  // Only levels 0 to 2 exist; a level outside them yields null.
  EXPECT_EQ(heap.AllocBlock(7), nullptr);
  EXPECT_FALSE(heap.Owns(&heap));
  heap.Destroy();
}

TEST(BuddyHeap, RangesSplitOnlyWhenTheyCrossAPage) {
  PlacingAllocator parent(1 << 20);
  BuddyHeap heap;
  heap.Init(&parent, nullptr);
  // Rounding down from three pages in leaves at least two pages of the parent's memory below this
  // address, so ranges on both sides of it stay inside.
  char* page = reinterpret_cast<char*>((Addr(parent.base()) + 3 * 32768) & ~uintptr_t{32767});
  // Covers 4096 bytes below the page boundary and 2048 above it, hence one entry for each page
  // touched.
  BuddyHeap::ChunkRecord crossing{nullptr, &parent, 0, page - 4096, page + 2048};
  ASSERT_TRUE(heap.RegisterChunk(&crossing));
  EXPECT_EQ(heap.page_table()->count(), 2u);
  EXPECT_TRUE(heap.Owns(page - 1));
  EXPECT_TRUE(heap.Owns(page + 2047));
  // Ending exactly on a page boundary: one entry, keyed by its start.
  BuddyHeap::ChunkRecord ending{nullptr, &parent, 0, page + 32768 - 8192, page + 32768};
  ASSERT_TRUE(heap.RegisterChunk(&ending));
  EXPECT_EQ(heap.page_table()->count(), 3u);
  // Both records have a range in the page that starts at this address, so removal must pick the
  // right entry and leave the other one findable.
  heap.UnregisterChunk(&ending);
  EXPECT_EQ(heap.page_table()->count(), 2u);
  EXPECT_TRUE(heap.Owns(page + 2047));
  heap.UnregisterChunk(&crossing);
  EXPECT_EQ(heap.page_table()->count(), 0u);
}

TEST(BuddyHeap, ChunksFromARealEnginePool) {
  // The arena's own state comes on top of the 200000 usable bytes, and the total is rounded to 64
  // as aligned_alloc requires.
  const size_t bytes = (kArenaHeapStateBytes + 200000 + 63) / 64 * 64;
  char* block = static_cast<char*>(aligned_alloc(64, bytes));
  ArenaHeap* pool = ArenaHeap::Create(block, bytes);
  ArenaAllocator parent(pool);
  BuddyHeap heap;
  heap.Init(&parent, nullptr);
  std::vector<void*> blocks;
  // The blocks add up to 48640 bytes, more than one chunk of at most 31744 can hold, so several
  // chunks share the arena.
  for (int i = 0; i < 40; ++i) {
    void* b = heap.AllocBlock(i % 3);
    ASSERT_NE(b, nullptr);
    // Finding a buddy by flipping one address bit works only if blocks are aligned to their own
    // size.
    EXPECT_EQ(Addr(b) % heap.BlockSize(i % 3), 0u);
    EXPECT_TRUE(heap.Owns(b));
    blocks.push_back(b);
  }
  EXPECT_TRUE(pool->Validate());
  for (size_t i = 0; i < blocks.size(); ++i) heap.FreeBlock(blocks[i], static_cast<int>(i % 3));
  heap.ReleaseFreeChunks();
  EXPECT_EQ(heap.chunks(), nullptr);
  heap.Destroy();
  EXPECT_TRUE(pool->Validate());
  pool->Consolidate();
  // Once the free pieces are joined, all the memory obtained has to be free again; any shortfall
  // would be a chunk or page-table block not returned.
  EXPECT_EQ(pool->FreeBytes(), pool->bytes_obtained() + ArenaHeap::RemainingBytes(pool));
  free(block);
}

}  // namespace
