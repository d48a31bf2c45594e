/*
 * Pushes one boxed and one inline value, then checks that they come back newest first as copies
 * and that every cell and record is given back.
 */
#include "player/script/pending_exceptions.h"

#include <gtest/gtest.h>

#include "tests/support/test_allocator.h"

namespace {

TEST(PendingExceptions, NewestFirstWithCopies) {
  TestAllocator records, cells;
  PendingExceptions stack;
  stack.Init(&records, &cells);
  AsValue one = AsValue::Undefined();
  one.SetInt(&cells, -1);  // boxed: the copy needs a cell of its own
  ASSERT_TRUE(stack.Push(&one));
  AsValue two{2u << 3};
  ASSERT_TRUE(stack.Push(&two));
  EXPECT_EQ(stack.count(), 2);
  // One cell belongs to `one` and one to its copy on the stack; 2 sits in the word itself.
  EXPECT_EQ(cells.live, 2) << "the pushed value is a copy";
  AsValue out = AsValue::Undefined();
  ASSERT_TRUE(stack.Pop(&out));
  EXPECT_EQ(out.GetInt(), 2);
  ASSERT_TRUE(stack.Pop(&out));
  EXPECT_EQ(out.GetInt(), -1);
  EXPECT_FALSE(stack.Pop(&out));
  EXPECT_EQ(out.word, AsValue::kUndefined);
  // The refused push must leave nothing behind, or the live counts below would not reach zero.
  records.fail_next = true;
  EXPECT_FALSE(stack.Push(&one));
  ASSERT_TRUE(stack.Push(&one));
  stack.Clear();
  EXPECT_EQ(stack.count(), 0);
  one.Release(&cells);
  EXPECT_EQ(cells.live, 0);
  EXPECT_EQ(records.live, 0);
}

}  // namespace
