/*
 * Exercises ArenaHeap, a heap that keeps its state at the start of the caller's block and carves
 * chunks from the rest. Freed chunks wait in fast, unsorted or sorted bins; a request that neither
 * they nor the top chunk can serve takes pages from the tail or a region from the host's callback,
 * while a large request gets a host block of its own. Tests create the pool inside a Block and
 * often attach a GrowthHost that records grants, releases and failures. The random runs at the end
 * compare the pool with a model of the live blocks.
 */
#include "player/runtime/arena_heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "player/runtime/pool_poison.h"
#include "tests/runtime/memory_doubles.h"

namespace {

constexpr size_t kW = sizeof(void*);
constexpr size_t kA = 2 * kW;  // chunk alignment: two words

// Divides instead of masking, so the step need not be a power of two; 4128 to a step of 4096 gives
// 8192, and an exact multiple stays as it is.
size_t RoundUp(size_t v, size_t to) { return (v + to - 1) / to * to; }

// An aligned block owned by the test.
struct Block {
  // The allocation is padded and rounded to a multiple of 64, as aligned_alloc needs, while size
  // keeps the n the test asked for. A non-zero offset moves p off the 64-byte boundary. The 0xAB
  // fill means a pool cannot rely on its memory starting out as zero.
  explicit Block(size_t n, size_t offset = 0) : raw(static_cast<char*>(aligned_alloc(64, RoundUp(n + offset + 64, 64)))), p(raw + offset), size(n) {
    memset(raw, 0xAB, RoundUp(n + offset + 64, 64));
  }
  ~Block() { free(raw); }
  // Members are initialised in declaration order, so raw must stay ahead of p, which is computed
  // from it.
  char* raw;
  char* p;
  size_t size;
};

// Chunk bookkeeping lies in red zones in a sanitizer build: read unchecked.
uintptr_t WordAt(const void* p) { return PoolLoad(p); }

// With 8-byte words the sum is 1824 + 16 = 1840 bytes, or 115 alignment steps, so the tail behind
// an aligned state starts aligned without losing a byte.
TEST(ArenaHeap, StateSizeFollowsTheWordSize) {
  // 228 word fields plus a bin map of three 32-bit words.
  EXPECT_EQ(kArenaHeapStateBytes, 228 * kW + RoundUp(3 * 4, kW));
  EXPECT_EQ(kArenaHeapStateBytes % kA, 0u);
}

TEST(ArenaHeap, CreateRefusesABlockNoLargerThanItsState) {
  Block b(kArenaHeapStateBytes + 64);
  EXPECT_EQ(ArenaHeap::Create(nullptr, 100000), nullptr);
  EXPECT_EQ(ArenaHeap::Create(b.p, kArenaHeapStateBytes), nullptr);
  ArenaHeap* pool = ArenaHeap::Create(b.p, kArenaHeapStateBytes + 1);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(static_cast<void*>(pool), static_cast<void*>(b.p));
  EXPECT_EQ(ArenaHeap::RemainingBytes(pool), 1u);
  EXPECT_EQ(pool->FreeBytes(), 1u);
  GrowthHost host;
  ArenaHeap::SetFailureHandler(pool, &GrowthHost::Failed, &host);
  // Even a zero request needs a minimum chunk, which one byte of tail cannot hold. Both calls
  // fail, but the count ends at 1 because the report comes from Alloc and not from AllocCore.
  EXPECT_EQ(pool->AllocCore(0), nullptr);
  EXPECT_EQ(pool->Alloc(0), nullptr);
  EXPECT_EQ(host.failures, 1);
  EXPECT_EQ(ArenaHeap::RemainingBytes(nullptr), 0u);
}

TEST(ArenaHeap, TheSmallestPoolGrowsThroughItsCallback) {
  Block b(kArenaHeapStateBytes + 1);
  ArenaHeap* pool = ArenaHeap::Create(b.p, kArenaHeapStateBytes + 1);
  ASSERT_NE(pool, nullptr);
  GrowthHost host;
  pool->SetLargeBlockHandlers(&GrowthHost::Grow, &GrowthHost::Release, &host);
  void* m = pool->AllocCore(10);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(host.grow_calls, 1);
  // One page and the region's link record, aligned.
  EXPECT_EQ(host.wanted[0], RoundUp(ArenaHeap::ChunkSizeFor(10) + 4 * kW, 4096) + 2 * kW);
  EXPECT_EQ(host.reserved_args[0], 0);
  EXPECT_TRUE(pool->Validate());
  // Must come before FreeLargeBlocks, since m lies inside the region that call hands back to the
  // host.
  pool->Free(m);
  pool->FreeLargeBlocks();
  EXPECT_EQ(host.released, host.granted);
}

TEST(ArenaHeap, AMisalignedBlockLosesOnlyItsFirstBytes) {
  // Starting one byte past a boundary forces Create to move the state up. The end of the block
  // does not move, so the remaining bytes are measured from the aligned break to the original end.
  Block b(kArenaHeapStateBytes + 4096, 1);
  ArenaHeap* pool = ArenaHeap::Create(b.p, b.size);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pool) % alignof(ArenaHeap), 0u);
  char* end = b.p + b.size;
  EXPECT_EQ(ArenaHeap::RemainingBytes(pool), static_cast<size_t>(end - pool->tail_break()));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pool->tail_break()) % kA, 0u);
}

