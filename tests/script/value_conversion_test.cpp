/*
 * Checks how untagged and tagged script values turn into numbers, text, truth values, integers and
 * names, and how they compare, under the rules of SWF 4 to 7 code. The fixture builds values from
 * one counting allocator and keeps a copy of each allocated one, so its destructor can release
 * them and then check for leaks. Most tests walk a table of cases and feed each value with a rule
 * set to the conversion. The last test needs names, so it runs on a script player and releases its
 * own references.
 */
#include "player/script/value_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "player/runtime/number_text.h"
#include "tests/support/test_allocator.h"

namespace {

// The three flags are all bool and go by position, so a swapped pair still compiles and quietly
// describes another version.
ConversionRules Rules(bool old_code, bool swf7, bool decimal_only) {
  ConversionRules r;
  r.old_code = old_code;
  r.swf7 = swf7;
  r.decimal_only = decimal_only;
  return r;
}

// SWF 4, 5, 6 and 7 code as the player would describe it.
const ConversionRules kSwf4 = Rules(true, false, true);
const ConversionRules kSwf5 = Rules(false, false, true);
// Differs from kSwf5 in decimal_only alone: "0x1F" is NaN there and 31 here.
const ConversionRules kSwf6 = Rules(false, false, false);
const ConversionRules kSwf7 = Rules(false, true, false);

class ValueConversionTest : public ::testing::Test {
 protected:
  // The releases must come before the count, since held values still occupy cells. The body runs
  // before the members are destroyed, so cells is still alive here.
  ~ValueConversionTest() override {
    for (AsValue& v : held_) v.Release(&cells);
    EXPECT_EQ(cells.live, 0);
  }
  // The copy in held_ carries the release. A test uses the returned value freely but must not
  // release it, or the cell would be given back twice.
  AsValue Str(const char* text, int version = 6) {
    AsValue v = AsValue::Undefined();
    v.SetCString(&cells, text, version, 1);
    held_.push_back(v);
    return v;
  }
  // Builds the fraction a/b, so Num(-7, 2) is -3.5; b must not be zero, and NaN has its own
  // helper.
  AsValue Num(int64_t a, int64_t b = 1) {
    FixedNumber n(a);
    n.Div(FixedNumber(b));
    AsValue v = AsValue::Undefined();
    v.SetNumber(&cells, n);
    held_.push_back(v);
    return v;
  }
  AsValue NaN() {
    FixedNumber n;
    n.SetNaN();
    AsValue v = AsValue::Undefined();
    v.SetNumber(&cells, n);
    held_.push_back(v);
    return v;
  }
  // Packs the integer above three zero tag bits without allocating, so nothing goes into held_:
  // Int(12) is the word 96. The tests pass no negatives here; those go through Num.
  static AsValue Int(int32_t n) { return AsValue{static_cast<uintptr_t>(n) << 3}; }
  static AsValue Bool(bool b) { return AsValue{b ? AsValue::kTrue : AsValue::kFalse}; }
  static AsValue Undef() { return AsValue{AsValue::kUndefined}; }
  static AsValue Null() { return AsValue{AsValue::kNull}; }

  // The marker returned on refusal can't be mistaken for the text of a number, so a refused value
  // fails its comparison visibly.
  std::string NumberText(const AsValue& v, const ConversionRules& rules, bool strict = false) {
    FixedNumber n;
    if (!PrimitiveToNumber(v, rules, strict, &n)) return "(not a primitive)";
    char text[kNumberTextSize];
    NumberToText(n, text);
    return text;
  }
  // The buffer draws on the same counted cells. The returned string is copied out before the
  // buffer is destroyed.
  std::string Text(const AsValue& v, const ConversionRules& rules) {
    StringBuffer b(&cells, 0);
    if (!AppendPrimitiveText(&b, v, rules)) return "(not a primitive)";
    return b.c_str();
  }

