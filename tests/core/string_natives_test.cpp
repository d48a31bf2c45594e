// The String class's table on a real player: each method over primitive
// strings and String objects, the index rules of slice, substring and
// substr, split and fromCharCode in SWF 5 and SWF 6 movies, and hostile
// texts and indices.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "player/core/native_table_dispatchers.h"
#include "player/core/natives/string_natives.h"
#include "player/script/shared_string.h"
#include "tests/core/native_call_fixture.h"

namespace {

using movietest::Strings;


// One argument of a case.
struct Arg {
  enum Kind { kText, kNumber, kUndefined } kind;
  std::string text;
  double number = 0;
  // The conversions are implicit so that a case can list plain literals. The int overload is
  // needed for 0, which could otherwise turn into a null text as well as a double and would not
  // compile.
  Arg(const char* t) : kind(kText), text(t) {}  // NOLINT
  Arg(double n) : kind(kNumber), number(n) {}   // NOLINT
  Arg(int n) : kind(kNumber), number(n) {}      // NOLINT
  explicit Arg(Kind k) : kind(k) {}
};
const Arg kUndef(Arg::kUndefined);

class StringNatives : public movietest::NativeCallTest {
 protected:
  AsValue ArgValue(const Arg& a) {
    switch (a.kind) {
      case Arg::kText:
        return Str(a.text);
      case Arg::kNumber:
        return Num(a.number);
      default:
        return AsValue::Undefined();
    }
  }
  // The index picks the String method inside StringProc, so one native serves the whole table. The
  // arguments are converted in order and live in a local vector until the call returns.
  AsValue Method(const AsValue& self, int index, const std::vector<Arg>& args) {
    std::vector<AsValue> values;
    for (const Arg& a : args) values.push_back(ArgValue(a));
    return Call(&StringProc, index, self, values);
  }
  AsValue Method(const std::string& text, int index, const std::vector<Arg>& args) {
    return Method(Str(text), index, args);
  }
  // A String object made by the constructor under new.
  AsValue NewString(const std::vector<Arg>& args) {
    AsObject* object = AsObject::New(&player(), false);
    AsValue self = Obj(object);
    // Obj has to take its hold before Release gives back the reference from New; self then keeps
    // the object alive.
    object->Release(player().ScriptAllocator());
    std::vector<AsValue> values;
    for (const Arg& a : args) values.push_back(ArgValue(a));
    // Under new the text goes into the receiver, so the call's own result is left aside and self
    // is returned.
    Call(&StringProc, kStringConstructor, self, values, true);
    return self;
  }
};

// A result as the test reads it: its type and text.
struct Result {
  int type;
  std::string text;
};

struct MethodCase {
  const char* name;
  const char* text;
  int index;
  std::vector<Arg> args;
  Result want;
};

constexpr int kString = AsValue::kTypeString;
constexpr int kInt = AsValue::kTypeInt;
constexpr int kNumber = AsValue::kTypeNumber;
constexpr int kUndefined = AsValue::kTypeUndefined;

TEST_F(StringNatives, MethodsFollowTheirIndexRules) {
  Play(6);
  // slice counts a negative index from the end: (1, -1) of five units is 1 to 4, "ell". It doesn't
  // swap its ends, so (3, 1) is empty, where substring turns it into 1 to 3, "el", and raises -1
  // to 0. substring(5, 2) is empty all the same, as a start at the text's end is settled before
  // the swap. substr takes a length: (-3, 2) starts at 2 and gives "ll". indexOf from 3 still
  // finds the second l of hello at 3, from 4 nothing.
  const MethodCase cases[] = {
      {"charAt(-1) of abc", "abc", kStringCharAt, {-1}, {kString, ""}},
      {"charAt(3) of abc", "abc", kStringCharAt, {3}, {kString, ""}},
      {"charAt() of abc", "abc", kStringCharAt, {}, {kString, "a"}},
      {"charCodeAt(1) of abc", "abc", kStringCharCodeAt, {1}, {kInt, "98"}},
      {"charCodeAt(3) of abc", "abc", kStringCharCodeAt, {3}, {kNumber, "NaN"}},
      {"indexOf(l)", "hello", kStringIndexOf, {"l"}, {kInt, "2"}},
      {"lastIndexOf(l)", "hello", kStringLastIndexOf, {"l"}, {kInt, "3"}},
      {"indexOf(l, 3)", "hello", kStringIndexOf, {"l", 3}, {kInt, "3"}},
      {"indexOf(l, 4)", "hello", kStringIndexOf, {"l", 4}, {kNumber, "-1"}},
      {"lastIndexOf(l, 2)", "hello", kStringLastIndexOf, {"l", 2}, {kInt, "2"}},
      {"lastIndexOf(l, -1)", "hello", kStringLastIndexOf, {"l", -1}, {kNumber, "-1"}},
      {"indexOf(z)", "hello", kStringIndexOf, {"z"}, {kNumber, "-1"}},
      {"indexOf()", "hello", kStringIndexOf, {}, {kUndefined, ""}},
      {"indexOf(lo) past the end", "hello", kStringIndexOf, {"lo", 4}, {kNumber, "-1"}},
      {"lastIndexOf(he) from the end", "hehe", kStringLastIndexOf, {"he", 99}, {kInt, "2"}},
      {"indexOf of an empty needle", "abc", kStringIndexOf, {""}, {kInt, "0"}},
      {"lastIndexOf of an empty needle", "abc", kStringLastIndexOf, {""}, {kInt, "3"}},
      {"slice(-3)", "hello", kStringSlice, {-3}, {kString, "llo"}},
      {"slice(1, -1)", "hello", kStringSlice, {1, -1}, {kString, "ell"}},
      {"slice(3, 1)", "hello", kStringSlice, {3, 1}, {kString, ""}},
      {"slice()", "hello", kStringSlice, {}, {kUndefined, ""}},
      {"substring(3, 1)", "hello", kStringSubstring, {3, 1}, {kString, "el"}},
      {"substring(-1, 2)", "hello", kStringSubstring, {-1, 2}, {kString, "he"}},
      {"substring(5, 2)", "hello", kStringSubstring, {5, 2}, {kString, ""}},
      {"substring(1, undefined)", "hello", kStringSubstring, {1, kUndef}, {kString, "ello"}},
      {"substr(-3, 2)", "hello", kStringSubstr, {-3, 2}, {kString, "ll"}},
      {"substr(1)", "hello", kStringSubstr, {1}, {kString, "ello"}},
      {"toUpperCase", "Hello", kStringToUpperCase, {}, {kString, "HELLO"}},
      {"toLowerCase", "Hello", kStringToLowerCase, {}, {kString, "hello"}},
      {"valueOf", "hello", kStringValueOf, {}, {kString, "hello"}},
      {"toString of a primitive", "hello", kStringToString, {}, {kString, "hello"}},
      {"concat", "a", kStringConcat, {"b", 1, "c"}, {kString, "ab1c"}},
      {"an unknown index", "a", 15, {}, {kUndefined, ""}},
  };
  for (const MethodCase& c : cases) {
    SCOPED_TRACE(c.name);
    AsValue r = Method(c.text, c.index, c.args);
    // The type is compared apart from the text because it differs with the outcome: a position
    // found is an int, while the -1 for not found and the NaN of charCodeAt are numbers.
    EXPECT_EQ(Type(r), c.want.type);
    EXPECT_EQ(Text(r), c.want.text);
  }
}

TEST_F(StringNatives, CaseChangesLeaveTheThisTextAlone) {
  Play(6);
  AsValue text = Str("MiXed");
  EXPECT_EQ(Text(Method(text, kStringToUpperCase, {})), "MIXED");
  EXPECT_EQ(Text(Method(text, kStringToLowerCase, {})), "mixed");
  EXPECT_EQ(Text(text), "MiXed");
}

struct SplitCase {
  const char* name;
  int version;
  const char* text;
  std::vector<Arg> args;
  Strings want;
};

TEST_F(StringNatives, SplitFollowsTheMoviesVersion) {
  // The movie's version picks the rules. In version 6 a missing or undefined separator leaves the
  // text whole and an empty one cuts it into units. In version 5 a missing one means a comma, and
  // only a single unit can separate, so neither "--" nor the empty text cuts anything. Matches
  // don't overlap: aaaa at aa matches at 0 and 2, which leaves three empty pieces. A limit of 0 or
  // below gives no pieces.
  const SplitCase cases[] = {
      {"6: a,b,,c at comma", 6, "a,b,,c", {","}, {"a", "b", "", "c"}},
      {"6: abc at the empty text", 6, "abc", {""}, {"a", "b", "c"}},
      {"6: abc without separator", 6, "abc", {}, {"abc"}},
      {"6: undefined separator", 6, "a,b", {kUndef}, {"a,b"}},
      {"6: a,b,c with limit 2", 6, "a,b,c", {",", 2}, {"a", "b"}},
      {"6: limit 0", 6, "a,b,c", {",", 0}, {}},
      {"6: negative limit", 6, "a,b,c", {",", -3}, {}},
      {"6: empty text at comma", 6, "", {","}, {""}},
      {"6: empty text at the empty text", 6, "", {""}, {}},
      {"6: empty text without separator", 6, "", {}, {""}},
      {"6: a two-unit separator", 6, "a--b--", {"--"}, {"a", "b", ""}},
      {"6: overlapping separator", 6, "aaaa", {"aa"}, {"", "", ""}},
      {"6: separator longer than the text", 6, "ab", {"abc"}, {"ab"}},
      {"6: unit limit", 6, "abcd", {"", 2}, {"a", "b"}},
      {"5: a,b without separator", 5, "a,b", {}, {"a", "b"}},
      {"5: a--b at --", 5, "a--b", {"--"}, {"a--b"}},
      {"5: ab at the empty text", 5, "ab", {""}, {"ab"}},
      {"5: a;b at ;", 5, "a;b;", {";"}, {"a", "b", ""}},
      {"5: empty text", 5, "", {","}, {""}},
      {"5: limit 1", 5, "a,b", {",", 1}, {"a"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Play(c.version);
    AsValue r = Method(c.text, kStringSplit, c.args);
    ASSERT_NE(r.GetObject(), nullptr);
    EXPECT_EQ(r.GetObject()->kind(), AsObject::kKindArray);
    EXPECT_EQ(Elements(r), c.want);
  }
}

TEST_F(StringNatives, SplitWithoutACallingMovieTakesTheNewRules) {
  Play(5);
  std::vector<AsValue> args = {Str("")};
  AsValue r = Call(&StringProc, kStringSplit, Str("ab"), args, false, nullptr);
  EXPECT_EQ(Elements(r), (Strings{"ab"})) << "the caller has a movie";
  // A native called from no timeline reads "" as "split every unit".
  AsNativeCall call;
  // The record is filled by hand because the fixture's Call gives the native a caller with a
  // movie. args points into the vector above, which has to outlive the call.
  call.player = &player();
  call.caller = nullptr;
  call.argc = 1;
  call.args = args.data();
  call.constructing = 0;
  call.result = AsValue::Undefined();
  call.self = Str("ab");
  call.index = kStringSplit;
  StringProc(&call);
  AsValue pieces = Keep(call.result);
  // With no caller there is no version to read, and the text is cut as in version 6 though a
  // version 5 movie is playing.
  EXPECT_EQ(Elements(pieces), (Strings{"a", "b"}));
}

TEST_F(StringNatives, FromCharCodeBuildsUnicodeOrCodePageText) {
  Play(6);
  AsValue hi = Call(&StringProc, kStringFromCharCode, AsValue::Undefined(), {Int(72), Int(105)});
  EXPECT_EQ(Text(hi), "Hi");
  AsValue none = Call(&StringProc, kStringFromCharCode, AsValue::Undefined(), {});
  EXPECT_EQ(Type(none), kString);
  EXPECT_EQ(Text(none), "");
  // A code 0 ends the text.
  AsValue cut =
      Call(&StringProc, kStringFromCharCode, AsValue::Undefined(), {Int(65), Int(0), Int(66)});
  EXPECT_EQ(Text(cut), "A");
  AsValue wide = Call(&StringProc, kStringFromCharCode, AsValue::Undefined(), {Int(0x8140)});
  ASSERT_NE(wide.GetStringRecord(), nullptr);
  EXPECT_FALSE(wide.GetStringRecord()->IsLegacy());
  EXPECT_EQ(wide.GetStringRecord()->WideText()[0], 0x8140);

  // In version 5 the same code becomes two bytes, high one first, and a code that fits one byte
  // stays one: 0x8140 and 0x41 give 81 40 41. In version 6 it was a single wide unit.
  Play(5);
  AsValue bytes =
      Call(&StringProc, kStringFromCharCode, AsValue::Undefined(), {Int(0x8140), Int(0x41)});
  SharedString* body = bytes.GetStringRecord();
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(body->IsLegacy());
  char* raw = body->ToCString();
  ASSERT_NE(raw, nullptr);
  // The literal is in two parts because the A would otherwise be read as a further digit of the
  // hex escape.
  EXPECT_EQ(std::string(raw), "\x81\x40" "A");
  // ToCString returns a copy that the caller owns, to be freed by the string's own allocator; the
  // std::string above has its own bytes.
  body->allocator()->Free(raw);
}

TEST_F(StringNatives, StringObjectsHoldTheirTextAndAnUndeletableLength) {
  Play(6);
  AsValue s = NewString({"abc"});
  AsObject* object = s.GetObject();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->kind(), AsObject::kKindString);
  ASSERT_NE(StringObjectText(object), nullptr);
  const AsValue* length = object->GetPropertyValue("length");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(Text(*length), "3");
  EXPECT_FALSE(object->DeletePropertyByName("length", nullptr));
  EXPECT_NE(object->GetPropertyValue("length"), nullptr);
  // Methods read the stored text, not a conversion of the object.
  EXPECT_EQ(Text(Method(s, kStringCharAt, {1})), "b");
  EXPECT_EQ(Text(Method(s, kStringToString, {})), "abc");
  EXPECT_EQ(Text(Method(s, kStringValueOf, {})), "abc");
  // Without an argument the object holds the empty text.
  AsValue empty = NewString({});
  EXPECT_EQ(Text(Method(empty, kStringValueOf, {})), "");
  EXPECT_EQ(Text(*empty.GetObject()->GetPropertyValue("length")), "0");
}

TEST_F(StringNatives, TheConstructorAsAFunctionAndOnOtherReceivers) {
  Play(6);
  // Called without new the constructor works as a conversion: 12 becomes the primitive text "12",
  // and with nothing to convert the result is undefined. Under new without arguments the object
  // holds the empty text instead.
  EXPECT_TRUE(IsUndefined(Call(&StringProc, kStringConstructor, AsValue::Undefined(), {})));
  AsValue made = Call(&StringProc, kStringConstructor, AsValue::Undefined(), {Int(12)});
  EXPECT_EQ(Type(made), kString);
  EXPECT_EQ(Text(made), "12");
  // toString of a plain object is undefined.
  AsObject* plain = AsObject::New(&player(), false);
  AsValue plain_value = Obj(plain);
  plain->Release(player().ScriptAllocator());
  EXPECT_TRUE(IsUndefined(Method(plain_value, kStringToString, {})));
  // new on a receiver that is no object does nothing.
  AsValue number = Int(5);
  EXPECT_TRUE(IsUndefined(Call(&StringProc, kStringConstructor, number, {Str("x")}, true)));
  // An object holding another class's native data stays as it is.
  AsObject* other = AsObject::New(&player(), false);
  AsValue other_value = Obj(other);
  other->Release(player().ScriptAllocator());
  // A finalizer that does nothing is enough to mark the object as holding native data; the
  // constructor must then leave it alone, or it would replace data that another class has to clean
  // up.
  other->SetNativeFinalizer([](AsObject*, uintptr_t) {});
  Call(&StringProc, kStringConstructor, other_value, {Str("x")}, true);
  EXPECT_EQ(other->kind(), AsObject::kKindPlain);
  EXPECT_EQ(StringObjectText(other), nullptr);
}

TEST_F(StringNatives, HostileIndicesAreClamped) {
  Play(6);
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  // NaN and the infinities convert to 0, so slice(-Infinity, Infinity) is slice(0, 0). 10^12
  // leaves 3567587328 in its low 32 bits, which is -727379968 when signed. A slice start of
  // -2147483648 plus the length 3 is still below 0 and is raised to 0. In substr(2147483647,
  // 2147483647) start plus length would pass the int range, so the two can't simply be added.
  const MethodCase cases[] = {
      {"charAt(NaN)", "abc", kStringCharAt, {kNaN}, {kString, "a"}},
      // 10^12 keeps its low 32 bits (a negative position); 10^15 is beyond
      // the script number's range and converts as an infinity, to 0.
      {"charAt(1e12)", "abc", kStringCharAt, {1e12}, {kString, ""}},
      {"charAt(1e15)", "abc", kStringCharAt, {1e15}, {kString, "a"}},
      {"slice(-Infinity, Infinity)", "abc", kStringSlice, {-kInf, kInf}, {kString, ""}},
      {"slice(-2147483648)", "abc", kStringSlice, {-2147483648.0}, {kString, "abc"}},
      {"substring(NaN, 2)", "abc", kStringSubstring, {kNaN, 2}, {kString, "ab"}},
      {"substring(2147483647, -2147483648)", "abc", kStringSubstring, {2147483647, -2147483648.0},
       {kString, ""}},
      {"substr(2147483647, 2147483647)", "abc", kStringSubstr, {2147483647, 2147483647},
       {kString, ""}},
      {"substr(-2147483648, 2)", "abc", kStringSubstr, {-2147483648.0, 2}, {kString, "ab"}},
      {"indexOf(b, -2147483648)", "abc", kStringIndexOf, {"b", -2147483648.0}, {kInt, "1"}},
      {"lastIndexOf(b, 2147483647)", "abc", kStringLastIndexOf, {"b", 2147483647}, {kInt, "1"}},
      {"split limit NaN", "a,b", kStringSplit, {",", kNaN}, {kUndefined, ""}},
  };
  for (const MethodCase& c : cases) {
    SCOPED_TRACE(c.name);
    AsValue r = Method(c.text, c.index, c.args);
    if (c.index == kStringSplit) {
      // NaN converts to 0: an empty array.
      EXPECT_EQ(Elements(r), Strings{});
      continue;
    }
    EXPECT_EQ(Type(r), c.want.type);
    EXPECT_EQ(Text(r), c.want.text);
  }
}

// A million units of one letter and a needle of half as many that matches
// nowhere: a direct comparison at every position would take 5 * 10^11
// steps; the searches must stay linear.
TEST_F(StringNatives, SearchesAndSplitsOfHugeTextsStayLinear) {
  Play(6);
  const std::string text(1 << 20, 'a');
  const std::string needle = std::string(1 << 19, 'a') + "b";
  const auto start = std::chrono::steady_clock::now();
  AsValue hay = Str(text);
  AsValue near_miss = Str(needle);
  // The needle's run of 2^19 units fits at about half of the positions and fails at its last unit,
  // so work done on the run has to be reused rather than begun again.
  EXPECT_EQ(Text(Call(&StringProc, kStringIndexOf, hay, {near_miss})), "-1");
  EXPECT_EQ(Text(Call(&StringProc, kStringLastIndexOf, hay, {near_miss})), "-1");
  AsValue whole = Call(&StringProc, kStringSplit, hay, {near_miss});
  ASSERT_NE(whole.GetObject(), nullptr);
  EXPECT_EQ(whole.GetObject()->GetLength(), 1);
  // A match at the very end is found from both sides.
  AsValue tail = Str(std::string(1 << 19, 'a') + "b");
  AsValue ends = Str(text + "b");
  // The text is 2^20 + 1 units and the needle 2^19 + 1, so its one match starts at 2^19 = 524288.
  EXPECT_EQ(Text(Call(&StringProc, kStringIndexOf, ends, {tail})), std::to_string(1 << 19));
  EXPECT_EQ(Text(Call(&StringProc, kStringLastIndexOf, ends, {tail})), std::to_string(1 << 19));
  const auto spent = std::chrono::steady_clock::now() - start;
  // The real clock is measured here, not the player's test clock; the cast drops fractions, so
  // anything below 20 full seconds passes.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(spent).count(), 20);
}

// Texts split into single units: every unit a piece, appended once, in
// time linear in the text. A megabyte needs more memory than the test engine
// has: that split has no result (no array with lost elements) and the player
// goes on.
TEST_F(StringNatives, TextsSplitIntoTheirUnitsOrNotAtAll) {
  Play(6);
  const int32_t n = 1 << 16;
  // The last unit differs from the others, so a lost or shifted piece shows up in the loop below
  // and not only in the length.
  AsValue r = Call(&StringProc, kStringSplit, Str(std::string(n - 1, 'x') + "y"), {Str("")});
  AsObject* array = r.GetObject();
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->GetLength(), n);
  int missing = 0;
  for (int32_t i = 0; i < n; ++i) {
    AsValue e = AsValue::Undefined();
    array->GetElement(i, &e);
    missing += Text(e) != (i == n - 1 ? "y" : "x");
    // GetElement gives the value its own hold on the piece, which has to be given back on each
    // turn.
    e.Release(player().ScriptAllocator());
  }
  EXPECT_EQ(missing, 0);

  const auto start = std::chrono::steady_clock::now();
  AsValue huge = Call(&StringProc, kStringSplit, Str(std::string(1 << 20, 'x')), {Str("")});
  // Running out of memory gives undefined rather than a shorter array, which a script could not
  // tell from a real result. The small split at the end makes sure that the player still works.
  EXPECT_TRUE(IsUndefined(huge));
  const auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(spent).count(), 20);
  EXPECT_EQ(Elements(Method("a,b", kStringSplit, {","})), (Strings{"a", "b"}));
}

// A split that passes the frame's time limit is given up: the frame started
// more than 10 s ago on the test clock.
TEST_F(StringNatives, LongSplitsAndCodeListsGiveUpWhenTheFrameIsOverTime) {
  Play(6);
  // One millisecond past the 10 s limit. The mask keeps the difference in the clock's range when
  // Now() is less than 10001 and the subtraction wraps.
  player().frameStartTime = (CorePlayer::Now() - 10001) & CorePlayer::kClockMask;
  EXPECT_TRUE(IsUndefined(Method("a,b", kStringSplit, {","})));
  // The limit goes by the frame's age, not by the work asked for: a single code is refused too,
  // and the same split succeeds once the frame start is set to now.
  EXPECT_TRUE(IsUndefined(Call(&StringProc, kStringFromCharCode, AsValue::Undefined(), {Int(65)})));
  player().frameStartTime = CorePlayer::Now();
  EXPECT_EQ(Elements(Method("a,b", kStringSplit, {","})), (Strings{"a", "b"}));
}

}  // namespace
