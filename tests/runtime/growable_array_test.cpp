/*
 * Pins down how two growable arrays, one of pointer-sized values and one of fixed-size records,
 * behave on an allocator that counts blocks and can refuse a request. Growth takes an array with
 * no capacity to 16, and otherwise to twice the old capacity plus four. The pointer array treats
 * zero as an empty slot and keeps a hint to the lowest one, which Add fills before it lengthens
 * the array. Each test has its own allocator, so its counts start afresh.
 */
#include "player/runtime/growable_array.h"

#include <gtest/gtest.h>

#include "tests/support/test_allocator.h"

namespace {

TEST(PointerArray, GrowsBy16Then36Then76) {
  TestAllocator a;
  PointerArray arr(&a);
  const size_t want_capacity[] = {16, 36, 76};
  size_t step = 0;
  for (uintptr_t v = 1; v <= 37; ++v) {
    ASSERT_TRUE(arr.Append(v * 8));
    // These appends find the array full: 16 * 2 + 4 = 36, then 36 * 2 + 4 = 76.
    if (v == 1 || v == 17 || v == 37) {
      EXPECT_EQ(arr.capacity(), want_capacity[step++]) << v;
    }
  }
  EXPECT_EQ(arr.length(), 37u);
  for (uintptr_t v = 1; v <= 37; ++v) EXPECT_EQ(arr.At(v - 1), v * 8);
  EXPECT_EQ(a.live, 1);  // old blocks were given back
  arr.Clear();
  EXPECT_EQ(a.live, 0);
  EXPECT_EQ(arr.capacity(), 0u);
}

TEST(PointerArray, RemovedSlotIsReused) {
  TestAllocator a;
  PointerArray arr(&a);
  ASSERT_TRUE(arr.Add(0x10));
  ASSERT_TRUE(arr.Add(0x20));
  ASSERT_TRUE(arr.Add(0x30));
  EXPECT_TRUE(arr.Remove(0x20));
  EXPECT_EQ(arr.hint(), 1u);
  // Index 1 is emptied in place and 0x30 keeps its index, so the length still has to cover three
  // slots.
  EXPECT_EQ(arr.length(), 3u);
  ASSERT_TRUE(arr.Add(0x40));
  EXPECT_EQ(arr.IndexOf(0x40), 1);
  EXPECT_EQ(arr.length(), 3u);
  // With no hole left the hint equals the length, and the next Add goes to the end.
  EXPECT_EQ(arr.hint(), 3u);
  ASSERT_TRUE(arr.Add(0x50));
  EXPECT_EQ(arr.IndexOf(0x50), 3);
}

TEST(PointerArray, HintMovesToTheNextHole) {
  TestAllocator a;
  PointerArray arr(&a);
  for (uintptr_t v = 1; v <= 5; ++v) arr.Append(v);
  arr.Remove(2);
  arr.Remove(4);
  EXPECT_EQ(arr.hint(), 1u);
  arr.Add(9);  // fills index 1; next hole is 3
  EXPECT_EQ(arr.hint(), 3u);
  arr.Add(8);
  EXPECT_EQ(arr.IndexOf(8), 3);
  EXPECT_EQ(arr.hint(), 5u);
}

TEST(PointerArray, RemovingTheLastShortensByOne) {
  TestAllocator a;
  PointerArray arr(&a);
  arr.Append(1);
  arr.Append(2);
  arr.Append(3);
  arr.Remove(2);
  arr.Remove(3);
  EXPECT_EQ(arr.length(), 2u);  // slot 1 is empty but stays inside
  EXPECT_EQ(arr.FindFreeSlot(0), 1u);
  // A start beyond the used length comes back as it is.
  EXPECT_EQ(arr.FindFreeSlot(5), 5u);
  EXPECT_FALSE(arr.Remove(3));
}

TEST(PointerArray, EmptyArrayAndNullValues) {
  PointerArray arr;
  EXPECT_EQ(arr.IndexOf(5), -1);
  EXPECT_FALSE(arr.Remove(5));
  EXPECT_EQ(arr.FindFreeSlot(0), 0u);
  TestAllocator a;
  arr.SetAllocator(&a);
  EXPECT_FALSE(arr.Append(uintptr_t{0}));
  EXPECT_FALSE(arr.Add(uintptr_t{0}));
  EXPECT_EQ(arr.length(), 0u);
}

TEST(PointerArray, SetAtAtTheHint) {
  TestAllocator a;
  PointerArray arr(&a);
  for (uintptr_t v = 1; v <= 4; ++v) arr.Append(v);
  arr.Remove(2);
  arr.Remove(3);
  ASSERT_EQ(arr.hint(), 1u);
  arr.SetAt(1, 7);
  // Filling the hinted slot directly moves the hint on too: to the hole at 2, then to the length,
  // 4.
  EXPECT_EQ(arr.hint(), 2u);
  arr.SetAt(2, 8);
  EXPECT_EQ(arr.hint(), 4u);
  arr.SetAt(9, 1);  // beyond the used length: nothing
  EXPECT_EQ(arr.length(), 4u);
}

TEST(PointerArray, FailedGrowthKeepsTheOldStorage) {
  TestAllocator a;
  PointerArray arr(&a);
  for (uintptr_t v = 1; v <= 16; ++v) ASSERT_TRUE(arr.Append(v));
  a.fail_next = true;
  // The 17th value needs a larger block, which is refused; the 16 stored values must survive that.
  EXPECT_FALSE(arr.Append(17));
  EXPECT_TRUE(arr.Add(uintptr_t{17}));  // the next growth works again
  EXPECT_EQ(arr.length(), 17u);
  EXPECT_EQ(arr.capacity(), 36u);
  for (uintptr_t v = 1; v <= 16; ++v) EXPECT_EQ(arr.At(v - 1), v);
  a.fail_next = true;
  PointerArray fresh(&a);
  EXPECT_FALSE(fresh.Append(1));
  EXPECT_EQ(fresh.capacity(), 0u);
}

TEST(RecordArray, RoundsAndGrows) {
  TestAllocator a;
  RecordArray arr(&a, 10, 0);
  EXPECT_EQ(arr.record_size(), 12u);
  EXPECT_EQ(a.allocs, 0);
  // AddCopy is checked over the rounded size of 12 bytes, so the source must be that long and not
  // 10.
  char rec[12] = "abcdefghij";
  void* first = arr.AddCopy(rec);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(arr.capacity(), 16u);
  EXPECT_EQ(memcmp(first, rec, 12), 0);
  for (int i = 1; i < 17; ++i) ASSERT_NE(arr.AddNew(), nullptr);
  EXPECT_EQ(arr.capacity(), 36u);
  EXPECT_EQ(arr.count(), 17u);
  EXPECT_EQ(memcmp(arr.At(0), rec, 12), 0);  // copied across growth
  a.fail_next = true;
  for (int i = 17; i < 36; ++i) ASSERT_NE(arr.AddNew(), nullptr);  // no growth needed
  a.fail_next = true;
  EXPECT_EQ(arr.AddNew(), nullptr);
  EXPECT_EQ(arr.count(), 36u);
  arr.Clear();
  EXPECT_EQ(a.live, 0);
}

TEST(RecordArray, InitialCapacity) {
  TestAllocator a;
  RecordArray arr(&a, 8, 3);
  EXPECT_EQ(arr.capacity(), 3u);
  for (int i = 0; i < 3; ++i) arr.AddNew();
  EXPECT_EQ(a.allocs, 1);
  arr.AddNew();
  // 3 * 2 + 4 = 10: the step to 16 is for an array that starts with no capacity.
  EXPECT_EQ(arr.capacity(), 10u);
  a.fail_next = true;
  RecordArray failed(&a, 8, 3);
  EXPECT_EQ(failed.capacity(), 0u);
}

}  // namespace