TEST(ArenaHeap, ABlockEndingInsideTheAlignmentGapHasNoTail) {
  // State ends one word short of chunk alignment: the tail would start past
  // the block's end.
  Block b(kArenaHeapStateBytes + 64, kW);
  ArenaHeap* pool = ArenaHeap::Create(b.p, kArenaHeapStateBytes + 1);
  ASSERT_NE(pool, nullptr);
  // With 8-byte words the state runs from offset 8 to 1848 and the next chunk boundary is 1856,
  // but the block ends at 1849. Subtracting those without a check would wrap to a huge size, so
  // the tail has to be reported as 0.
  EXPECT_EQ(ArenaHeap::RemainingBytes(pool), 0u);
  EXPECT_EQ(pool->AllocCore(0), nullptr);
  EXPECT_EQ(pool->FreeBytes(), 0u);
}

TEST(ArenaHeap, FreshPoolFreeBytesAreTheTail) {
  Block b(100000);
  ArenaHeap* pool = ArenaHeap::Create(b.p, b.size);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->FreeBytes(), b.size - kArenaHeapStateBytes);
  EXPECT_EQ(pool->FreeBytes(), ArenaHeap::RemainingBytes(pool));
  ArenaStatistics st;
  pool->Statistics(&st);
  // No page is carved until the first allocation, so nothing counts as obtained although the tail
  // is free.
  EXPECT_EQ(st.bytes_obtained, 0u);
  EXPECT_EQ(st.free_chunks, 1u);  // the empty top
  EXPECT_EQ(st.top_size, 0u);
}

// A chunk is the request and one word, rounded up to two words, and at
// least four words; the sizes on each side of a step.
TEST(ArenaHeap, RequestsRoundToChunkSizes) {
  struct Case {
    size_t request, chunk;
  };
  // With 8-byte words, 24 + 8 = 32 fits the minimum chunk exactly, while 25 + 8 = 33 steps up to
  // 48.
  static const Case k64[] = {
      {0, 32},  {1, 32},  {24, 32}, {25, 48},   {40, 48},    {41, 64},    {56, 64},
      {57, 80}, {64, 80}, {72, 80}, {73, 96},   {1000, 1008}, {1016, 1024}, {1017, 1040},
  };
  // With 4-byte words the step is 8 and the minimum 16: 12 + 4 = 16 fits, 13 + 4 = 17 becomes 24.
  static const Case k32[] = {
      {0, 16},  {1, 16},  {12, 16}, {13, 24},   {20, 24},    {21, 32},    {64, 72},
      {65, 72}, {68, 72}, {69, 80}, {1000, 1008}, {1004, 1008}, {1005, 1016},
  };
  static_assert(sizeof(void*) == 8 || sizeof(void*) == 4, "a table for the word size");
  const Case* cases = sizeof(void*) == 8 ? k64 : k32;
  const size_t count = sizeof(void*) == 8 ? sizeof k64 / sizeof *k64 : sizeof k32 / sizeof *k32;
  Block b(200000);
  ArenaHeap* pool = ArenaHeap::Create(b.p, b.size);
  ASSERT_NE(pool, nullptr);
  for (size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.request);
    EXPECT_EQ(ArenaHeap::ChunkSizeFor(c.request), c.chunk);
    void* m = pool->Alloc(c.request);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ArenaHeap::ChunkSizeOf(m), c.chunk);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m) % kA, 0u);
  }
}

TEST(ArenaHeap, AZeroRequestHasThreeUsableWords) {
  Block b(100000);
  ArenaHeap* pool = ArenaHeap::Create(b.p, b.size);
  char* a = static_cast<char*>(pool->Alloc(0));
  char* next = static_cast<char*>(pool->Alloc(40));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(next, nullptr);
  // Three of these four words belong to a; the fourth is next's size word, directly in front of
  // next. Writing one word more through a would destroy it, which the ChunkSizeOf check below
  // would show.
  EXPECT_EQ(next - a, static_cast<long>(4 * kW));
  // Filled before a is written, so that an overrun from a would show up in these bytes.
  memset(next, 0x5A, 40);
  // The words past a zero request are a red zone in a sanitizer build; the
  // layout is what is checked here, so they are opened first.
  PoolUnpoison(a, 3 * kW);
  memset(a, 0x11, 3 * kW);  // runs into the next chunk's prior-size word
  EXPECT_EQ(ArenaHeap::ChunkSizeOf(next), ArenaHeap::ChunkSizeFor(40));
  for (int i = 0; i < 40; ++i) EXPECT_EQ(static_cast<unsigned char>(next[i]), 0x5A);
  EXPECT_TRUE(pool->Validate());
}

// Below 256 the bin is size / 8, so 248 gives 31. From 256 on, each doubling is cut into four
// equal bins: 1024 starts bin 40 with a step of 256, so 1279 is still in 40 and 1280 opens 41. The
// last bin is 95, and sizes from 256 << 16 up are clamped to it.
TEST(ArenaHeap, BinIndexFormula) {
  struct Case {
    size_t size;
    int bin;
  } cases[] = {
      {16, 2},       {32, 4},        {248, 31},      {256, 32},      {320, 33},
      {511, 35},     {512, 36},      {1024, 40},     {1279, 40},     {1280, 41},
      {256 << 15, 92}, {(256u << 16) - 1, 95}, {256u << 16, 95}, {0xFFFFFFF0u, 95},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(ArenaHeap::BinIndex(c.size), c.bin);
  }
}

class ArenaBins : public ::testing::Test {
 protected:
  void SetUp() override { pool = ArenaHeap::Create(block.p, block.size); }
  Block block{400000};
  ArenaHeap* pool = nullptr;
  // The largest request served from the fast bins.
  const size_t fast_request = ArenaHeap::ChunkSizeFor(ArenaHeap::kFastRequest) - kW;
};

