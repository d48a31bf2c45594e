/*
 * Runs the in-place arithmetic, bit and comparison operations on a real operand stack and checks
 * the number they leave as well as the tag it is stored under. Tables of cases push two operands,
 * run one operation and read the top slot back as text, so a wrong value and a wrong
 * representation show up separately. An operation that returns false must leave its operands in
 * place, because another path still has to work on them. The last test needs no stack: it gives
 * FuseCondition raw bytes and checks where execution goes after a comparison.
 */
#include "player/script/arithmetic_ops.h"

#include <gtest/gtest.h>

#include <string>

#include "player/runtime/number_text.h"
#include "tests/support/test_allocator.h"

namespace {

class ArithmeticOpsTest : public ::testing::Test {
 protected:
  void SetUp() override { stack.Init(&cells, &arrays, nullptr); }
  void TearDown() override {
    // Destroy must come before the count: IncrementAndDecrement, for one, ends with a boxed 2.5
    // still on the stack, which would look like a leak.
    stack.Destroy();
    EXPECT_EQ(cells.live, 0);
  }
  // Divides in fixed-number arithmetic, so no operand passes through a double: Ratio(-15, 2) is
  // -7.5.
  static FixedNumber Ratio(int64_t a, int64_t b = 1) {
    FixedNumber n(a);
    n.Div(FixedNumber(b));
    return n;
  }
  void Push(const FixedNumber& n) { stack.PushNumber(n); }
  // Reads the top without popping it. Inline and boxed values give the same text, which is why the
  // tag needs its own check.
  std::string TopText() {
    FixedNumber n;
    FixedNumberFromValue(&n, *stack.Top());
    char text[kNumberTextSize];
    NumberToText(n, text);
    return text;
  }