  TestAllocator cells;
  std::vector<AsValue> held_;
};

// Octal needs every digit below 8: "017" is 1 * 8 + 7 = 15, while "018" falls back to decimal 18.
// SWF 4 keeps the leading number, 12 from "12abc", where SWF 5 gives NaN for the whole text.
TEST_F(ValueConversionTest, StringsToNumbersByVersion) {
  struct Case {
    const char* name;
    const char* text;
    const ConversionRules* rules;
    const char* want;
  } cases[] = {
      {"hex in SWF 6", "0x1F", &kSwf6, "31"},
      {"hex upper X in SWF 7", "0X1f", &kSwf7, "31"},
      {"hex is not decimal in SWF 5", "0x1F", &kSwf5, "NaN"},
      {"hex in SWF 4 gives 0", "0x1F", &kSwf4, "0"},
      {"octal in SWF 6", "017", &kSwf6, "15"},
      {"signed octal", "-017", &kSwf6, "-15"},
      {"octal is decimal in SWF 5", "017", &kSwf5, "17"},
      {"8 is not an octal digit", "018", &kSwf6, "18"},
      {"hex digits must be the whole text", "0x1G", &kSwf6, "NaN"},
      {"empty hex", "0x", &kSwf6, "NaN"},
      {"signed hex is not read", "-0x1F", &kSwf6, "NaN"},
      {"decimal", " 2.5", &kSwf6, "2.5"},
      {"trailing letters fail in SWF 5", "12abc", &kSwf5, "NaN"},
      {"trailing letters are read in SWF 4", "12abc", &kSwf4, "12"},
      {"empty text", "", &kSwf6, "NaN"},
      {"empty text in SWF 4", "", &kSwf4, "0"},
      {"1e15 is infinite", "1e15", &kSwf6, "Infinity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NumberText(Str(c.text), *c.rules), c.want);
  }
}

TEST_F(ValueConversionTest, OtherPrimitivesToNumbers) {
  EXPECT_EQ(NumberText(Undef(), kSwf6), "0");
  EXPECT_EQ(NumberText(Undef(), kSwf7), "NaN");
  EXPECT_EQ(NumberText(Null(), kSwf7), "NaN");
  EXPECT_EQ(NumberText(Undef(), kSwf6, true), "NaN") << "strict";
  EXPECT_EQ(NumberText(Undef(), kSwf7, true), "NaN") << "strict";
  EXPECT_EQ(NumberText(Bool(true), kSwf7), "1");
  EXPECT_EQ(NumberText(Int(12), kSwf7), "12");
  EXPECT_EQ(NumberText(Num(-7, 2), kSwf7), "-3.5");
  EXPECT_EQ(NumberText(Str("x"), kSwf4, true), "NaN") << "strict old code starts from NaN";
  // An object tag on a made-up address. No object lies behind it, so the conversion has to refuse
  // by the tag without following the pointer.
  AsValue object{0x1000 | AsValue::kTagObject};
  // Starts at 5 so that any write to the output during a refusal would show.
  FixedNumber n(5);
  EXPECT_FALSE(PrimitiveToNumber(object, kSwf6, false, &n));
  EXPECT_EQ(n.ToInt(), 5) << "left alone";
}

TEST_F(ValueConversionTest, Texts) {
  EXPECT_EQ(Text(Bool(true), kSwf5), "true");
  EXPECT_EQ(Text(Bool(true), kSwf4), "1");
  EXPECT_EQ(Text(Bool(false), kSwf4), "0");
  EXPECT_EQ(Text(Undef(), kSwf6), "");
  EXPECT_EQ(Text(Undef(), kSwf7), "undefined");
  EXPECT_EQ(Text(Null(), kSwf6), "null");
  EXPECT_EQ(Text(Int(268435455), kSwf6), "268435455");
  EXPECT_EQ(Text(Num(-5), kSwf6), "-5");
  // A third has no finite decimal form, so this pins where the digits stop.
  EXPECT_EQ(Text(Num(1, 3), kSwf6), "0.3333333333333");
  EXPECT_EQ(Text(Str("h\xC3\xA9"), kSwf6), "h\xC3\xA9");
  EXPECT_EQ(Text(Str("abc", 5), kSwf5), "abc");
}

// Before SWF 7 a text counts by its number: "0x1" is 1 and true, "abc" is NaN and false. From SWF
// 7 its length decides, so even "0" is true.
TEST_F(ValueConversionTest, TruthValues) {
  struct Case {
    const char* name;
    AsValue value;
    const ConversionRules* rules;
    bool want;
  } cases[] = {
      {"zero", Int(0), &kSwf6, false},
      {"integer", Int(3), &kSwf6, true},
      {"NaN", NaN(), &kSwf6, false},
      {"negative number", Num(-1, 2), &kSwf6, true},
      {"undefined", Undef(), &kSwf7, false},
      {"null", Null(), &kSwf7, false},
      {"text of a number before SWF 7", Str("0x1"), &kSwf6, true},
      {"text that is no number before SWF 7", Str("abc"), &kSwf6, false},
      {"text 0 before SWF 7", Str("0"), &kSwf6, false},
      {"any text in SWF 7", Str("abc"), &kSwf7, true},
      {"text 0 in SWF 7", Str("0"), &kSwf7, true},
      {"empty text in SWF 7", Str(""), &kSwf7, false},
      {"object", AsValue{0x1000 | AsValue::kTagObject}, &kSwf7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PrimitiveToBoolean(c.value, *c.rules), c.want);
  }
}

// Undefined reads as 0 under kSwf6, yet it is expected to differ from 0, so loose equality can't
// just convert both sides to numbers. Two separately made NaNs are equal here, unlike in IEEE
// arithmetic.
TEST_F(ValueConversionTest, Equality) {
  struct Case {
    const char* name;
    AsValue a, b;
    int loose, strict;
  } cases[] = {
      {"true and 1", Bool(true), Int(1), 1, 0},
      {"null and undefined", Null(), Undef(), 1, 0},
      {"1 and the text 1", Int(1), Str("1"), 1, 0},
      {"the text 1 and 1", Str("1"), Int(1), 1, 0},
      {"-1.5 and its text", Num(-3, 2), Str("-1.5"), 1, 0},
      {"false and the text 0", Bool(false), Str("0"), 1, 0},
      {"two NaNs of one pattern", NaN(), NaN(), 1, 1},
      {"same texts", Str("ab"), Str("ab"), 1, 1},
      {"different texts", Str("ab"), Str("aB"), 0, 0},
      {"numbers", Num(5, 2), Num(10, 4), 1, 1},
      {"undefined and 0", Undef(), Int(0), 0, 0},
      {"null and false", Null(), Bool(false), 0, 0},
      {"true and true", Bool(true), Bool(true), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PrimitivesEqual(c.a, c.b, kSwf6), c.loose);
    EXPECT_EQ(StrictEqual(c.a, c.b), c.strict);
  }
  AsValue object{0x1000 | AsValue::kTagObject};
  // Loose equality has a third answer, -1, when an object is involved and primitives alone can't
  // settle it.
  EXPECT_EQ(PrimitivesEqual(object, Int(1), kSwf6), -1);
  EXPECT_EQ(StrictEqual(object, object), 1);
}

TEST_F(ValueConversionTest, IntegersAndNumberOrder) {
  FixedNumber inf, nan;
  inf.SetInfinity(0);
  nan.SetNaN();
  EXPECT_EQ(NumberToInt(inf), 0);
  EXPECT_EQ(NumberToInt(nan), 0);
  // Keeps the low 32 bits: the leading 1 of 0x123456789 is dropped.
  EXPECT_EQ(NumberToInt(FixedNumber(int64_t{0x123456789})), 0x23456789);
  EXPECT_EQ(NumberToInt(FixedNumber(-8)), -8);
  // Rounds down, not toward zero: -1.5 becomes -2.
  EXPECT_EQ(NumericValueToInt(Num(-3, 2)), -2);
  EXPECT_EQ(NumbersLess(Int(3), Int(4)), 1);
  EXPECT_EQ(NumbersLess(Num(-1), Int(0)), 1);
  EXPECT_EQ(NumbersLess(Int(4), Num(7, 2)), 0);
  // With NaN on either side the order is undefined, reported as -1, so callers can't treat the
  // result as a plain bool.
  EXPECT_EQ(NumbersLess(NaN(), Int(1)), -1);
  EXPECT_EQ(NumbersLess(Int(1), NaN()), -1);
  EXPECT_STREQ(PrimitiveTypeName(Num(1, 2)), "number");
  EXPECT_STREQ(PrimitiveTypeName(Undef()), "undefined");
  EXPECT_STREQ(PrimitiveTypeName(Bool(false)), "boolean");
  EXPECT_EQ(PrimitiveTypeName(AsValue{0x1000 | AsValue::kTagObject}), nullptr);
}

}  // namespace

#include "tests/support/test_script_player.h"

namespace {

TEST(ValueNames, IntegerNamesAreShared) {
  TestScriptPlayer player;
  Allocator* cells = player.ScriptAllocator();
  AsValue three{3u << 3};
  AsValue big = AsValue::Undefined();
  // 2 to the 32nd, whose low 32 bits are all zero; a name made from a truncated integer would read
  // "0".
  big.SetNumber(cells, FixedNumber(int64_t{0x100000000}));
  AsValue minus = AsValue::Undefined();
  minus.SetNumber(cells, FixedNumber(-3));
  AsValue text = AsValue::Undefined();
  text.SetCString(cells, "-3", 6, 1);
  AsValue half = AsValue::Undefined();
  FixedNumber h(1);
  h.Div(FixedNumber(2));
  half.SetNumber(cells, h);

  AsName* a = PrimitiveToName(&player, three, kSwf6);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->text(), "3");
  EXPECT_TRUE(a->IsInteger());
  AsName* b = PrimitiveToName(&player, minus, kSwf6);
  AsName* c = PrimitiveToName(&player, text, kSwf6);
  // Compares pointers, not texts: both routes must reach the same shared record.
  EXPECT_EQ(b, c) << "the number -3 and the text -3 are one name";
  EXPECT_TRUE(b->IsInteger());
  AsName* d = PrimitiveToName(&player, big, kSwf6);
  EXPECT_STREQ(d->text(), "4294967296");
  AsName* e = PrimitiveToName(&player, half, kSwf6);
  EXPECT_STREQ(e->text(), "0.5");
  AsName* f = PrimitiveToName(&player, AsValue{AsValue::kTrue}, kSwf4);
  EXPECT_STREQ(f->text(), "1");
  EXPECT_EQ(PrimitiveToName(&player, AsValue{0x1000 | AsValue::kTagObject}, kSwf6), nullptr);
  // Each successful call handed out its own reference, so the record shared by b and c is dropped
  // twice.
  for (AsName* n : {a, b, c, d, e, f}) n->DropRef();
  // The integer three is packed in its word and has no cell to release.
  for (AsValue* v : {&big, &minus, &text, &half}) v->Release(cells);
}

}  // namespace
