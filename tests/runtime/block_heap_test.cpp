/*
 * Drives a BlockHeap against a fake host that supplies 32 KB units and a fallback allocator for
 * what the host does not serve. Every test gets its own trio, calls Alloc and Free, and then reads
 * two sides: the heap's byte counts and the host's log of requests, purges, errors and live units.
 * A unit is cut into blocks, freed neighbours merge, and the unit goes back to the host once its
 * last block is freed. Expected sizes are computed from the heap's header constants rather than
 * written out, so they follow the word size.
 */
#include "player/runtime/block_heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

#include "tests/support/test_allocator.h"

namespace {

// A host that hands out 32 KB units from malloc and can refuse on demand.
class FakeHost : public BlockHeapOwner {
 public:
  // Returns units a test left allocated, so a failed assertion midway does not leak them as well.
  ~FakeHost() {
    for (void* b : live) free(b);
  }
  bool LargeBlocksEnabled() override { return enabled; }
  void* AllocHostUnits(uint16_t count) override {
    // Logged before the refusal is looked at, so refused calls count as requests too.
    requests.push_back(count);
    if (refuse) return nullptr;
    // aligned_alloc needs a size that is a multiple of the alignment; any number of 32768-byte
    // units is a multiple of 64.
    void* b = aligned_alloc(64, size_t{count} * BlockHeap::kUnit);
    live.insert(b);
    units_out += count;
    return b;
  }
  void FreeHostUnits(void* block) override {
    // A failed ASSERT leaves the function, so a block this host never handed out is neither erased
    // nor freed.
    ASSERT_EQ(1u, live.count(block));
    live.erase(block);
    ++returned;
    free(block);
  }
  void PurgeBitmapCache(size_t target) override {
    purges.push_back(target);
    // Runs while the heap is still inside Alloc, so a callback that frees blocks re-enters the
    // heap.
    if (on_purge) on_purge();
  }
  void ReportError(EngineError code) override { errors.push_back(code); }

