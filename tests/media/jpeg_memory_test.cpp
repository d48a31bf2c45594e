// The decoder's memory: the request cap, pools, slop halving, chunked arrays,
// whole-image arrays, and that every block goes back to the allocator.
#include <gtest/gtest.h>

#include "player/media/jpeg_internal.h"
#include "tests/media/jpeg_samples.h"

namespace {

using namespace jpegtest;

// Exercises the decoder's memory manager, first through direct calls on h.d.memory and then
// through whole decodes, and judges it by the counters of the harness's CountingAllocator.
// h.d.memory is null until Create() succeeds, so the direct tests assert that first. Counts of
// successes and calls show how requests are packed into blocks, while live_blocks and live_bytes
// show what was handed back. refuse_above and refuse_after make the allocator fail on demand.
TEST(JpegMemory, RequestCapAndPoolNumbers) {
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  JpegMemoryManager* m = h.d.memory;
  void* p = nullptr;
  // One byte above the largest request that is served (499,988, below); the refusal must leave p
  // null.
  EXPECT_EQ(m->AllocSmall(kJpegPoolImage, 499989, &p), -kJpegErrOutOfMemory);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(m->AllocLarge(kJpegPoolImage, 499989, &p), -kJpegErrOutOfMemory);
  EXPECT_EQ(m->AllocSmall(2, 16, &p), -kJpegErrBadPool);
  EXPECT_EQ(h.err.pub.msg_params.i[0], 2);
  EXPECT_EQ(m->AllocLarge(-1, 16, &p), -kJpegErrBadPool);
  EXPECT_EQ(m->FreePool(3), -kJpegErrBadPool);
  JpegVirtualArray* v = nullptr;
  // Whole-image arrays may not live in the permanent pool, so a pool number valid for small
  // objects is still refused here.
  EXPECT_EQ(m->RequestVirtualBlockArray(kJpegPoolPermanent, true, 4, 4, 1, &v), -kJpegErrBadPool);
  // The largest request is served, within what one block may hold.
  EXPECT_EQ(m->AllocSmall(kJpegPoolImage, 499988, &p), 0);
  EXPECT_NE(p, nullptr);
  EXPECT_LE(h.alloc.largest, 500000 + 8 * sizeof(void*));
}

TEST(JpegMemory, SmallObjectsShareBlocksWithSlop) {
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  JpegMemoryManager* m = h.d.memory;
  // Creating the decoder allocates too, so the count starts here.
  long before = h.alloc.successes;
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(m->AllocSmall(kJpegPoolImage, 100, &a), 0);
  ASSERT_EQ(m->AllocSmall(kJpegPoolImage, 100, &b), 0);
  EXPECT_EQ(h.alloc.successes, before + 1);  // one block with 16,000 bytes of slop
  EXPECT_GE(h.alloc.largest, 16000u);
  // Sizes are rounded up to a multiple of 8: 100 becomes 104, which keeps the next object aligned.
  EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 104);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % sizeof(void*), 0u);
}

TEST(JpegMemory, AllocatorRefusingLargeBlocksGetsHalvedSlop) {
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  // Set after Create(), so only the request below meets the limit; a block of exactly 10,000 bytes
  // would still be served.
  h.alloc.refuse_above = 10000;
  long calls = h.alloc.calls;
  void* p = nullptr;
  ASSERT_EQ(h.d.memory->AllocSmall(kJpegPoolImage, 64, &p), 0);
  EXPECT_EQ(h.alloc.calls, calls + 2);  // 16,000 refused, 8,000 served
  EXPECT_GE(h.alloc.largest, 8000u);
  EXPECT_LE(h.alloc.largest, 10000u);
  // Nothing at all left: the slop is halved down to 50 and then it fails.
  h.alloc.refuse_above = 1;
  // 9,000 bytes don't fit in what is left of the 8,000-byte slop block, so the manager has to ask
  // the allocator again.
  EXPECT_EQ(h.d.memory->AllocSmall(kJpegPoolImage, 9000, &p), -kJpegErrOutOfMemory);
}

TEST(JpegMemory, ArraysAreCutIntoChunks) {
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  JpegMemoryManager* m = h.d.memory;
  JpegSampleArray rows = nullptr;
  // A row must fit in one chunk, so a row above the request cap is reported as a width error, not
  // as lack of memory.
  EXPECT_EQ(m->AllocSampleArray(kJpegPoolImage, 600000, 2, &rows), -kJpegErrWidthOverflow);
  long before = h.alloc.successes;
  // 200,000-byte rows: two rows per chunk.
  ASSERT_EQ(m->AllocSampleArray(kJpegPoolImage, 200000, 5, &rows), 0);
  // Five rows at two per chunk make 2 + 2 + 1, hence three chunks.
  EXPECT_EQ(h.alloc.successes - before, 1 + 3);  // the pointer block and three chunks
  EXPECT_EQ(rows[1] - rows[0], 200000);
  rows[4][199999] = 1;
  JpegBlock** blocks = nullptr;
  ASSERT_EQ(m->AllocBlockArray(kJpegPoolImage, 10, 3, &blocks), 0);
  blocks[2][9][63] = 5;
  // 4,000 blocks of 64 coefficients are 256,000 values, or 512,000 bytes at two bytes each, which
  // is above the cap.
  EXPECT_EQ(m->AllocBlockArray(kJpegPoolImage, 4000, 1, &blocks), -kJpegErrWidthOverflow);
}

