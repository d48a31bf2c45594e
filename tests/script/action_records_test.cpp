/*
 * Checks the readers that decode action records from raw bytes, and the tables that say how each
 * action code is handled. The readers take a buffer, a position and an end, and must return false
 * instead of using bytes at or past that end. The table tests walk the codes and require the
 * dispatch table, the payload rule and the minimum versions to agree, so a change to one has to be
 * matched in the others.
 */
#include "player/script/action_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "player/script/action_codes.h"
#include "player/script/action_run.h"

namespace {

TEST(ActionRecords, PushEntries) {
  // 1.5 as a double: high word 0x3FF80000 stored first, then the low word.
  std::vector<uint8_t> data = {
      kPushDouble, 0x00, 0x00, 0xF8, 0x3F, 0, 0, 0, 0,  // 1.5
      kPushString, 'h', 'i', 0,                          //
      kPushInteger, 0xFE, 0xFF, 0xFF, 0xFF,              // -2
      kPushConstant16, 0x34, 0x12,                       //
      kPushBoolean, 7,                                   //
      kPushFloat, 0x00, 0x00, 0xC0, 0x3F,                // 1.5f
      kPushNull, 42,                                     // type 42: its byte alone
  };
  const int32_t end = static_cast<int32_t>(data.size());
  // The reader moves this position past each entry, so the calls below depend on the order of the
  // bytes above.
  int32_t p = 0;
  PushEntry e;
  ASSERT_TRUE(ReadPushEntry(data.data(), &p, end, &e));
  EXPECT_EQ(e.type, kPushDouble);
  EXPECT_EQ(e.high, 0x3FF80000u);
  EXPECT_EQ(e.low, 0u);
  // One type byte and eight bytes of value.
  EXPECT_EQ(p, 9);
  ASSERT_TRUE(ReadPushEntry(data.data(), &p, end, &e));
  EXPECT_STREQ(e.text, "hi");
  ASSERT_TRUE(ReadPushEntry(data.data(), &p, end, &e));
  // The four bytes are little-endian: 0xFFFFFFFE, which is -2 as a signed integer.
  EXPECT_EQ(e.integer, -2);
  ASSERT_TRUE(ReadPushEntry(data.data(), &p, end, &e));
  EXPECT_EQ(e.integer, 0x1234);
  ASSERT_TRUE(ReadPushEntry(data.data(), &p, end, &e));
  // The boolean's byte comes back as stored, not reduced to 1.
  EXPECT_EQ(e.integer, 7);
  ASSERT_TRUE(ReadPushEntry(data.data(), &p, end, &e));
  // A float's 32 bits are returned in low; 0x3FC00000 is 1.5f.
  EXPECT_EQ(e.low, 0x3FC00000u);
  ASSERT_TRUE(ReadPushEntry(data.data(), &p, end, &e));
  EXPECT_EQ(e.type, kPushNull);
  ASSERT_TRUE(ReadPushEntry(data.data(), &p, end, &e));
  // An unknown type uses up only its type byte, so reading can go on and here ends exactly at the
  // end.
  EXPECT_EQ(e.type, 42);
  EXPECT_EQ(p, end);
  EXPECT_FALSE(ReadPushEntry(data.data(), &p, end, &e)) << "nothing left";
}

TEST(ActionRecords, PushEntriesThatRunPastTheRecord) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"double one byte short", {kPushDouble, 0, 0, 0, 0, 0, 0, 0}},
      {"integer cut", {kPushInteger, 1, 2}},
      {"string without its NUL", {kPushString, 'a', 'b'}},
      {"register without index", {kPushRegister}},
      {"16-bit constant cut", {kPushConstant16, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record ends where the bytes end; a guard byte follows that must
    // not be read as part of it.
    std::vector<uint8_t> data = c.bytes;
    // This zero would complete every case but the cut integer, for example as the string's NUL, so
    // a reader that ignored the end would wrongly succeed.
    data.push_back(0);
    int32_t p = 0;
    PushEntry e;
    // The end passed is the size without the guard byte.
    EXPECT_FALSE(ReadPushEntry(data.data(), &p, static_cast<int32_t>(c.bytes.size()), &e));
  }
}