TEST_F(ArenaBins, AFreedFastChunkIsHandedOutAgain) {
  void* a = pool->Alloc(fast_request);
  void* guard = pool->Alloc(8);
  ASSERT_NE(a, nullptr);
  size_t chunk = ArenaHeap::ChunkSizeOf(a);
  EXPECT_EQ(chunk, ArenaHeap::ChunkSizeFor(ArenaHeap::kFastRequest));
  size_t free_before = pool->FreeBytes();
  pool->Free(a);
  // Fast bins are 8 bytes apart and start at chunk size 16, so 16 maps to bin 0 and 32 to bin 2.
  int fast_bin = static_cast<int>(chunk / 8) - 2;
  EXPECT_EQ(pool->FastBinChunkCount(fast_bin), 1u);
  EXPECT_EQ(pool->BinChunkCount(1), 0u);
  // A chunk in a fast bin counts as free at once, before any consolidation.
  EXPECT_EQ(pool->FreeBytes(), free_before + chunk);
  EXPECT_EQ(pool->Alloc(fast_request), a);
  EXPECT_EQ(pool->FastBinChunkCount(fast_bin), 0u);
  pool->Free(guard);
  EXPECT_TRUE(pool->Validate());
}

TEST_F(ArenaBins, TheNextSizeGoesThroughTheUnsortedBin) {
  void* a = pool->Alloc(fast_request + 1);
  // Keeps a from bordering the top; without it the freed chunk would merge into the top and never
  // reach the unsorted bin.
  void* guard = pool->Alloc(8);
  size_t chunk = ArenaHeap::ChunkSizeOf(a);
  EXPECT_EQ(chunk, ArenaHeap::ChunkSizeFor(ArenaHeap::kFastRequest) + kA);
  pool->Free(a);
  for (int i = 0; i < ArenaHeap::kFastBinCount; ++i) EXPECT_EQ(pool->FastBinChunkCount(i), 0u);
  EXPECT_EQ(pool->BinChunkCount(1), 1u);
  // A request it cannot serve sorts it into its small bin.
  void* big = pool->Alloc(600);
  int bin = ArenaHeap::BinIndex(chunk);
  EXPECT_EQ(pool->BinChunkCount(1), 0u);
  EXPECT_EQ(pool->BinChunkCount(bin), 1u);
  EXPECT_TRUE(pool->BinMapBit(bin));
  // An exact small request takes it from there.
  EXPECT_EQ(pool->Alloc(fast_request + 1), a);
  pool->Free(big);
  pool->Free(guard);
  EXPECT_TRUE(pool->Validate());
}

TEST_F(ArenaBins, LargeBinsStaySortedAndServeTheBestFit) {
  // Three chunks of one large bin, kept apart by guards.
  const size_t sizes[] = {1100, 1020, 1180};
  void* chunks[3];
  for (int i = 0; i < 3; ++i) {
    chunks[i] = pool->Alloc(sizes[i]);
    pool->Alloc(8);
  }
  // With 8-byte words the chunks are 1120, 1040 and 1200 bytes, all within 1024 to 1279, which is
  // bin 40.
  int bin = ArenaHeap::BinIndex(ArenaHeap::ChunkSizeOf(chunks[0]));
  for (void* c : chunks) EXPECT_EQ(ArenaHeap::BinIndex(ArenaHeap::ChunkSizeOf(c)), bin);
  for (void* c : chunks) pool->Free(c);
  pool->Alloc(5000);  // sorts the unsorted bin, is served by the top
  EXPECT_EQ(pool->BinChunkCount(bin), 3u);
  EXPECT_TRUE(pool->Validate());  // checks the order, largest first
  // The smallest chunk that fits.
  EXPECT_EQ(pool->Alloc(1050), chunks[0]);
  EXPECT_TRUE(pool->Validate());
}

TEST_F(ArenaBins, ASmallRequestSplitsTheLastRemainder) {
  void* a = pool->Alloc(1000);
  pool->Alloc(8);
  pool->Free(a);
  // Sorted into a large bin, then split by the bin-map search: the rest
  // becomes the last remainder, which the next small requests keep cutting.
  void* first = pool->Alloc(100);
  EXPECT_EQ(first, a);
  void* second = pool->Alloc(100);
  EXPECT_EQ(static_cast<char*>(second), static_cast<char*>(first) + ArenaHeap::ChunkSizeFor(100));
  // With 8-byte words 1008 - 112 - 112 = 784 bytes are left, kept as a single chunk in the
  // unsorted bin.
  EXPECT_EQ(pool->BinChunkCount(1), 1u);
  EXPECT_TRUE(pool->Validate());
}

TEST_F(ArenaBins, ConsolidationMergesFastChunks) {
  void* a = pool->Alloc(16);
  void* b = pool->Alloc(16);
  // Separates b from the top. Without it consolidation would fold both chunks into the top and
  // leave the unsorted bin empty.
  void* guard = pool->Alloc(16);
  pool->Free(a);
  pool->Free(b);
  pool->Consolidate();
  for (int i = 0; i < ArenaHeap::kFastBinCount; ++i) EXPECT_EQ(pool->FastBinChunkCount(i), 0u);
  EXPECT_EQ(pool->BinChunkCount(1), 1u);
  // Two 32-byte chunks become one of 64, and a request of 64 - 8 = 56 fits it exactly. Getting a
  // back proves the merge, since neither chunk alone could hold that much.
  EXPECT_EQ(pool->Alloc(2 * ArenaHeap::ChunkSizeFor(16) - kW), a);
  pool->Free(guard);
  EXPECT_TRUE(pool->Validate());
}

