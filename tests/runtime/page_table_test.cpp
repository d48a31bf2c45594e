/*
 * Exercises a hash table that maps pages to address ranges and grows by doubling its buckets.
 * TrackingAllocator stands under each working table: its live blocks show what the table holds,
 * and its refuse hook makes chosen allocations fail. The tests rely on the bucket array being one
 * block and each entry another.
 */
#include "player/runtime/page_table.h"

#include <gtest/gtest.h>

#include "tests/runtime/memory_doubles.h"

namespace {

constexpr uintptr_t kPage = PageTable::kPageSize;

TEST(PageTable, ContainsIsHalfOpen) {
  TrackingAllocator alloc;
  PageTable t(&alloc, 256);
  uintptr_t base = 40 * kPage;
  ASSERT_TRUE(t.Set(base + 100, base + 900));
  struct Case {
    uintptr_t address;
    bool inside;
  } cases[] = {{base + 99, false}, {base + 100, true}, {base + 899, true}, {base + 900, false},
               {base + 100 + 256 * kPage, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address - base);
    EXPECT_EQ(t.Contains(c.address), c.inside);
  }
}

TEST(PageTable, SetReplacesAndRemoveFrees) {
  TrackingAllocator alloc;
  PageTable t(&alloc, 256);
  EXPECT_EQ(t.bucket_count(), 256u);
  EXPECT_EQ(alloc.live.size(), 1u);  // the bucket array
  ASSERT_TRUE(t.Set(5 * kPage, 5 * kPage + 10));
  // The second Set for the same start replaces the end, so the count stays 1 and no second entry
  // block appears.
  ASSERT_TRUE(t.Set(5 * kPage, 5 * kPage + 20));
  EXPECT_EQ(t.count(), 1u);
  EXPECT_TRUE(t.Contains(5 * kPage + 15));
  uintptr_t end = 0;
  EXPECT_TRUE(t.Find(5 * kPage, &end));
  EXPECT_EQ(end, 5 * kPage + 20);
  EXPECT_EQ(alloc.live.size(), 2u);
  EXPECT_TRUE(t.Remove(5 * kPage));
  EXPECT_FALSE(t.Remove(5 * kPage));
  EXPECT_FALSE(t.Contains(5 * kPage + 15));
  EXPECT_EQ(alloc.live.size(), 1u);
  EXPECT_EQ(alloc.bad_frees, 0);
}

TEST(PageTable, GrowsWhenFullAndKeepsEveryRange) {
  TrackingAllocator alloc;
  PageTable t(&alloc, 4);
  for (uintptr_t i = 1; i <= 40; ++i) ASSERT_TRUE(t.Set(i * kPage + 8, i * kPage + 64));
  EXPECT_EQ(t.bucket_count(), 64u);  // doubled at 4, 8, 16 and 32 entries
  for (uintptr_t i = 1; i <= 40; ++i) EXPECT_TRUE(t.Contains(i * kPage + 30));
  // Clear gives back the 40 entries but keeps the bucket array, which is the one block still live.
  t.Clear();
  EXPECT_EQ(t.count(), 0u);
  EXPECT_EQ(alloc.live.size(), 1u);
}

TEST(PageTable, AllocationFailuresAreReported) {
  TrackingAllocator alloc;
  alloc.refuse = [](size_t) { return true; };
  // A constructor can't return failure, so a refused bucket array shows as a bucket count of 0,
  // and later calls must cope with that.
  PageTable none(&alloc, 256);
  EXPECT_EQ(none.bucket_count(), 0u);
  EXPECT_FALSE(none.Set(kPage, kPage + 1));
  EXPECT_FALSE(none.Contains(kPage));
  PageTable null_allocator(nullptr, 16);
  EXPECT_FALSE(null_allocator.Set(kPage, kPage + 1));

  TrackingAllocator entries_refused;
  PageTable t(&entries_refused, 16);
  // Set only after construction, so the bucket array exists and it is the entry that gets refused.
  entries_refused.refuse = [](size_t) { return true; };
  EXPECT_FALSE(t.Set(kPage, kPage + 1));
  EXPECT_EQ(t.count(), 0u);
  // A refused growth keeps the entry and the old array.
  TrackingAllocator growth_refused;
  PageTable g(&growth_refused, 2);
  ASSERT_TRUE(g.Set(kPage, kPage + 1));
  // The limit lets an entry through but refuses the larger array that growth asks for. Growth only
  // shortens chains, so Set still succeeds with two entries in two buckets.
  growth_refused.refuse = [](size_t n) { return n > 3 * sizeof(void*) + kAllocWord; };
  EXPECT_TRUE(g.Set(2 * kPage, 2 * kPage + 1));
  EXPECT_EQ(g.bucket_count(), 2u);
  EXPECT_TRUE(g.Contains(2 * kPage));
}

}  // namespace
