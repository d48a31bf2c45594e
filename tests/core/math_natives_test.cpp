// The Math table on a real player: every method index reaches its fixed-point
// operation with both operands converted first (a missing one is NaN), the
// extremes without arguments, rounding of halves, the y-first atan2, the
// random fraction of the context's generator, and unknown indexes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/script/engine_context.h"
#include "tests/core/native_table_fixture.h"

namespace {

using nativetest::NativeTableTest;

class MathNatives : public NativeTableTest {
 protected:
  void SetUp() override {
    NativeTableTest::SetUp();
    PlayNothing();
  }
  std::string Math(int32_t index, const std::vector<AsValue>& args) {
    return Text(Call(&MathProc, index, Undef(), args));
  }
};

TEST_F(MathNatives, EachIndexAnswersItsMethod) {
  struct Case {
    const char* name;
    int32_t index;
    std::vector<double> args;
    const char* want;
  };
  // A half rounds towards positive infinity, as floor(x + 0.5) does: -2.5 + 0.5 is -2, so -2.5
  // gives -2, and -1.5 gives -1. Indexes 11, 18 and 19 are left to the tests below, since a random
  // value has no fixed text and the other two answer booleans.
  const Case cases[] = {
      {"abs", 0, {-3.5}, "3.5"},
      {"min", 1, {4, -2}, "-2"},
      {"max", 2, {4, -2}, "4"},
      {"sin 0", 3, {0}, "0"},
      {"cos 0", 4, {0}, "1"},
      {"atan2 of y 0, x 1", 5, {0, 1}, "0"},
      {"tan 0", 6, {0}, "0"},
      {"exp 0", 7, {0}, "1"},
      {"log 1", 8, {1}, "0"},
      {"sqrt", 9, {16}, "4"},
      {"round 2.5", 10, {2.5}, "3"},
      {"round -1.5", 10, {-1.5}, "-1"},
      {"round -2.5", 10, {-2.5}, "-2"},
      {"round 2.4", 10, {2.4}, "2"},
      {"floor", 12, {-2.5}, "-3"},
      {"ceil", 13, {-1.5}, "-1"},
      {"atan 0", 14, {0}, "0"},
      {"asin 0", 15, {0}, "0"},
      {"acos 1", 16, {1}, "0"},
      {"pow", 17, {2, 10}, "1024"},
      {"unknown index", 20, {1, 2}, "NaN"},
      {"negative index", -1, {1}, "NaN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AsValue> args;
    for (double d : c.args) args.push_back(Num(d));
    EXPECT_EQ(Math(c.index, args), c.want);
  }
}

TEST_F(MathNatives, MissingOperandsAreNaNAndTheExtremesStartAtTheInfinities) {
  // With no argument max and min give their starting values. With one, the missing second operand
  // counts as NaN and takes over the result, so max of 5 alone is not 5.
  EXPECT_EQ(Math(2, {}), "-Infinity");
  EXPECT_EQ(Math(1, {}), "Infinity");
  EXPECT_EQ(Math(2, {Int(5)}), "NaN");
  EXPECT_EQ(Math(1, {Int(5)}), "NaN");
  EXPECT_EQ(Math(2, {Int(5), Str("x")}), "NaN");
  EXPECT_EQ(Math(9, {}), "NaN");
  EXPECT_EQ(Math(17, {Int(2)}), "NaN");
  // Texts are converted as numbers.
  EXPECT_EQ(Math(9, {Str("16")}), "4");
}

TEST_F(MathNatives, Atan2TakesTheYCoordinateFirst) {
  const std::string quarter = Math(5, {Int(1), Int(0)});
  // The value is a quarter turn, pi/2; comparing 8 characters leaves the last digits of the
  // fixed-point result open. With the operands swapped this call would give 0.
  EXPECT_EQ(quarter.substr(0, 8), "1.570796") << quarter;
  EXPECT_EQ(Math(5, {Int(0), Int(1)}), "0");
  const std::string negative = Math(5, {Int(-1), Int(0)});
  EXPECT_EQ(negative.substr(0, 9), "-1.570796") << negative;
}

TEST_F(MathNatives, IsNaNAndIsFiniteAnswerBooleans) {
  struct Case {
    const char* name;
    int32_t index;
    std::vector<AsValue> args;
    bool want;
  };
  FixedNumber infinity;
  infinity.SetInfinity(0);
  const Case cases[] = {
      {"isNaN()", 18, {}, true},
      {"isNaN(1)", 18, {Int(1)}, false},
      {"isNaN(\"x\")", 18, {Str("x")}, true},
      {"isFinite(Infinity)", 19, {NumberValue(infinity)}, false},
      {"isFinite(1)", 19, {Int(1)}, true},
      {"isFinite()", 19, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AsValue& r = Call(&MathProc, c.index, Undef(), c.args);
    ASSERT_EQ(r.GetType(), AsValue::kTypeBoolean);
    EXPECT_EQ(r.GetBoolean(), c.want);
  }
}

TEST_F(MathNatives, RandomIsTheGeneratorsNextValueOver2To31) {
  RandomGenerator& generator = engine->context()->random();
  generator.SeedWith(12345);
  // The twin has the same seed, so it stays in step as long as the native draws exactly one value
  // per call.
  RandomGenerator twin{};
  twin.SeedWith(12345);
  for (int i = 0; i < 50; ++i) {
    // Arguments are ignored.
    const AsValue& r = Call(&MathProc, 11, Undef(), {Int(1000)});
    FixedNumber want;
    want.AssignInt(twin.Next());
    // Shifting by 31 bits divides by 2 to the 31st: a drawn value of 2^30 becomes 0.5.
    want.ShiftRight(31);
    ASSERT_EQ(r.GetType(), AsValue::kTypeNumber);
    FixedNumber got;
    FixedNumberFromValue(&got, r);
    // The raw words are compared, so a difference in the last bit, which a printed number could
    // hide, fails too.
    EXPECT_EQ(memcmp(got.h, want.h, sizeof got.h), 0) << i;
    EXPECT_FALSE(got.IsNegative());
    EXPECT_TRUE(got.LessThanInt(1));
  }
}

TEST_F(MathNatives, ANativeCallWithoutAPlayerLeavesTheResult) {
  // The call is zero-initialized, so it names no player. Index 3 would otherwise answer a number;
  // undefined in the result shows that MathProc left without writing one. A null call has to
  // return as well.
  AsNativeCall call{};
  call.result = AsValue::Undefined();
  call.index = 3;
  MathProc(&call);
  EXPECT_EQ(call.result.word, AsValue::kUndefined);
  MathProc(nullptr);
}

}  // namespace