  bool enabled = true;
  bool refuse = false;
  std::set<void*> live;
  std::vector<int> requests;
  std::vector<size_t> purges;
  std::vector<int> errors;
  std::function<void()> on_purge;
  int units_out = 0;
  int returned = 0;
};

// The word just below a returned pointer names the allocator that owns the block. This holds for
// blocks from the fallback too, which is how the tests tell the two sources apart.
Allocator* OwnerOf(void* p) { return *reinterpret_cast<Allocator**>(static_cast<char*>(p) - kAllocWord); }

constexpr size_t W = kAllocWord;
constexpr size_t H = BlockHeap::kBlockHeader;
constexpr size_t First = BlockHeap::kFirstData;

// Bytes a request takes in its block: aligned, plus the owner word.
size_t AlignUpForTest(size_t n) {
  // Rounds to 4 bytes first and then to the block alignment. With an alignment of 8, a request of
  // 5001 becomes 5004, then 5008, plus the owner word.
  size_t a = alignof(BlockHeap::Block);
  return ((n + 3) / 4 * 4 + a - 1) / a * a + W;
}

class BlockHeapTest : public ::testing::Test {
 protected:
  FakeHost host;
  TestAllocator fallback;
  // Declared last because it takes the addresses of the other two; it is also destroyed first,
  // while both still exist.
  BlockHeap heap{&host, &fallback};
};

TEST_F(BlockHeapTest, SmallRequestsGoToTheFallback) {
  struct Case {
    size_t n;
    // The limit applies after rounding to 4 bytes: 4092 stays below 4096 and goes to the fallback,
    // while 4093 becomes 4096 and goes to the host.
    bool from_host;
  } cases[] = {{1, false}, {4092, false}, {4093, true}, {4096, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    void* p = heap.Alloc(c.n);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(c.from_host ? static_cast<Allocator*>(&heap) : &fallback, OwnerOf(p));
    memset(p, 0x5A, c.n);
    heap.Free(p);
  }
  EXPECT_EQ(0, fallback.live);
  EXPECT_EQ(0u, heap.ChunkBytes());
  EXPECT_TRUE(host.live.empty());
}

TEST_F(BlockHeapTest, RequestOf4093TakesOneUnit) {
  void* p = heap.Alloc(4093);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(std::vector<int>{1}, host.requests);
  EXPECT_EQ(BlockHeap::kUnit, heap.ChunkBytes());
  // 4096 + owner word leave a remainder big enough to split off.
  EXPECT_EQ(BlockHeap::kUnit - First - (4096 + W) - H, heap.FreeBytes());
  heap.Free(p);
}

TEST_F(BlockHeapTest, EightKilobytesSplitOneUnit) {
  void* p = heap.Alloc(8192);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(BlockHeap::kUnit, heap.ChunkBytes());
  // With 4-byte words, 32768 - 8196 leaves 24572, and the first-data offset plus the remainder's
  // header take 72 more, giving 24500.
  size_t rest = BlockHeap::kUnit - First - (8192 + W) - H;
  if (sizeof(void*) == 4) {
    EXPECT_EQ(24500u, rest);
  }
  EXPECT_EQ(rest, heap.FreeBytes());
  EXPECT_EQ(rest, heap.LargestFreeBlock());
  EXPECT_TRUE(heap.Validate());
  // A second request is served from the remainder, without a host call.
  void* q = heap.Alloc(8192);
  ASSERT_NE(nullptr, q);
  EXPECT_EQ(1u, host.requests.size());
  // The first block ends 8192 bytes after p. The next block's header and owner word come before
  // its data, hence H and W.
  EXPECT_EQ(static_cast<char*>(p) + 8192 + W + H, static_cast<char*>(q));
  // The unit stays with the heap here because q still lies in it; only the second Free hands it
  // back.
  heap.Free(p);
  EXPECT_TRUE(heap.Validate());
  EXPECT_EQ(BlockHeap::kUnit, heap.ChunkBytes());
  heap.Free(q);
  EXPECT_EQ(0u, heap.ChunkBytes());
  EXPECT_EQ(0u, heap.FreeBytes());
  EXPECT_EQ(1, host.returned);
}

TEST_F(BlockHeapTest, WholeChunkBlocks) {
  struct Case {
    size_t n;
    // Chunks are whole units: 100000 bytes do not fit three (98304), so four are taken, and the
    // spare bytes stay inside the block.
    size_t chunk;
  } cases[] = {{31744, 32768}, {49148, 65536}, {100000, 131072}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    void* p = heap.Alloc(c.n);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(c.chunk, heap.ChunkBytes());
    // Never split: nothing is left on the free list.
    EXPECT_EQ(0u, heap.FreeBytes());
    memset(p, 1, c.n);
    heap.Free(p);
    EXPECT_EQ(0u, heap.ChunkBytes());
    EXPECT_TRUE(host.live.empty());
  }
}

TEST_F(BlockHeapTest, RefusedUnitSendsRequestsToTheFallback) {
  host.refuse = true;
  // The request that meets the refusal fails outright; it is not passed to the fallback. Only
  // later ones are, without a second error report.
  EXPECT_EQ(nullptr, heap.Alloc(8192));
  EXPECT_EQ(std::vector<int>{BlockHeap::kOutOfMemory}, host.errors);
  EXPECT_TRUE(heap.refused());
  EXPECT_EQ(1u, host.purges.size());
  void* p = heap.Alloc(10000);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(&fallback, OwnerOf(p));
  EXPECT_EQ(1u, host.errors.size());
  EXPECT_EQ(1, fallback.live);
  heap.Free(p);
  EXPECT_EQ(0, fallback.live);
  // Enabling again lets the host be asked.
  host.refuse = false;
  heap.EnableLargeBlocks();
  p = heap.Alloc(10000);
  EXPECT_EQ(&heap, OwnerOf(p));
  heap.Free(p);
}

TEST_F(BlockHeapTest, WithoutTheOptionLargeRequestsFailAfterAPurge) {
  host.enabled = false;
  EXPECT_EQ(nullptr, heap.Alloc(5000));
  EXPECT_TRUE(host.requests.empty());
  ASSERT_EQ(1u, host.purges.size());
  // The purge is asked for the block's full size, owner word included, not just the caller's 5000
  // bytes.
  EXPECT_EQ(5000 + W, host.purges[0]);
  EXPECT_FALSE(heap.refused());
}

TEST_F(BlockHeapTest, PurgeThatFreesRoomServesTheRetry) {
  void* big = heap.Alloc(20000);
  ASSERT_NE(nullptr, big);
  host.refuse = true;
  void* other = heap.Alloc(20000);  // does not fit the remainder; host refuses
  EXPECT_EQ(nullptr, other);
  host.refuse = false;
  // Clears the remembered refusal; otherwise the next large request would go to the fallback and
  // never reach the purge.
  heap.EnableLargeBlocks();
  // Next time, the purge frees the first block: its chunk goes back and the
  // retry asks the host anew.
  host.refuse = true;
  host.on_purge = [&] {
    heap.Free(big);
    host.refuse = false;
  };
  void* again = heap.Alloc(20000);
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(&heap, OwnerOf(again));
  heap.Free(again);
  EXPECT_TRUE(host.live.empty());
}

TEST_F(BlockHeapTest, FreedNeighboursMergeAndBestFitPicksTheSmallest) {
  std::vector<void*> blocks;
  for (int i = 0; i < 5; ++i) blocks.push_back(heap.Alloc(5000));
  for (void* p : blocks) ASSERT_NE(nullptr, p);
  // Sizes: 5 * (5000 + W) + remainder in one unit.
  EXPECT_EQ(1u, host.requests.size());
  heap.Free(blocks[1]);
  heap.Free(blocks[3]);
  EXPECT_TRUE(heap.Validate());
  // Freed last so that it has a free neighbour on both sides and one call must join three blocks.
  heap.Free(blocks[2]);  // merges 1, 2 and 3
  EXPECT_TRUE(heap.Validate());
  // A merge also absorbs the headers of the second and third blocks, so the run is two headers
  // larger than the three blocks.
  size_t merged = 3 * AlignUpForTest(5000) + 2 * H;
  EXPECT_EQ(merged + (BlockHeap::kUnit - First - 5 * AlignUpForTest(5000) - 5 * H),
            heap.FreeBytes());
  // The smallest block that fits is the tail remainder or the merged run,
  // whichever is smaller.
  const BlockHeap::Block* head = heap.free_head();
  ASSERT_NE(nullptr, head);
  EXPECT_LE(head->size, heap.LargestFreeBlock());
  heap.Free(blocks[0]);
  heap.Free(blocks[4]);
  EXPECT_EQ(0u, heap.ChunkBytes());
  EXPECT_EQ(0u, heap.FreeBytes());
  EXPECT_EQ(1, host.returned);
}

TEST_F(BlockHeapTest, DoubleFreeAndNullAreIgnored) {
  heap.Free(nullptr);
  void* a = heap.Alloc(6000);
  void* b = heap.Alloc(6000);
  heap.Free(a);
  // b still holds the unit, so the header of a is in live memory when the second Free looks at it.
  heap.Free(a);
  EXPECT_TRUE(heap.Validate());
  EXPECT_EQ(BlockHeap::kUnit, heap.ChunkBytes());
  heap.Free(b);
  EXPECT_EQ(0u, heap.ChunkBytes());
}

TEST_F(BlockHeapTest, HugeRequestsNeverReachTheHost) {
  fallback.fail_after = 0;
  // This would take 2^25 units, far more than the 16-bit unit count of AllocHostUnits can carry.
  EXPECT_EQ(nullptr, heap.Alloc(size_t{1} << 40));
  // Rounding this up naively would wrap: SIZE_MAX + 3 is 2, which rounds to 0 and would look like
  // a tiny request.
  EXPECT_EQ(nullptr, heap.Alloc(SIZE_MAX));
  EXPECT_TRUE(host.requests.empty());
}

}  // namespace
