// Number and Boolean wrappers and the conversion table on a real player:
// construction with and without new, valueOf and toString on wrappers and
// on receivers of the wrong kind, toString's radix texts, the wrapper's
// number block given back when the wrapper goes, and table 3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/script/engine_context.h"
#include "tests/core/native_table_fixture.h"

namespace {

using nativetest::NativeTableTest;

// NumberProc and BooleanProc are both called with these three indexes, so the tests below use one
// set of constants for the two tables.
constexpr int32_t kValueOf = 0;
constexpr int32_t kToString = 1;
constexpr int32_t kConstructor = 2;

class NumberNatives : public NativeTableTest {
 protected:
  // The base fixture is set up first because PlayNothing plays its movie on that fixture. The
  // version is left at its default, 7, and each test then finds a movie whose first frame has been
  // shown.
  void SetUp() override {
    NativeTableTest::SetUp();
    PlayNothing();
  }
  // A Number wrapper of the value, made as new Number(value) makes it.
  AsObject* NewNumber(const AsValue& value) {
    // The constructing call turns the plain object into a wrapper in place and itself answers
    // undefined, so the helper returns the object and drops the call's result.
    AsObject* o = NewObject();
    Call(&NumberProc, kConstructor, Obj(o), {value}, true);
    return o;
  }
  // Each text comes from a wrapper of its own, so no case can see a number left by the one before
  // it. An empty radix list stands for toString().
  std::string NumberText(const AsValue& value, const std::vector<AsValue>& radix) {
    return Text(Call(&NumberProc, kToString, Obj(NewNumber(value)), radix));
  }
};

TEST_F(NumberNatives, ToStringWritesTheIntegerPartInTheRadix) {
  FixedNumber infinity;
  infinity.SetInfinity(0);
  FixedNumber nan;
  nan.SetNaN();
  struct Case {
    const char* name;
    AsValue value;
    std::vector<AsValue> radix;
    const char* want;
  };
  // With a radix from 2 to 36 the number is floored before its digits are written: 2.75 becomes 2,
  // "10" in binary, while -2.5 becomes -3, "-11". The fraction is lost, so 0.5 in 16 is "0", but
  // without a radix 2.5 stays "2.5". A radix of 1 or 37 falls back to decimal: ten is "10" there,
  // where base 37 digits would give a single one. For 2^32 + 5 the low 32 bits alone would give
  // "5".
  const Case cases[] = {
      {"255 in 16", Int(255), {Int(16)}, "ff"},
      {"-255 in 16", Num(-255), {Int(16)}, "-ff"},
      {"2.75 in 2", Num(2.75), {Int(2)}, "10"},
      {"-2.5 in 2 is the floor", Num(-2.5), {Int(2)}, "-11"},
      {"10 in 10", Int(10), {Int(10)}, "10"},
      {"10 in 37", Int(10), {Int(37)}, "10"},
      {"10 in 1", Int(10), {Int(1)}, "10"},
      {"35 in 36", Int(35), {Int(36)}, "z"},
      {"radix as text", Int(255), {Str("16")}, "ff"},
      {"no radix", Num(2.5), {}, "2.5"},
      {"0.5 in 16", Num(0.5), {Int(16)}, "0"},
      // The whole integer part, not its low 32 bits.
      {"2^32 + 5 in 16", Num(4294967301.0), {Int(16)}, "100000005"},
      {"-2^40 in 2", Num(-1099511627776.0), {Int(2)}, "-10000000000000000000000000000000000000000"},
      // Numbers without an integer part keep their decimal text.
      {"NaN in 16", NumberValue(nan), {Int(16)}, "NaN"},
      {"Infinity in 16", NumberValue(infinity), {Int(16)}, "Infinity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NumberText(c.value, c.radix), c.want);
  }
}

TEST_F(NumberNatives, TheConstructorConvertsOrWraps) {
  // Without new: the number, 0 without an argument.
  const AsValue& plain = Call(&NumberProc, kConstructor, Undef(), {Str("12")});
  // The type is checked besides the text, because an unconverted "12" would print the same. The
  // text becomes an integer value here, not a fractional number.
  EXPECT_EQ(plain.GetType(), AsValue::kTypeInt);
  EXPECT_EQ(Text(plain), "12");
  EXPECT_EQ(Text(Call(&NumberProc, kConstructor, Undef(), {})), "0");
  // With new: the object becomes the wrapper and the call leaves it its
  // value.
  AsObject* wrapped = NewObject();
  // The last argument marks the call as made by new. The result then is undefined, and the number
  // has to be read from the object through valueOf or toString.
  const AsValue& r = Call(&NumberProc, kConstructor, Obj(wrapped), {Num(2.5)}, true);
  EXPECT_EQ(r.GetType(), AsValue::kTypeUndefined);
  EXPECT_EQ(wrapped->kind(), AsObject::kKindNumber);
  EXPECT_EQ(Text(Call(&NumberProc, kValueOf, Obj(wrapped), {})), "2.5");
  EXPECT_EQ(Text(Call(&NumberProc, kToString, Obj(wrapped), {})), "2.5");
  AsObject* zero = NewObject();
  Call(&NumberProc, kConstructor, Obj(zero), {}, true);
  EXPECT_EQ(Text(Call(&NumberProc, kValueOf, Obj(zero), {})), "0");
  // A second construction on the same wrapper takes the new value.
  Call(&NumberProc, kConstructor, Obj(wrapped), {Int(7)}, true);
  // The wrapper held 2.5 until the second construction. Being a Number already does not protect
  // its value, unlike an object of another class, which the constructor leaves alone.
  EXPECT_EQ(Text(Call(&NumberProc, kValueOf, Obj(wrapped), {})), "7");
}

// The methods accept only a wrapper of their own class. A primitive is refused as well, so valueOf
// of the plain number 5 is undefined and not 5, and a Boolean wrapper is no receiver for Number's
// methods.
TEST_F(NumberNatives, MethodsOfOtherReceiversAnswerUndefined) {
  AsObject* plain = NewObject();
  AsObject* boolean = NewObject();
  Call(&BooleanProc, kConstructor, Obj(boolean), {Bool(true)}, true);
  struct Case {
    const char* name;
    AsNativeDispatcher proc;
    int32_t index;
    AsValue self;
  };
  const Case cases[] = {
      {"Number valueOf of a string", &NumberProc, kValueOf, Str("5")},
      {"Number valueOf of a number", &NumberProc, kValueOf, Int(5)},
      {"Number toString of a plain object", &NumberProc, kToString, Obj(plain)},
      {"Number valueOf of a Boolean", &NumberProc, kValueOf, Obj(boolean)},
      {"Number unknown index", &NumberProc, 3, Obj(NewNumber(Int(1)))},
      {"Boolean valueOf of true", &BooleanProc, kValueOf, Bool(true)},
      {"Boolean toString of a Number", &BooleanProc, kToString, Obj(NewNumber(Int(1)))},
      {"Boolean unknown index", &BooleanProc, 3, Obj(boolean)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The argument 16 goes to every case, so a toString case cannot answer undefined merely for
    // want of a radix.
    EXPECT_EQ(Call(c.proc, c.index, c.self, {Int(16)}).GetType(), AsValue::kTypeUndefined);
  }
}

// An object that already has another kind must keep both its kind and its value when a constructor
// is run on it with the constructing flag. The checks come after all six calls, so no later call
// may undo what an earlier one left intact.
TEST_F(NumberNatives, ClipsAndObjectsOfOtherClassesAreNotWrapped) {
  AsObject* boolean = NewObject();
  Call(&BooleanProc, kConstructor, Obj(boolean), {Bool(true)}, true);
  AsObject* number = NewNumber(Int(3));
  AsObject* clip = &level0().script_object;
  // The clip's kind is noted before the calls, since the test only needs it to stay the same,
  // whatever it is.
  const uint8_t clip_kind = clip->kind();
  Call(&NumberProc, kConstructor, Obj(boolean), {Int(1)}, true);
  Call(&BooleanProc, kConstructor, Obj(number), {Bool(false)}, true);
  Call(&NumberProc, kConstructor, Obj(clip), {Int(1)}, true);
  Call(&BooleanProc, kConstructor, Obj(clip), {Int(1)}, true);
  Call(&ArrayProc, 0, Obj(number), {Int(1)}, true);
  Call(&ArrayProc, 0, Obj(clip), {Int(1)}, true);
  EXPECT_EQ(boolean->kind(), AsObject::kKindBoolean);
  EXPECT_TRUE(Call(&BooleanProc, kValueOf, Obj(boolean), {}).GetBoolean());
  EXPECT_EQ(number->kind(), AsObject::kKindNumber);
  EXPECT_EQ(Text(Call(&NumberProc, kValueOf, Obj(number), {})), "3");
  EXPECT_EQ(clip->kind(), clip_kind);
  // An unchanged kind is not enough: a constructor that had set a finalizer on the clip and left
  // the kind alone would still fail here.
  EXPECT_EQ(clip->extra()->native_finalizer, nullptr);
}

TEST_F(NumberNatives, BooleanConstructsAndAnswers) {
  // Without new and without an argument Boolean answers undefined, where Number answers 0. With
  // new and no argument it does make a wrapper, holding false, as the first case below shows.
  EXPECT_EQ(Call(&BooleanProc, kConstructor, Undef(), {}).GetType(), AsValue::kTypeUndefined);
  const AsValue& zero = Call(&BooleanProc, kConstructor, Undef(), {Int(0)});
  ASSERT_EQ(zero.GetType(), AsValue::kTypeBoolean);
  EXPECT_FALSE(zero.GetBoolean());
  const AsValue& text = Call(&BooleanProc, kConstructor, Undef(), {Str("a")});
  ASSERT_EQ(text.GetType(), AsValue::kTypeBoolean);
  EXPECT_TRUE(text.GetBoolean());
  struct Case {
    const char* name;
    std::vector<AsValue> args;
    bool want;
  };
  const Case cases[] = {
      {"new Boolean()", {}, false},
      {"new Boolean(1)", {Int(1)}, true},
      {"new Boolean(0)", {Int(0)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AsObject* o = NewObject();
    Call(&BooleanProc, kConstructor, Obj(o), c.args, true);
    EXPECT_EQ(o->kind(), AsObject::kKindBoolean);
    const AsValue& v = Call(&BooleanProc, kValueOf, Obj(o), {});
    ASSERT_EQ(v.GetType(), AsValue::kTypeBoolean);
    EXPECT_EQ(v.GetBoolean(), c.want);
    EXPECT_EQ(Text(Call(&BooleanProc, kToString, Obj(o), {})), c.want ? "true" : "false");
  }
}

// Bytes the engine's small-record pools hold in blocks of the buddy heap.
size_t PoolBytesInUse(EngineContext* context) {
  // The sum runs over every chunk of the heap, so it does not matter which chunk a pool took its
  // blocks from.
  size_t bytes = 0;
  for (BuddyHeap::ChunkRecord* c = context->buddy_heap().chunks(); c; c = c->next) {
    bytes += c->in_use;
  }
  return bytes;
}

// The objects are held in a local vector and not made by the fixture's NewObject, which keeps each
// one until the test ends and would prevent the release measured here.
TEST_F(NumberNatives, TheWrappersNumbersGoBackWhenTheWrappersGo) {
  constexpr int kWrappers = 3000;
  const size_t before = PoolBytesInUse(engine->context());
  std::vector<AsValue> wrappers(kWrappers, AsValue::Undefined());
  for (AsValue& w : wrappers) {
    ASSERT_NE(w.NewObject(&player(), false), nullptr);
    AsNativeCall call{};
    call.player = &player();
    call.constructing = 1;
    call.result = AsValue::Undefined();
    call.self = AsValue::Undefined();
    // The call holds a second copy of the object, released right after NumberProc. The vector then
    // has the last hold of the test on it, and releasing the vector's values lets the wrappers go.
    call.self.Copy(cells(), &w);
    call.index = kConstructor;
    NumberProc(&call);
    call.self.Release(cells());
    ASSERT_EQ(w.GetObject()->kind(), AsObject::kKindNumber);
  }
  // Growth is checked first, because the equality below would prove nothing if the wrappers had
  // never taken a new block.
  EXPECT_GT(PoolBytesInUse(engine->context()), before);
  for (AsValue& w : wrappers) w.Release(cells());
  EXPECT_EQ(PoolBytesInUse(engine->context()), before);
}

TEST_F(NumberNatives, ConversionTableActsOnExactlyOneArgument) {
  // Indexes 0 to 3 convert their one argument to a text, a number, a Boolean and an object, in
  // that order. The receiver is not used, so undefined is passed for it.
  const AsValue& text = Call(&ConvertProc, 0, Undef(), {Int(12)});
  EXPECT_EQ(text.GetType(), AsValue::kTypeString);
  EXPECT_EQ(Text(text), "12");
  const AsValue& number = Call(&ConvertProc, 1, Undef(), {Str("12")});
  EXPECT_EQ(number.GetType(), AsValue::kTypeInt);
  EXPECT_EQ(Text(number), "12");
  const AsValue& truth = Call(&ConvertProc, 2, Undef(), {Str("")});
  ASSERT_EQ(truth.GetType(), AsValue::kTypeBoolean);
  EXPECT_FALSE(truth.GetBoolean());
  // Boxing an object gives the object.
  AsObject* o = NewObject();
  EXPECT_EQ(Call(&ConvertProc, 3, Undef(), {Obj(o)}).GetObject(), o);
  // No argument and two arguments are both refused, so a conversion never falls back to a default
  // or to the first of several.
  for (int32_t index = 0; index <= 3; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(Call(&ConvertProc, index, Undef(), {}).GetType(), AsValue::kTypeUndefined);
    EXPECT_EQ(Call(&ConvertProc, index, Undef(), {Int(1), Int(2)}).GetType(), AsValue::kTypeUndefined);
  }
  // Index 4 writes this as a number.
  EXPECT_EQ(Text(Call(&ConvertProc, 4, Str("255"), {Int(16)})), "ff");
  // Index 4 is not bound by the one-argument rule: without a radix it still answers, and the
  // fraction stays.
  EXPECT_EQ(Text(Call(&ConvertProc, 4, Num(-2.5), {})), "-2.5");
  EXPECT_EQ(Call(&ConvertProc, 5, Undef(), {Int(1)}).GetType(), AsValue::kTypeUndefined);
}

}  // namespace