TEST(ArenaHeap, ConsolidateInitialisesAFreshPool) {
  Block b(100000);
  ArenaHeap* pool = ArenaHeap::Create(b.p, b.size);
  // Called before any allocation has set up the bins; the pool must still pass validation and
  // serve a request afterwards.
  pool->Consolidate();
  EXPECT_EQ(pool->top_size(), 0u);  // the unsorted bin's header, size 0
  EXPECT_TRUE(pool->Validate());
  EXPECT_NE(pool->Alloc(10), nullptr);
}

TEST(ArenaHeap, RequestsAtTheLimitFailAtOnce) {
  Block b(100000);
  ArenaHeap* pool = ArenaHeap::Create(b.p, b.size);
  GrowthHost host;
  pool->SetLargeBlockHandlers(&GrowthHost::Grow, &GrowthHost::Release, &host);
  ArenaHeap::SetFailureHandler(pool, &GrowthHost::Failed, &host);
  EXPECT_EQ(pool->AllocCore(ArenaHeap::kMaxRequest), nullptr);
  EXPECT_EQ(pool->AllocCore(SIZE_MAX), nullptr);
  EXPECT_EQ(host.failures, 0);  // AllocCore never reports
  EXPECT_EQ(pool->Alloc(0xFFFFFFE0u), nullptr);
  EXPECT_EQ(host.failures, 1);
  // The limit is checked before growth is tried, so a hopeless size never reaches the host.
  EXPECT_EQ(host.grow_calls, 0);
  void* m = pool->Alloc(10);
  EXPECT_EQ(pool->Realloc(m, ArenaHeap::kMaxRequest), nullptr);
  EXPECT_EQ(host.failures, 1);  // Realloc never reports either
}

TEST(ArenaHeap, AllocArrayOverflowFailsAndReportsOnce) {
  Block b(100000);
  ArenaHeap* pool = ArenaHeap::Create(b.p, b.size);
  GrowthHost host;
  ArenaHeap::SetFailureHandler(pool, &GrowthHost::Failed, &host);
  // The product wraps to 0 in a 32-bit size_t and fits a 64-bit one, where it is still far more
  // than this pool holds. Either way the call must return null rather than a minimum chunk.
  EXPECT_EQ(pool->AllocArray(0x10000, 0x10000), nullptr);  // 2^32
  EXPECT_EQ(host.failures, 1);
  EXPECT_EQ(pool->AllocArray(SIZE_MAX / 2, 4), nullptr);
  EXPECT_EQ(host.failures, 2);
  void* m = pool->AllocArray(3, 50);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(ArenaHeap::ChunkSizeOf(m), ArenaHeap::ChunkSizeFor(150));
  EXPECT_EQ(host.failures, 2);
  // With the handler removed a failing Alloc still returns null, and the count stays where it was.
  ArenaHeap::SetFailureHandler(pool, nullptr, nullptr);
  EXPECT_EQ(pool->Alloc(ArenaHeap::kMaxRequest), nullptr);
  EXPECT_EQ(host.failures, 2);
}

TEST(ArenaHeap, LargeRequestsBecomeLargeBlocks) {
  Block b(100000);
  ArenaHeap* pool = ArenaHeap::Create(b.p, b.size);
  GrowthHost host;
  pool->SetLargeBlockHandlers(&GrowthHost::Grow, &GrowthHost::Release, &host);
  const size_t n = ArenaHeap::kLargeThreshold;  // chunk size just above 256 KB
  char* m = static_cast<char*>(pool->Alloc(n));
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(ArenaHeap::IsLargeBlock(m));
  ASSERT_EQ(host.grow_calls, 1);
  // On top of the chunk the pool asks for one more word and kA - 1 bytes of slack, so that it can
  // align the memory wherever the host's block starts, and then rounds to whole pages.
  size_t want = RoundUp(ArenaHeap::ChunkSizeFor(n) + kW + kA - 1, 4096);
  EXPECT_EQ(host.wanted[0], want);
  EXPECT_EQ(pool->live_large_blocks(), 1u);
  EXPECT_EQ(pool->live_large_bytes(), want);  // the block is aligned: no correction
  EXPECT_EQ(ArenaHeap::RemainingBytes(pool), b.size - kArenaHeapStateBytes);  // tail untouched
  memset(m, 7, n);
  // Shrinking keeps the block.
  EXPECT_EQ(pool->Realloc(m, 1000), m);
  // Growing back to n needs no new block, because the shrink gave up none of the capacity.
  EXPECT_EQ(pool->Realloc(m, n), m);
  pool->Free(m);
  ASSERT_EQ(host.released.size(), 1u);
  EXPECT_EQ(host.released[0], host.granted[0]);
  EXPECT_EQ(pool->live_large_blocks(), 0u);
  EXPECT_EQ(pool->live_large_bytes(), 0u);
  // The peak keeps its value after the live counters have dropped to zero.
  EXPECT_EQ(pool->peak_large_blocks(), 1u);
  EXPECT_EQ(host.bad_releases, 0);
}

TEST(ArenaHeap, GrowingALargeBlockCopiesItsContents) {
  Block b(100000);
  ArenaHeap* pool = ArenaHeap::Create(b.p, b.size);
  GrowthHost host;
  pool->SetLargeBlockHandlers(&GrowthHost::Grow, &GrowthHost::Release, &host);
  size_t n = 300000;
  char* m = static_cast<char*>(pool->Alloc(n));
  for (size_t i = 0; i < n; ++i) m[i] = static_cast<char>(i * 7);
  char* grown = static_cast<char*>(pool->Realloc(m, 2 * n));
  ASSERT_NE(grown, nullptr);
  EXPECT_NE(grown, m);
  // ASSERT stops at the first wrong byte; EXPECT could print up to 300000 failures.
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(grown[i], static_cast<char>(i * 7));
  ASSERT_EQ(host.released.size(), 1u);
  EXPECT_EQ(host.released[0], host.granted[0]);
  pool->Free(grown);
  EXPECT_EQ(host.released.size(), 2u);
}

