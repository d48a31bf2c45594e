/*
 * Tests ArenaAllocator, which puts the Allocator interface on top of an ArenaHeap. A block it
 * hands out starts one kAllocWord inside a heap chunk, and the word in front names the allocator,
 * so heap queries here take p - kAllocWord while Free and Realloc take p. The fixture builds the
 * heap in memory of its own and routes failure reports to host, which lets a test tell a reported
 * failure from a silent one.
 */
#include "player/runtime/arena_allocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "tests/runtime/memory_doubles.h"

namespace {

class ArenaAllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The size has to be a multiple of the alignment: 200000 is 3125 * 64.
    block = static_cast<char*>(aligned_alloc(64, kBytes));
    heap = ArenaHeap::Create(block, kBytes);
    ArenaHeap::SetFailureHandler(heap, &GrowthHost::Failed, &host);
  }
  void TearDown() override { free(block); }
  static constexpr size_t kBytes = 200000;
  char* block = nullptr;
  ArenaHeap* heap = nullptr;
  GrowthHost host;
};

TEST_F(ArenaAllocatorTest, BlocksCarryTheAllocatorAsOwner) {
  ArenaAllocator a(heap);
  char* p = static_cast<char*>(a.Alloc(40));
  ASSERT_NE(p, nullptr);
  Allocator* owner;
  memcpy(&owner, p - kAllocWord, sizeof(owner));
  EXPECT_EQ(owner, &a);
  EXPECT_GE(ArenaHeap::ChunkSizeOf(p - kAllocWord), 40 + kAllocWord);
  // An engine object made on it names it in the owner word.
  void* object = AllocatorNew(24, &a, 1);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(BlockOwnerWord(object), reinterpret_cast<intptr_t>(&a));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % (2 * sizeof(void*)), 0u);
  // The count word sits between the block's start and the object, so Free gets the address one
  // word back.
  a.Free(static_cast<char*>(object) - kAllocWord);
  a.Free(p);
  a.Free(nullptr);
  EXPECT_TRUE(heap->Validate());
}

TEST_F(ArenaAllocatorTest, FreeBytesAndLargestAreTheUncarvedTail) {
  ArenaAllocator a(heap);
  EXPECT_EQ(a.FreeBytes(), ArenaHeap::RemainingBytes(heap));
  // The heap carves whole pages, so what is left of them in its top chunk is free yet counted by
  // neither query.
  a.Alloc(10000);
  EXPECT_EQ(a.FreeBytes(), ArenaHeap::RemainingBytes(heap));
  EXPECT_EQ(a.LargestFreeBlock(), ArenaHeap::RemainingBytes(heap));
  EXPECT_LT(a.FreeBytes(), kBytes - kArenaHeapStateBytes);
  ArenaAllocator none(nullptr);
  EXPECT_EQ(none.FreeBytes(), 0u);
  EXPECT_EQ(none.Alloc(1), nullptr);
}

TEST_F(ArenaAllocatorTest, ReallocOfNullAllocatesNothing) {
  ArenaAllocator a(heap);
  a.Alloc(8);
  ArenaStatistics before, after;
  heap->Statistics(&before);
  EXPECT_EQ(a.Realloc(nullptr, 100), nullptr);
  heap->Statistics(&after);
  EXPECT_EQ(after.used_bytes, before.used_bytes);
}

TEST_F(ArenaAllocatorTest, ReallocMovesAndStampsTheOwnerAgain) {
  ArenaAllocator a(heap);
  char* p = static_cast<char*>(a.Alloc(100));
  a.Alloc(8);  // blocks growth in place
  memset(p, 0x3C, 100);
  char* q = static_cast<char*>(a.Realloc(p, 3000));
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q, p);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(q[i], 0x3C);
  Allocator* owner;
  memcpy(&owner, q - kAllocWord, sizeof(owner));
  EXPECT_EQ(owner, &a);
  // A failed reallocation keeps the block.
  EXPECT_EQ(a.Realloc(q, 10000000), nullptr);
  EXPECT_EQ(q[0], 0x3C);
  // The failed Realloc returned null without a report, unlike a failed Alloc.
  EXPECT_EQ(host.failures, 0);
}

TEST_F(ArenaAllocatorTest, FailureReportsThroughThePool) {
  ArenaAllocator a(heap);
  EXPECT_EQ(a.Alloc(10000000), nullptr);
  EXPECT_EQ(host.failures, 1);
  // A size whose header would wrap fails too instead of yielding a tiny block.
  EXPECT_EQ(a.Alloc(SIZE_MAX), nullptr);
  // The smallest request that wraps: adding kAllocWord gives exactly 0.
  EXPECT_EQ(a.Alloc(SIZE_MAX - kAllocWord + 1), nullptr);
  EXPECT_EQ(host.failures, 3);
}

TEST_F(ArenaAllocatorTest, DeletingItFreesNothing) {
  // Placed inside a block that the test owns; a real free of this address
  // would be caught by the sanitizers.
  alignas(ArenaAllocator) char storage[sizeof(ArenaAllocator) + 16];
  Allocator* a = ::new (storage + 0) ArenaAllocator(heap);
  void* p = a->Alloc(10);
  a->Free(p);
  // The storage is on the stack, so this works only because deleting through the base pointer
  // releases no memory.
  delete a;
  SUCCEED();
}

}  // namespace