  TestAllocator cells, arrays;
  OperandStack stack;
};

TEST_F(ArithmeticOpsTest, ArithmeticOnTheTopSlots) {
  FixedNumber nan;
  nan.SetNaN();
  struct Case {
    const char* name;
    FixedNumber a, b;
    ArithOp op;
    const char* want;
    // How the result must be stored. 0x0FFFFFFF is 268435455, the largest inline value here, so
    // adding 1 gives a boxed number. The small but negative -2 is boxed too.
    AsValue::Tag tag;
  } cases[] = {
      {"small product stays integer", Ratio(20000), Ratio(2), ArithOp::kMultiply, "40000",
       AsValue::kTagInt},
      {"large factor goes through numbers, stored inline", Ratio(40000), Ratio(2),
       ArithOp::kMultiply, "80000", AsValue::kTagInt},
      {"large product", Ratio(100000), Ratio(100000), ArithOp::kMultiply, "10000000000",
       AsValue::kTagNumber},
      {"5 - 7 is boxed", Ratio(5), Ratio(7), ArithOp::kSubtract, "-2", AsValue::kTagNumber},
      {"sum beyond the inline range", Ratio(0x0FFFFFFF), Ratio(1), ArithOp::kAdd, "268435456",
       AsValue::kTagNumber},
      {"7 % 0", Ratio(7), Ratio(0), ArithOp::kModulo, "NaN", AsValue::kTagNumber},
      {"7 % 3", Ratio(7), Ratio(3), ArithOp::kModulo, "1", AsValue::kTagInt},
      {"-7.5 % 2", Ratio(-15, 2), Ratio(2), ArithOp::kModulo, "-1.5", AsValue::kTagNumber},
      {"7 / 2 is not truncated", Ratio(7), Ratio(2), ArithOp::kDivide, "3.5", AsValue::kTagNumber},
      {"8 / 2", Ratio(8), Ratio(2), ArithOp::kDivide, "4", AsValue::kTagInt},
      {"number + integer", Ratio(3, 2), Ratio(2), ArithOp::kAdd, "3.5", AsValue::kTagNumber},
      {"integer + number", Ratio(2), Ratio(-5, 2), ArithOp::kAdd, "-0.5", AsValue::kTagNumber},
      {"number + number back into range", Ratio(-1), Ratio(3), ArithOp::kAdd, "2",
       AsValue::kTagInt},
      {"NaN propagates", nan, Ratio(3), ArithOp::kMultiply, "NaN", AsValue::kTagNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A value below the operands. A count of 2 afterwards means the pair became one result and
    // this slot was not consumed.
    stack.PushInt(99);
    Push(c.a);
    Push(c.b);
    ASSERT_TRUE(ArithInPlace(&stack, c.op));
    EXPECT_EQ(stack.count(), 2);
    EXPECT_EQ(TopText(), c.want);
    EXPECT_EQ(stack.Top()->tag(), c.tag);
    stack.DropTo(0);
  }
}

TEST_F(ArithmeticOpsTest, SlowCasesAreLeftAlone) {
  stack.PushInt(7);
  stack.PushInt(0);
  // Unlike 7 % 0, which gives NaN in place, 7 / 0 is refused.
  EXPECT_FALSE(ArithInPlace(&stack, ArithOp::kDivide)) << "a zero divisor takes the slow path";
  EXPECT_EQ(stack.count(), 2);
  // The top pair is now 0 and true. One operand that is not a number is enough to refuse the
  // two-operand calls, and the step sees only the boolean.
  stack.PushBoolean(true);
  EXPECT_FALSE(ArithInPlace(&stack, ArithOp::kAdd));
  EXPECT_FALSE(BitOpInPlace(&stack, BitOp::kAnd));
  EXPECT_FALSE(StepInPlace(&stack, 1));
  bool r;
  EXPECT_FALSE(CompareNumericTop(&stack, true, &r));
  EXPECT_EQ(stack.count(), 3);
  stack.DropTo(0);
  stack.PushInt(1);
  EXPECT_FALSE(ArithInPlace(&stack, ArithOp::kAdd)) << "one value is not a pair";
}

TEST_F(ArithmeticOpsTest, IncrementAndDecrement) {
  stack.PushInt(0x0FFFFFFF);
  ASSERT_TRUE(StepInPlace(&stack, 1));
  EXPECT_EQ(TopText(), "268435456");
  EXPECT_EQ(stack.Top()->tag(), AsValue::kTagNumber);
  ASSERT_TRUE(StepInPlace(&stack, -1));
  EXPECT_EQ(stack.Top()->tag(), AsValue::kTagInt) << "back in range, stored inline";
  stack.DropTo(0);
  stack.PushInt(0);
  ASSERT_TRUE(StepInPlace(&stack, -1));
  EXPECT_EQ(TopText(), "-1");
  // The -1 stays underneath, so the count at the end is 2.
  Push(Ratio(3, 2));
  ASSERT_TRUE(StepInPlace(&stack, 1));
  EXPECT_EQ(TopText(), "2.5");
  EXPECT_EQ(stack.count(), 2);
}

// Operands are cut to 32 bits first: 3.5 becomes 3, and 3 & 6 is 2; 0x100000003 becomes 3, and 3 ^
// 1 is 2. For -8 >>> 1, 0xFFFFFFF8 shifts to 0x7FFFFFFC, which is 2147483644.
TEST_F(ArithmeticOpsTest, BitOperations) {
  FixedNumber inf;
  inf.SetInfinity(0);
  struct Case {
    const char* name;
    FixedNumber a, b;
    BitOp op;
    const char* want;
  } cases[] = {
      {"-1 >>> 0", Ratio(-1), Ratio(0), BitOp::kShiftRightUnsigned, "4294967295"},
      {"-8 >> 1", Ratio(-8), Ratio(1), BitOp::kShiftRight, "-4"},
      {"-8 >>> 1", Ratio(-8), Ratio(1), BitOp::kShiftRightUnsigned, "2147483644"},
      {"1 << 31", Ratio(1), Ratio(31), BitOp::kShiftLeft, "-2147483648"},
      {"shift count uses 5 bits", Ratio(1), Ratio(33), BitOp::kShiftLeft, "2"},
      {"fractions are dropped", Ratio(7, 2), Ratio(6), BitOp::kAnd, "2"},
      {"infinity is 0", inf, Ratio(5), BitOp::kOr, "5"},
      {"low 32 bits", Ratio(int64_t{0x100000003}), Ratio(1), BitOp::kXor, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Push(c.a);
    Push(c.b);
    ASSERT_TRUE(BitOpInPlace(&stack, c.op));
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(TopText(), c.want);
    stack.DropTo(0);
  }
}

TEST_F(ArithmeticOpsTest, NumericComparisons) {
  FixedNumber nan;
  nan.SetNaN();
  struct Case {
    const char* name;
    FixedNumber a, b;
    // True asks for a < b, false for a == b. Equality accepts two NaNs of one pattern, unlike IEEE
    // comparison.
    bool less;
    bool want;
  } cases[] = {
      {"3 < 4", Ratio(3), Ratio(4), true, true},
      {"-1 < 0", Ratio(-1), Ratio(0), true, true},
      {"4 < 3.5", Ratio(4), Ratio(7, 2), true, false},
      {"3 == 3", Ratio(3), Ratio(3), false, true},
      {"NaN == NaN of one pattern", nan, nan, false, true},
      {"0.5 == 1", Ratio(1, 2), Ratio(1), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Push(c.a);
    Push(c.b);
    // Starts as the wrong answer, so a call that succeeds without writing r fails the check.
    bool r = !c.want;
    ASSERT_TRUE(CompareNumericTop(&stack, c.less, &r));
    EXPECT_EQ(r, c.want);
    EXPECT_EQ(stack.count(), 0);
  }
}

TEST(FuseCondition, FoldsNotAndIf) {
  // After the comparison: the bytes that follow, and what they do with r.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool r;
    // An If takes 5 bytes, and its last two are a signed little-endian offset from its end. After
    // Not and If, position is 6; 0xFFFB is -5, so a taken jump goes to 1.
    int32_t position, next;
    bool push, value;
  } cases[] = {
      {"If taken", {0x9D, 2, 0, 10, 0}, true, 5, 15, false, true},
      {"If not taken", {0x9D, 2, 0, 10, 0}, false, 5, 5, false, false},
      {"Not then If jumps when false", {0x12, 0x9D, 2, 0, 0xFB, 0xFF}, false, 6, 1, false, true},
      {"Not Not then If jumps when true", {0x12, 0x12, 0x9D, 2, 0, 4, 0}, true, 7, 11, false, true},
      {"Not alone inverts and pushes", {0x12, 0x17}, true, 1, 1, true, false},
      {"Not Not alone pushes r", {0x12, 0x12, 0x17}, true, 2, 2, true, true},
      {"anything else pushes", {0x17}, true, 0, 0, true, true},
      {"If length is not read", {0x9D, 9, 0, 1, 0}, true, 5, 6, false, true},
      {"a cut If is not fused", {0x9D, 2, 0, 1}, true, 0, 0, true, true},
      {"nothing readable", {}, false, 0, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // data() may be null for the empty case, so the end bound of 0 has to prevent any read.
    FusedCondition f = FuseCondition(c.bytes.data(), 0, static_cast<int64_t>(c.bytes.size()), c.r);
    EXPECT_EQ(f.position, c.position);
    EXPECT_EQ(f.next, c.next);
    EXPECT_EQ(f.push, c.push);
    EXPECT_EQ(f.value, c.value);
  }
}

}  // namespace