TEST(ArenaHeap, AShortGrantIsHandedBackNotUsed) {
  // The tail is large enough for the request on its own, so the fallback after the short grant can
  // succeed.
  Block b(600000);
  ArenaHeap* pool = ArenaHeap::Create(b.p, b.size);
  GrowthHost host;
  host.short_by = 100;
  pool->SetLargeBlockHandlers(&GrowthHost::Grow, &GrowthHost::Release, &host);
  void* m = pool->Alloc(300000);
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(ArenaHeap::IsLargeBlock(m));  // served from the tail instead
  EXPECT_EQ(host.released.size(), 1u);
  EXPECT_TRUE(pool->Validate());
}

TEST(ArenaHeap, WithoutACallbackLargeRequestsComeFromTheTail) {
  Block b(600000);
  ArenaHeap* pool = ArenaHeap::Create(b.p, b.size);
  void* m = pool->Alloc(300000);
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(ArenaHeap::IsLargeBlock(m));
  EXPECT_EQ(pool->live_large_blocks(), 0u);
  EXPECT_TRUE(pool->Validate());
}

TEST(ArenaHeap, TheFirstHandlerRegistrationWins) {
  Block b(kArenaHeapStateBytes + 1);
  ArenaHeap* pool = ArenaHeap::Create(b.p, b.size);
  GrowthHost first, second;
  EXPECT_EQ(pool->SetLargeBlockHandlers(&GrowthHost::Grow, &GrowthHost::Release, &first), pool);
  // The call returns the pool just as the first one did, so the return value does not tell a
  // caller that its handlers were ignored.
  EXPECT_EQ(pool->SetLargeBlockHandlers(&GrowthHost::Grow, &GrowthHost::Release, &second), pool);
  // The block has one byte of tail, so this request has to go through a callback and reveals which
  // host is in force.
  void* m = pool->Alloc(100);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(first.grow_calls, 1);
  EXPECT_EQ(second.grow_calls, 0);
  pool->FreeLargeBlocks();
  EXPECT_EQ(first.released.size(), 1u);
}

TEST(ArenaHeap, ANonAdjacentRegionClosesTheOldTopWithFencePosts) {
  Block b(kArenaHeapStateBytes + 8192);
  ArenaHeap* pool = ArenaHeap::Create(b.p, b.size);
  GrowthHost host;
  host.extra = 5000;  // more than asked: all of it becomes top
  pool->SetLargeBlockHandlers(&GrowthHost::Grow, &GrowthHost::Release, &host);
  char* a = static_cast<char*>(pool->Alloc(100));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ArenaHeap::RemainingBytes(pool), 8192u - 4096u);  // one page carved
  size_t nb_a = ArenaHeap::ChunkSizeFor(100);
  // A chunk starts two words before its memory, so this is the address just behind a's chunk,
  // where the top begins.
  char* old_top = a - 2 * kW + nb_a;
  size_t old_top_size = 4096 - nb_a;
  EXPECT_EQ(pool->top_size(), old_top_size);

  const size_t n = 6000;
  char* b6 = static_cast<char*>(pool->Alloc(n));
  ASSERT_NE(b6, nullptr);
  ASSERT_EQ(host.grow_calls, 1);
  // The old top earns no credit here. With 8-byte words 6016 + 32 = 6048 rounds to 8192, more than
  // the 4096 bytes left in the tail, so the pool has to turn to the host.
  size_t wanted = RoundUp(ArenaHeap::ChunkSizeFor(n) + 4 * kW, 4096);
  EXPECT_EQ(host.wanted[0], wanted + 2 * kW);  // room for the region link
  // The old top shrinks by three words (to the alignment) and ends in two
  // fence posts of one word each; the first lost its previous-in-use bit
  // when the shrunk top was freed in front of it.
  size_t closed = (old_top_size - 3 * kW) & ~(kA - 1);
  EXPECT_EQ(WordAt(old_top + closed + kW), kW);
  EXPECT_EQ(WordAt(old_top + closed + 2 * kW), kW | 1);
  EXPECT_EQ(WordAt(old_top + closed), closed);  // the freed rest's foot
  // Its rest was freed into the bins.
  EXPECT_EQ(pool->BinChunkCount(1), 1u);
  // The whole grant, past the aligned link record, is the new top.
  char* block = static_cast<char*>(host.granted[0]);
  char* usable = reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(block), kA)) + 2 * kW;
  // If the host's block is aligned, 8192 + 16 + 5000 = 13208 bytes less the 16-byte link leave
  // 13192, cut to 13184. Serving b6 takes 6016 of them, so the top keeps 7168.
  size_t region = (static_cast<size_t>(block + wanted + 2 * kW + host.extra - usable)) & ~(kA - 1);
  EXPECT_EQ(b6, usable + 2 * kW);
  EXPECT_EQ(pool->top_size(), region - ArenaHeap::ChunkSizeFor(n));
  // The break now lies at the end of the host's region and no longer in the pool's own block.
  EXPECT_EQ(pool->ExtendTop(0), usable + region);
  EXPECT_EQ(pool->bytes_obtained(), 4096 + region);
  EXPECT_TRUE(pool->Validate());
  // The closed area never merges across the fences.
  pool->Free(a);
  EXPECT_TRUE(pool->Validate());
  // The 3984 - 3952 = 32 bytes lost to the fences and to rounding belong to no free chunk, so they
  // are absent from the sum.
  EXPECT_EQ(pool->FreeBytes(), closed + nb_a + pool->top_size() + ArenaHeap::RemainingBytes(pool));
}

