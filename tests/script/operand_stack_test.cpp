/*
 * Drives an operand stack directly, without an interpreter, to check its growth, its ownership of
 * values and its numeric type tests. Two counting allocators keep number cells apart from the slot
 * array, so a test can tell which kind of block is live. After each test the fixture destroys the
 * stack and expects both counts at zero, so a value left unreleased fails the test that made it.
 */
#include "player/script/operand_stack.h"

#include <gtest/gtest.h>

#include "tests/support/test_allocator.h"

namespace {

class OperandStackTest : public ::testing::Test {
 protected:
  // The stack gets the flag's address, so a test changes its behaviour later by writing to abort.
  void SetUp() override { stack.Init(&cells, &arrays, &abort); }
  void TearDown() override {
    // Must come before the counts are read: values still on the stack own cells, and the slot
    // array is live too.
    stack.Destroy();
    EXPECT_EQ(cells.live, 0);
    EXPECT_EQ(arrays.live, 0);
  }
  // An odd n gives a fraction that an integer value cannot hold: Half(5) is 2.5.
  FixedNumber Half(int64_t n) {
    FixedNumber x(n);
    x.Div(FixedNumber(2));
    return x;
  }

  TestAllocator cells, arrays;
  int abort = 0;
  OperandStack stack;
};

TEST_F(OperandStackTest, GrowsFrom32ByDoublingAndKeepsOrder) {
  EXPECT_EQ(stack.capacity(), 0);
  for (int i = 0; i < 32; ++i) stack.PushInt(i);
  EXPECT_EQ(stack.capacity(), 32);
  // The 33rd push finds all 32 slots taken; the number lands at index 32, leaving 33 to 63
  // undefined.
  stack.PushNumber(Half(-3));
  EXPECT_EQ(stack.capacity(), 64);
  EXPECT_EQ(stack.count(), 33);
  EXPECT_EQ(arrays.live, 1) << "the old array is freed";
  for (int i = 0; i < 32; ++i) EXPECT_EQ(stack.At(i)->GetInt(), i);
  for (int i = 33; i < 64; ++i) EXPECT_EQ(stack.At(i)->word, AsValue::kUndefined);
  EXPECT_EQ(stack.TopNumericKind(), 1);
}

TEST_F(OperandStackTest, PopAndPeekOfAnEmptyStackGiveUndefined) {
  AsValue v;
  v.word = AsValue::kTrue;
  EXPECT_FALSE(stack.Pop(&v));
  EXPECT_EQ(v.word, AsValue::kUndefined);
  // Now v owns a cell that the test never releases: Peek has to free it when it writes undefined,
  // or the teardown count fails.
  v.SetNumber(&cells, Half(7));
  EXPECT_FALSE(stack.Peek(&v));
  EXPECT_EQ(v.word, AsValue::kUndefined);
  EXPECT_FALSE(stack.Drop());
  EXPECT_EQ(stack.TopNumericKind(), -1);
  EXPECT_EQ(stack.TopNumericPairKind(), -1);
}

TEST_F(OperandStackTest, PushMovesPeekCopiesPopMoves) {
  AsValue v = AsValue::Undefined();
  v.SetNumber(&cells, Half(5));
  stack.Push(&v);
  EXPECT_EQ(v.word, AsValue::kUndefined);
  AsValue peeked = AsValue::Undefined();
  EXPECT_TRUE(stack.Peek(&peeked));
  EXPECT_NE(peeked.word, stack.Top()->word) << "a number copy has its own cell";
  EXPECT_EQ(cells.live, 2);
  AsValue popped = AsValue::Undefined();
  EXPECT_TRUE(stack.Pop(&popped));
  EXPECT_EQ(stack.count(), 0);
  EXPECT_EQ(stack.At(0)->word, AsValue::kUndefined) << "freed slots hold undefined";
  FixedNumber n;
  FixedNumberFromValue(&n, popped);
  // Half(5) is 2.5, and the conversion drops the fraction.
  EXPECT_EQ(n.ToInt(), 2);
  peeked.Release(&cells);
  popped.Release(&cells);
}

TEST_F(OperandStackTest, NumericKinds) {
  struct Case {
    const char* name;
    bool second_number, top_number;
    int pair;
  } cases[] = {
      {"two integers", false, false, 0},
      {"integer on top of a number", true, false, 1},
      {"number on top of an integer", false, true, 2},
      {"two numbers", true, true, 3},
  };
  // The pair kind adds 1 for a number in second place and 2 for one on top, so two numbers give 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.second_number) stack.PushNumber(Half(3)); else stack.PushInt(4);
    if (c.top_number) stack.PushNumber(Half(-1)); else stack.PushInt(5);
    EXPECT_EQ(stack.TopNumericPairKind(), c.pair);
    EXPECT_EQ(stack.TopNumericKind(), c.top_number ? 1 : 0);
    stack.DropTo(0);
  }
  stack.PushInt(1);
  stack.PushBoolean(true);
  EXPECT_EQ(stack.TopNumericPairKind(), -1);
  EXPECT_EQ(stack.TopNumericKind(), -1);
  stack.PushUndefined();
  stack.PushInt(1);
  // The top integer alone is numeric, but the undefined below it spoils the pair.
  EXPECT_EQ(stack.TopNumericPairKind(), -1);
  EXPECT_EQ(stack.TopNumericKind(), 0);
}

TEST_F(OperandStackTest, AbortAndFailedGrowthPushNothing) {
  abort = 1;
  stack.PushInt(1);
  AsValue v = AsValue::Undefined();
  v.SetNumber(&cells, Half(9));
  stack.Push(&v);
  EXPECT_EQ(stack.count(), 0);
  EXPECT_EQ(v.word, AsValue::kUndefined) << "a value that cannot be pushed is released";
  abort = 0;
  // Fails a single allocation: the stack stays empty with capacity 0, and the next push allocates
  // afresh and succeeds.
  arrays.fail_next = true;
  stack.PushInt(1);
  EXPECT_EQ(stack.count(), 0);
  EXPECT_EQ(stack.capacity(), 0);
  stack.PushInt(1);
  EXPECT_EQ(stack.count(), 1);
}

TEST_F(OperandStackTest, ScopedValueReleases) {
  {
    ScopedValue held(&cells);
    held.value.SetNumber(&cells, Half(11));
    EXPECT_EQ(cells.live, 1);
  }
  EXPECT_EQ(cells.live, 0);
}

}  // namespace