TEST(JpegMemory, WholeImageArrayAccessRules) {
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  JpegMemoryManager* m = h.d.memory;
  JpegVirtualArray* zeroed = nullptr;
  JpegVirtualArray* plain = nullptr;
  ASSERT_EQ(m->RequestVirtualBlockArray(kJpegPoolImage, true, 3, 6, 2, &zeroed), 0);
  ASSERT_EQ(m->RequestVirtualSampleArray(kJpegPoolImage, false, 16, 6, 2, &plain), 0);
  JpegBlock** b = nullptr;
  // Requesting an array only records it; access is refused until RealizeVirtualArrays() has run.
  EXPECT_EQ(m->AccessVirtualBlockArray(zeroed, 0, 2, true, &b), -kJpegErrBadVirtualAccess);
  ASSERT_EQ(m->RealizeVirtualArrays(), 0);
  ASSERT_EQ(m->AccessVirtualBlockArray(zeroed, 0, 2, true, &b), 0);
  EXPECT_EQ(b[1][2][63], 0);
  // Rows 5 and 6 are asked for, but the array has six rows, 0 to 5.
  EXPECT_EQ(m->AccessVirtualBlockArray(zeroed, 5, 2, false, &b), -kJpegErrBadVirtualAccess);
  // Only rows 0 and 1 have been written, so a write at row 4 would leave a gap at rows 2 and 3.
  EXPECT_EQ(m->AccessVirtualBlockArray(zeroed, 4, 2, true, &b), -kJpegErrBadVirtualAccess);
  // Reading ahead of the writer is fine when the array is zeroed first.
  ASSERT_EQ(m->AccessVirtualBlockArray(zeroed, 4, 2, false, &b), 0);
  EXPECT_EQ(b[1][0][0], 0);
  JpegSampleArray s = nullptr;
  // Without zeroing, rows that were never written have no defined content, so reading them is an
  // error.
  EXPECT_EQ(m->AccessVirtualSampleArray(plain, 0, 1, false, &s), -kJpegErrBadVirtualAccess);
  ASSERT_EQ(m->AccessVirtualSampleArray(plain, 0, 2, true, &s), 0);
  s[1][15] = 9;
  // The returned pointers count from the requested start row, so s[0] is now the row that was s[1]
  // above.
  ASSERT_EQ(m->AccessVirtualSampleArray(plain, 1, 1, false, &s), 0);
  EXPECT_EQ(s[0][15], 9);
}

TEST(JpegMemory, AbortKeepsTablesAndFreesTheImage) {
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  const long after_create = h.alloc.live_blocks;
  long after_first = -1;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    h.SetData(SampleBytes(Sample::kProgressive420));
    Decoded got = DecodeWith(&h);
    ASSERT_EQ(got.status, 1);
    // Tables stay in the permanent pool; nothing of the image remains.
    EXPECT_NE(h.d.quant_tables[0], nullptr);
    EXPECT_NE(h.d.ac_huff_tables[0], nullptr);
    EXPECT_EQ(h.d.components, nullptr);
    EXPECT_GE(h.alloc.live_blocks, after_create);
    // The first decode adds tables to the permanent pool; later rounds must reuse them, so the
    // count may not grow after round 0.
    if (after_first < 0) after_first = h.alloc.live_blocks;
    EXPECT_EQ(h.alloc.live_blocks, after_first);
  }
  JpegDestroyDecompress(&h.d);
  EXPECT_EQ(h.alloc.live_blocks, 0);
  EXPECT_EQ(h.alloc.live_bytes, 0u);
}

TEST(JpegMemory, DestroyingMidDecodeFreesEverything) {
  for (Sample s : {Sample::kBaseline420, Sample::kProgressive420}) {
    SCOPED_TRACE(static_cast<int>(s));
    Harness h;
    ASSERT_EQ(h.Create(), 0);
    h.SetData(SampleBytes(s));
    ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
    ASSERT_EQ(JpegStartDecompress(&h.d), 1);
    std::vector<uint8_t> row(h.d.output_width * 3);
    JpegSampleRow rows[1] = {row.data()};
    uint32_t got = 0;
    // Both pictures are taller than 40 rows (93 and 139), so the decoder is destroyed with output
    // still pending.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(JpegReadScanlines(&got, &h.d, rows, 1), 0);
    EXPECT_GT(h.alloc.live_blocks, 3);
    JpegDestroyDecompress(&h.d);
    EXPECT_EQ(h.alloc.live_blocks, 0);
    EXPECT_EQ(h.d.memory, nullptr);
  }
}

TEST(JpegMemory, EveryAllocationFailureIsAResult) {
  // Refuse the n-th request for every n a decode makes: each run either
  // decodes or fails with -51, and destroying the record frees everything.
  for (Sample s : {Sample::kBaseline420, Sample::kProgressive420, Sample::kGrey}) {
    SCOPED_TRACE(static_cast<int>(s));
    long needed;
    {
      Harness probe;
      ASSERT_EQ(probe.Create(), 0);
      probe.SetData(SampleBytes(s));
      ASSERT_EQ(DecodeWith(&probe).status, 1);
      // Successful requests of one full run, Create() included; this bounds the loop below.
      needed = probe.alloc.successes;
    }
    for (long n = 0; n <= needed; ++n) {
      SCOPED_TRACE(n);
      Harness h;
      // Set before Create() so that its requests count as well. Once n requests have succeeded the
      // count stands still, so retries with smaller slop are refused too.
      h.alloc.refuse_after = n;
      int r = h.Create();
      if (r == 0) {
        h.SetData(SampleBytes(s));
        r = DecodeWith(&h).status;
      }
      if (n < needed) {
        EXPECT_EQ(r, -kJpegErrOutOfMemory);
        EXPECT_EQ(h.err.pub.msg_code, kJpegErrOutOfMemory);
      } else {
        EXPECT_EQ(r, 1);
      }
      // Also runs after a failed Create(), so destroying must cope with a half-built record.
      JpegDestroyDecompress(&h.d);
      EXPECT_EQ(h.alloc.live_blocks, 0);
    }
  }
}

}  // namespace