TEST(ArenaHeap, FreeLargeBlocksReturnsRegionsNewestFirst) {
  Block b(kArenaHeapStateBytes + 1);
  ArenaHeap* pool = ArenaHeap::Create(b.p, b.size);
  GrowthHost host;
  pool->SetLargeBlockHandlers(&GrowthHost::Grow, &GrowthHost::Release, &host);
  // One byte of tail sends each of these to the host. With 8-byte words 3008 + 32 fits one page
  // and 9008 + 32 needs three, so two separate regions are granted.
  ASSERT_NE(pool->Alloc(3000), nullptr);
  ASSERT_NE(pool->Alloc(9000), nullptr);  // does not fit the first region
  ASSERT_EQ(host.granted.size(), 2u);
  void* large = pool->Alloc(300000);
  ASSERT_NE(large, nullptr);
  ASSERT_EQ(host.granted.size(), 3u);
  pool->FreeLargeBlocks();
  ASSERT_EQ(host.released.size(), 2u);
  EXPECT_EQ(host.released[0], host.granted[1]);
  EXPECT_EQ(host.released[1], host.granted[0]);
  pool->Free(large);  // large blocks go back only when freed
  EXPECT_EQ(host.released.back(), host.granted[2]);
  EXPECT_EQ(host.bad_releases, 0);
}

TEST(ArenaHeap, GrowthRefusedFailsCleanly) {
  // One page of tail is enough for the 100 bytes; the 5000 that follow depend on the host, which
  // refuses.
  Block b(kArenaHeapStateBytes + 4096);
  ArenaHeap* pool = ArenaHeap::Create(b.p, b.size);
  GrowthHost host;
  host.refuse = true;
  pool->SetLargeBlockHandlers(&GrowthHost::Grow, &GrowthHost::Release, &host);
  ArenaHeap::SetFailureHandler(pool, &GrowthHost::Failed, &host);
  EXPECT_NE(pool->Alloc(100), nullptr);
  EXPECT_EQ(pool->Alloc(5000), nullptr);
  EXPECT_EQ(host.failures, 1);
  EXPECT_TRUE(pool->Validate());
}

TEST(ArenaHeap, ExtendTopCarvesTheTail) {
  Block b(kArenaHeapStateBytes + 10000);
  ArenaHeap* pool = ArenaHeap::Create(b.p, b.size);
  char* start = pool->ExtendTop(0);
  EXPECT_EQ(start, pool->tail_break());
  // A negative step is refused, so the break can never move back over carved memory.
  EXPECT_EQ(pool->ExtendTop(-1), nullptr);
  // Returns the break as it was before the move, so the caller gets the start of the carved piece.
  // The break itself advances by the aligned size, 112 with 8-byte words.
  EXPECT_EQ(pool->ExtendTop(100), start);
  EXPECT_EQ(pool->ExtendTop(0), start + RoundUp(100, kA));
  EXPECT_EQ(pool->ExtendTop(20000), nullptr);
  // The oversized request just above changed nothing: only the earlier 112 bytes are gone, leaving
  // 9888.
  EXPECT_EQ(ArenaHeap::RemainingBytes(pool), 10000 - RoundUp(100, kA));
}

class ArenaRealloc : public ::testing::Test {
 protected:
  void SetUp() override { pool = ArenaHeap::Create(block.p, block.size); }
  // Adjacent bytes differ by 31, and as 31 is odd the pattern repeats only after 256 bytes. A copy
  // shifted by less than that is therefore noticed.
  static void Fill(void* p, size_t n, int seed) {
    for (size_t i = 0; i < n; ++i) static_cast<unsigned char*>(p)[i] = static_cast<unsigned char>(seed + i * 31);
  }
  static bool Holds(const void* p, size_t n, int seed) {
    for (size_t i = 0; i < n; ++i) {
      if (static_cast<const unsigned char*>(p)[i] != static_cast<unsigned char>(seed + i * 31)) return false;
    }
    return true;
  }
  Block block{200000};
  ArenaHeap* pool = nullptr;
};

TEST_F(ArenaRealloc, NullMemoryAllocates) {
  void* m = pool->Realloc(nullptr, 50);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(ArenaHeap::ChunkSizeOf(m), ArenaHeap::ChunkSizeFor(50));
}

TEST_F(ArenaRealloc, ShrinkingStaysInPlaceAndFreesTheSurplus) {
  char* m = static_cast<char*>(pool->Alloc(1000));
  // Keeps the surplus from the shrink away from the top, so that it can be counted in the unsorted
  // bin.
  void* guard = pool->Alloc(8);
  Fill(m, 1000, 3);
  EXPECT_EQ(pool->Realloc(m, 200), m);
  EXPECT_EQ(ArenaHeap::ChunkSizeOf(m), ArenaHeap::ChunkSizeFor(200));
  EXPECT_TRUE(Holds(m, 200, 3));
  EXPECT_EQ(pool->BinChunkCount(1), 1u);
  // A surplus below the minimum chunk stays with the chunk.
  EXPECT_EQ(pool->Realloc(m, 200 - kW), m);
  EXPECT_EQ(ArenaHeap::ChunkSizeOf(m), ArenaHeap::ChunkSizeFor(200));
  pool->Free(guard);
  EXPECT_TRUE(pool->Validate());
}