TEST(ActionRecords, TryPayloads) {
  // The layout is a flags byte, three little-endian 16-bit sizes for try, catch and finally, then
  // the catch name or a register number.
  std::vector<uint8_t> named = {TryPayload::kHasCatch | TryPayload::kHasFinally, 10, 0, 20, 0,
                                30, 0, 'e', 0};
  TryPayload t;
  ASSERT_TRUE(ReadTryPayload(named.data(), 0, static_cast<int32_t>(named.size()), &t));
  EXPECT_EQ(t.try_size, 10);
  EXPECT_EQ(t.catch_size, 20);
  EXPECT_EQ(t.finally_size, 30);
  EXPECT_STREQ(t.catch_name, "e");
  std::vector<uint8_t> reg = {TryPayload::kHasCatch | TryPayload::kCatchInRegister, 1, 0, 2, 0,
                              0, 0, 3};
  ASSERT_TRUE(ReadTryPayload(reg.data(), 0, static_cast<int32_t>(reg.size()), &t));
  EXPECT_EQ(t.catch_register, 3);
  // The same t held "e" from the first read, so the reader has to clear the name when the catch
  // uses a register.
  EXPECT_EQ(t.catch_name, nullptr);
  EXPECT_FALSE(ReadTryPayload(reg.data(), 0, 7, &t)) << "register byte missing";
  // An end of 8 takes in the 'e' at index 7 but not the NUL at index 8.
  EXPECT_FALSE(ReadTryPayload(named.data(), 0, 8, &t)) << "name without NUL";
  // The finally size takes up indexes 5 and 6, so an end of 6 cuts off its high byte.
  EXPECT_FALSE(ReadTryPayload(named.data(), 0, 6, &t)) << "sizes cut";
}

TEST(ActionCodes, DispatchTableHandlesAllButTheIgnoredCodes) {
  // 0x04 to 0x9F inclusive is 159 - 4 + 1 = 156 codes.
  EXPECT_EQ(kActionTableSize, 156);
  // The codes inside 0x04..0x9F that do nothing.
  std::set<int> ignored = {0x16, 0x19, 0x1A, 0x1B, 0x1E, 0x1F, 0x2E, 0x2F, 0x38, 0x39,
                           0x82, 0x84, 0x85, 0x86, 0x90, 0x91, 0x92, 0x93, 0x95, 0x97,
                           0x98, 0x9C};
  for (int code = 0x56; code <= 0x5F; ++code) ignored.insert(code);
  for (int code = 0x6A; code <= 0x80; ++code) ignored.insert(code);
  int handled = 0;
  for (int code = kFirstDispatchedAction; code <= kLastDispatchedAction; ++code) {
    SCOPED_TRACE(code);
    // Entries are indexed by the code itself, not by its distance from the first dispatched one. A
    // code that does nothing holds ActionIgnored.
    bool has = kActionDispatch.entries[code].handler != &ActionIgnored;
    EXPECT_EQ(has, ActionIsHandled(static_cast<uint8_t>(code)));
    EXPECT_EQ(has, ignored.count(code) == 0);
    handled += has;
  }
  // The ignored codes are the 22 listed, 10 from 0x56 to 0x5F and 23 from 0x6A to 0x80, so 156 -
  // 55 = 101 remain. Adding or dropping a handler means changing the set and this number together.
  EXPECT_EQ(handled, 101);
  EXPECT_TRUE(ActionHasPayload(kActionPush));
  EXPECT_FALSE(ActionHasPayload(kActionExtends));
}

TEST(ActionCodes, PropertyColumnsFollowTheRecordFormat) {
  // Every code, listed or not: a length follows exactly the codes of 0x80
  // and more, and the loop's table agrees with the property table.
  for (int code = 0; code < kOpcodeCount; ++code) {
    SCOPED_TRACE(code);
    const uint8_t op = static_cast<uint8_t>(code);
    EXPECT_EQ(ActionHasPayload(op), code >= 0x80);
    EXPECT_EQ(kActionDispatch.entries[code].payload != 0, ActionHasPayload(op));
    // A code without an action still needs a handler entry; null is not used to mark it.
    EXPECT_NE(kActionDispatch.entries[code].handler, nullptr);
    // Version 0 stands for a code that is not handled, so a newly handled code needs its version
    // set as well.
    EXPECT_EQ(ActionMinVersion(op) != 0, ActionIsHandled(op));
  }
  struct Case {
    ActionCode code;
    int version;
  };
  // Samples for each version from 3 to 7, because the loop above only tells zero from nonzero.
  const Case cases[] = {
      {kActionNextFrame, 3}, {kActionGetURL, 3},        {kActionSetTarget, 3},
      {kActionPush, 4},      {kActionCall, 4},          {kActionTrace, 4},
      {kActionAdd2, 5},      {kActionConstantPool, 5},  {kActionWith, 5},
      {kActionInstanceOf, 6}, {kActionStrictEquals, 6}, {kActionTry, 7},
      {kActionThrow, 7},     {kActionDefineFunction2, 7}, {kActionExtends, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_EQ(ActionMinVersion(c.code), c.version);
  }
  // 0x16 is an ignored code inside the dispatched range, and 0xA0 is the first one past its end.
  EXPECT_EQ(ActionMinVersion(0x16), 0);
  EXPECT_EQ(ActionMinVersion(0xA0), 0);
}

}  // namespace
