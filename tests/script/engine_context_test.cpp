/*
 * Checks what an EngineContext offers as soon as a test player has built it: the registry of
 * native function tables, the choice of allocator for decoding, the default records and the record
 * pools. Each test makes its own player and reads the context through it, so entries added by one
 * test do not reach another.
 */
#include "player/script/engine_context.h"

#include <gtest/gtest.h>

#include "player/core/native_table_dispatchers.h"
#include "tests/script/object_test_player.h"

namespace {

TEST(EngineContextTest, RegistryHoldsFortyTablesInOrder) {
  ObjectTestPlayer player;
  EngineContext* context = player.context();
  const int32_t order[] = {101, 106, 107, 251, 252, 105, 1,   900,  102,  104,  800,  103, 200, 110,
                           253, 300, 301, 400, 3,   2,   700, 11,   500,  113,  250,  2106, 2200, 12,
                           666, 901, 100, 4,   5,   600, 112, 402, 2400, 1100, 1105, 1106};
  // The count is asserted before the loop, so a short registry stops the test and no entry past
  // its end is read.
  ASSERT_EQ(40, context->native_count());
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(order[i], context->native_entry(i).table);
    EXPECT_NE(nullptr, context->native_entry(i).dispatcher);
    EXPECT_EQ(context->native_entry(i).dispatcher, context->FindNative(order[i]));
  }
  EXPECT_EQ(&DeviceNativeProc, context->FindNative(5));
  // The lambda searches for table 5 and returns its position, 32, or -1 if it is absent.
  EXPECT_EQ(32, [&] {
    for (int i = 0; i < 40; ++i) {
      if (context->native_entry(i).table == 5) return i;
    }
    return -1;
  }());
  EXPECT_EQ(nullptr, context->FindNative(667));
  EXPECT_EQ(nullptr, context->FindNative(9999));
  // The first registration of a table wins.
  EXPECT_TRUE(context->RegisterNative(101, &ArrayProc));
  EXPECT_EQ(&ObjectProc, context->FindNative(101));
  // A repeated table number still takes an entry, so this loop ends only when the registry is full
  // and RegisterNative returns false.
  while (context->RegisterNative(7777, &ArrayProc)) {
  }
  EXPECT_EQ(EngineContext::kNativeCapacity, context->native_count());
}

TEST(EngineContextTest, DecodeAllocatorFollowsTheCreationFlag) {
  ObjectTestPlayer plain(false);
  EXPECT_EQ(&plain.context()->heap_allocator(), plain.context()->DecodeAllocator());
  EXPECT_FALSE(plain.context()->LargeBlocksEnabled());
  ObjectTestPlayer decoding(true);
  EXPECT_EQ(&decoding.context()->block_heap(), decoding.context()->DecodeAllocator());
  EXPECT_TRUE(decoding.context()->LargeBlocksEnabled());
}

TEST(EngineContextTest, DefaultExtraAndRecordPools) {
  ObjectTestPlayer player;
  EngineContext* context = player.context();
  const AsObjectExtra* extra = context->default_extra();
  ASSERT_NE(nullptr, extra);
  EXPECT_EQ(-1, extra->serial_index);
  EXPECT_EQ(AsValue::kUndefined, extra->super_target.word);
  EXPECT_EQ(nullptr, extra->native_function);
  EXPECT_STREQ("", context->empty_text());
  const HtmlEntity* e = context->html_entities();
  ASSERT_NE(nullptr, e);
  EXPECT_EQ('&', e[0].character);
  EXPECT_STREQ("amp", e[0].name);
  EXPECT_EQ(0xA0, e[5].character);
  // A null name ends the entity table after six entries.
  EXPECT_EQ(nullptr, e[6].name);
  AsProperty* p = context->AllocProperty();
  ASSERT_NE(nullptr, p);
  context->FreeProperty(p);
  void* record = context->AllocObjectRecord(sizeof(AsObject));
  ASSERT_NE(nullptr, record);
  // The size is passed again on release and has to match the one allocated.
  context->FreeObjectRecord(record, sizeof(AsObject));
  // A size that no record pool serves gives null.
  EXPECT_EQ(nullptr, context->AllocObjectRecord(100000));
}

}  // namespace