TEST_F(ArenaRealloc, GrowsIntoTheTop) {
  char* m = static_cast<char*>(pool->Alloc(100));
  Fill(m, 100, 5);
  size_t top = pool->top_size();
  // No guard follows m here, so its chunk borders the top and can grow. With 8-byte words it goes
  // from 112 to 3008 bytes, taking 2896 of the top's 3984.
  EXPECT_EQ(pool->Realloc(m, 3000), m);
  EXPECT_TRUE(Holds(m, 100, 5));
  EXPECT_EQ(pool->top_size(), top - (ArenaHeap::ChunkSizeFor(3000) - ArenaHeap::ChunkSizeFor(100)));
  EXPECT_TRUE(pool->Validate());
}

TEST_F(ArenaRealloc, AbsorbsAFreeNextChunk) {
  char* m = static_cast<char*>(pool->Alloc(500));
  void* next = pool->Alloc(500);
  void* guard = pool->Alloc(8);
  Fill(m, 500, 9);
  pool->Free(next);
  // With 8-byte words the two 512-byte chunks join to 1024; the request needs 816, and the other
  // 208 are split off again.
  EXPECT_EQ(pool->Realloc(m, 800), m);
  EXPECT_TRUE(Holds(m, 500, 9));
  EXPECT_EQ(ArenaHeap::ChunkSizeOf(m), ArenaHeap::ChunkSizeFor(800));
  pool->Free(guard);
  EXPECT_TRUE(pool->Validate());
}

TEST_F(ArenaRealloc, MovesAndCopiesWhenBlocked) {
  char* m = static_cast<char*>(pool->Alloc(300));
  // Blocks growth into the top, so the contents have to be copied to a new chunk.
  void* guard = pool->Alloc(8);
  Fill(m, 300, 11);
  char* moved = static_cast<char*>(pool->Realloc(m, 5000));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, m);
  EXPECT_TRUE(Holds(moved, 300, 11));
  EXPECT_EQ(pool->BinChunkCount(1), 1u);  // the old chunk
  pool->Free(guard);
  EXPECT_TRUE(pool->Validate());
}

TEST_F(ArenaRealloc, FailureKeepsTheOldBlock) {
  // A separate pool of two pages without a growth callback, so that 50000 bytes cannot be had from
  // anywhere.
  Block small(kArenaHeapStateBytes + 8192);
  ArenaHeap* p = ArenaHeap::Create(small.p, small.size);
  char* m = static_cast<char*>(p->Alloc(100));
  p->Alloc(8);
  Fill(m, 100, 13);
  EXPECT_EQ(p->Realloc(m, 50000), nullptr);
  EXPECT_TRUE(Holds(m, 100, 13));
  EXPECT_EQ(ArenaHeap::ChunkSizeOf(m), ArenaHeap::ChunkSizeFor(100));
  EXPECT_TRUE(p->Validate());
}

TEST(ArenaHeap, StatisticsFollowTheMallinfoOrder) {
  Block b(200000);
  ArenaHeap* pool = ArenaHeap::Create(b.p, b.size);
  void* fast = pool->Alloc(10);
  void* big = pool->Alloc(1000);
  pool->Alloc(8);
  pool->Free(fast);
  pool->Free(big);
  ArenaStatistics st;
  pool->Statistics(&st);
  EXPECT_EQ(st.bytes_obtained, 4096u);
  EXPECT_EQ(st.fast_chunks, 1u);
  EXPECT_EQ(st.fast_bytes, ArenaHeap::ChunkSizeFor(10));
  // Fast chunks have their own counter and are not part of this one, though their bytes are
  // included in free_bytes.
  EXPECT_EQ(st.free_chunks, 2u);  // the freed chunk and the top
  EXPECT_EQ(st.top_size, pool->top_size());
  // With 8-byte words the page splits into 32 + 1008 + 32 and a top of 3024. Free bytes are 3024 +
  // 32 + 1008 = 4064, which leaves 32 in use for the last request.
  EXPECT_EQ(st.free_bytes, st.top_size + st.fast_bytes + ArenaHeap::ChunkSizeFor(1000));
  EXPECT_EQ(st.used_bytes, st.bytes_obtained - st.free_bytes);
  EXPECT_EQ(st.peak_bytes, 0u);
  EXPECT_EQ(pool->FreeBytes(), st.free_bytes + ArenaHeap::RemainingBytes(pool));
}

// Thousands of mixed calls against a model of what each block must hold.
struct Live {
  char* p;
  size_t n;
  // The contents are regenerated from this seed when checked, so the model stores no copy of the
  // block.
  uint32_t seed;
};

// Writes the top byte of a linear congruential generator, because the low bits of such a generator
// repeat after short periods.
void FillSeed(const Live& l) {
  uint32_t x = l.seed;
  for (size_t i = 0; i < l.n; ++i) {
    x = x * 1103515245u + 12345u;
    l.p[i] = static_cast<char>(x >> 24);
  }
}

// Takes the length apart from l.n, since after a shrinking Realloc only the first n bytes still
// hold the old pattern. The sequence always starts from the seed, so a prefix can be checked
// alone.
bool CheckSeed(const Live& l, size_t n) {
  uint32_t x = l.seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    if (l.p[i] != static_cast<char>(x >> 24)) return false;
  }
  return true;
}

// Favours small sizes: 60 in 100 draws give 0 to 99 bytes, 30 give 100 to 1599, 9 give 1600 to
// 13599 and one gives 40000 to 79999.
size_t RandomSize(std::mt19937& rng) {
  unsigned r = rng() % 100;
  if (r < 60) return rng() % 100;
  if (r < 90) return 100 + rng() % 1500;
  if (r < 99) return 1600 + rng() % 12000;
  return 40000 + rng() % 40000;
}

// Of 100 steps about 45 allocate, 30 free and 25 reallocate; an empty model forces an allocation.
// The standard fixes the output of mt19937, so a seed replays the same draws and the op number in
// a message locates the failing step. Pass exact_accounting only for a pool that stays in one
// region.
void RunRandomOps(ArenaHeap* pool, uint32_t seed, int ops, bool exact_accounting) {
  std::mt19937 rng(seed);
  std::vector<Live> live;
  uint32_t next_seed = 1;
  int served = 0, checks = 0;
  for (int op = 0; op < ops; ++op) {
    unsigned what = rng() % 100;
    if (what < 45 || live.empty()) {
      size_t n = RandomSize(rng);
      char* p = static_cast<char*>(pool->AllocCore(n));
      // Running out of memory is a legal outcome in a bounded pool. The step then also skips the
      // checks at the end of the loop.
      if (!p) continue;
      ASSERT_GE(ArenaHeap::ChunkSizeOf(p), n);
      Live l{p, n, next_seed++};
      FillSeed(l);
      live.push_back(l);
      ++served;
    } else if (what < 75) {
      size_t i = rng() % live.size();
      ASSERT_TRUE(CheckSeed(live[i], live[i].n)) << "op " << op;
      pool->Free(live[i].p);
      // Fills the gap with the last entry instead of shifting the rest; the order of the model has
      // no meaning.
      live[i] = live.back();
      live.pop_back();
    } else {
      size_t i = rng() % live.size();
      size_t n = RandomSize(rng);
      char* p = static_cast<char*>(pool->Realloc(live[i].p, n));
      if (!p) {
        ASSERT_TRUE(CheckSeed(live[i], live[i].n)) << "op " << op;
        continue;
      }
      Live moved{p, live[i].n, live[i].seed};
      // Checked against the old seed, and over the shorter of the two lengths, before the block is
      // refilled with a new pattern.
      ASSERT_TRUE(CheckSeed(moved, n < live[i].n ? n : live[i].n)) << "op " << op;
      live[i] = Live{p, n, next_seed++};
      FillSeed(live[i]);
      ++served;
    }
    if (op % 8 == 0) {
      size_t in_use = 0;
      for (const Live& l : live) {
        // Large blocks come straight from the host and are not part of bytes_obtained, so counting
        // them would break the sum.
        if (!ArenaHeap::IsLargeBlock(l.p)) in_use += ArenaHeap::ChunkSizeOf(l.p);
      }
      // FreeBytes includes the uncarved tail, which was never obtained. Taking it out leaves the
      // free and used chunks, which together should cover the obtained memory.
      size_t chained = pool->FreeBytes() - ArenaHeap::RemainingBytes(pool) + in_use;
      if (exact_accounting) {
        ASSERT_EQ(chained, pool->bytes_obtained()) << "op " << op;
      } else {
        // Fence posts between regions belong to no free or live chunk, so with several regions the
        // sum may fall short but must not exceed.
        ASSERT_LE(chained, pool->bytes_obtained()) << "op " << op;
      }
      ++checks;
    }
    if (op % 64 == 0) {
      ASSERT_TRUE(pool->Validate()) << "op " << op;
    }
  }
  for (const Live& l : live) {
    ASSERT_TRUE(CheckSeed(l, l.n));
    pool->Free(l.p);
  }
  ASSERT_TRUE(pool->Validate());
  // Freed fast chunks stay unmerged until now, so validation runs both before and after they are
  // joined.
  pool->Consolidate();
  ASSERT_TRUE(pool->Validate());
  // Everything back: the free bytes are all that was ever obtained.
  if (exact_accounting) {
    EXPECT_EQ(pool->FreeBytes(), pool->bytes_obtained() + ArenaHeap::RemainingBytes(pool));
  }
  // The run must have exercised the pool, not just failed.
  EXPECT_GT(served, ops / 3);
  // At most one step in eight gets here, 2500 of 20000, and failed steps are skipped. Requiring
  // more than 2000 ensures that failures did not swallow the checks.
  EXPECT_GT(checks, ops / 10);
}

TEST(ArenaHeapRandom, MixedCallsKeepContentsAndFreeBytes) {
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    Block b(kArenaHeapStateBytes + 400000);
    ArenaHeap* pool = ArenaHeap::Create(b.p, b.size);
    // Without a callback the pool has just its own block, so no fence posts arise and the
    // accounting must match to the byte.
    RunRandomOps(pool, seed, 20000, true);
  }
}

TEST(ArenaHeapRandom, MixedCallsAcrossGrowthRegionsAndLargeBlocks) {
  for (uint32_t seed = 11; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    Block b(kArenaHeapStateBytes + 20000);
    ArenaHeap* pool = ArenaHeap::Create(b.p, b.size);
    GrowthHost host;
    // Grants come out larger than requested, so the pool also has to put surplus it never asked
    // for to use.
    host.extra = 3000;
    pool->SetLargeBlockHandlers(&GrowthHost::Grow, &GrowthHost::Release, &host);
    RunRandomOps(pool, seed, 10000, false);
    EXPECT_EQ(pool->live_large_blocks(), 0u);
    EXPECT_EQ(pool->live_large_bytes(), 0u);
    // Regions go back only through this call, so it must run before the host's live list is
    // checked, and while the host still exists.
    pool->FreeLargeBlocks();
    EXPECT_TRUE(host.live.empty());
    EXPECT_EQ(host.bad_releases, 0);
  }
}

}  // namespace
