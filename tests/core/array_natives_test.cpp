// The Array table on a real player: the constructor as new and as a
// function, each method's result and what it leaves in the array, the index
// rules of slice and splice, the change records for a SharedObject, and
// hostile arrays: a length of 2^31 - 1 over three elements, walks over the
// frame's time, receivers that are no objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/natives/array_natives.h"
#include "tests/core/native_table_fixture.h"

namespace {

using nativetest::NativeTableTest;
using nativetest::Strings;


constexpr int32_t kHugeLength = 0x7FFFFFFF;

class ArrayNatives : public NativeTableTest {
 protected:
  void SetUp() override {
    NativeTableTest::SetUp();
    PlayNothing();
  }
  AsValue Method(AsObject* array, int32_t index, const std::vector<AsValue>& args) {
    return Call(&ArrayProc, index, Obj(array), args);
  }
  // [a, b, c]
  AsObject* Abc() { return TextArray({"a", "b", "c"}); }
  // An array of length 2^31 - 1 holding "a" at 0, "b" at 5 and "z" at the
  // last index.
  AsObject* HugeSparse() {
    AsObject* array = TextArray({"a"});
    AsValue b = Str("b");
    AsValue z = Str("z");
    array->SetElement(5, &b, false);
    array->SetElement(kHugeLength - 1, &z, false);
    EXPECT_EQ(array->GetLength(), kHugeLength);
    return array;
  }
};

TEST_F(ArrayNatives, TheConstructorMakesTheObjectAnArray) {
  struct Case {
    const char* name;
    std::vector<AsValue> args;
    int32_t length;
    Strings elements;
  };
  const Case cases[] = {
      {"no arguments", {}, 0, {}},
      {"one number is the length", {Int(3)}, 3, {"<hole>", "<hole>", "<hole>"}},
      {"one text is an element", {Str("3")}, 1, {"3"}},
      {"several arguments", {Int(1), Str("x"), Bool(true)}, 3, {"1", "x", "true"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AsObject* made = NewObject();
    const AsValue& r = Call(&ArrayProc, kArrayConstruct, Obj(made), c.args, true);
    EXPECT_EQ(r.GetType(), AsValue::kTypeUndefined) << "new gives the object it ran on";
    EXPECT_EQ(made->kind(), AsObject::kKindArray);
    EXPECT_EQ(made->GetLength(), c.length);
    EXPECT_EQ(Slots(made), c.elements);
  }
  // As a function a new array is made; this is left alone.
  AsObject* self = NewObject();
  const AsValue& r = Call(&ArrayProc, kArrayConstruct, Obj(self), {Int(1), Int(2)});
  AsObject* made = ArrayOf(r);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, self);
  EXPECT_EQ(made->kind(), AsObject::kKindArray);
  EXPECT_EQ(Slots(made), (Strings{"1", "2"}));
  EXPECT_EQ(self->kind(), AsObject::kKindPlain);
}

TEST_F(ArrayNatives, PushPopShiftAndUnshift) {
  AsObject* array = Abc();
  EXPECT_EQ(Text(Method(array, kArrayPush, {Str("d"), Str("e")})), "5");
  EXPECT_EQ(Slots(array), (Strings{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(Text(Method(array, kArrayPop, {})), "e");
  EXPECT_EQ(Text(Method(array, kArrayShift, {})), "a");
  EXPECT_EQ(Slots(array), (Strings{"b", "c", "d"}));
  EXPECT_EQ(Text(Method(array, kArrayUnshift, {Str("x"), Str("y")})), "5");
  EXPECT_EQ(Slots(array), (Strings{"x", "y", "b", "c", "d"}));
  EXPECT_EQ(Text(Method(array, kArrayUnshift, {})), "5");
  AsObject* empty = TextArray({});
  EXPECT_EQ(Method(empty, kArrayShift, {}).GetType(), AsValue::kTypeUndefined);
  EXPECT_EQ(Method(empty, kArrayPop, {}).GetType(), AsValue::kTypeUndefined);
  EXPECT_EQ(empty->GetLength(), 0);
}

TEST_F(ArrayNatives, ConcatTakesTheElementsOfArraysAndOtherValuesWhole) {
  AsObject* array = Abc();
  AsObject* other = TextArray({"d", "e"});
  AsObject* plain = NewObject();
  AsObject* joined = ArrayOf(Method(array, kArrayConcat, {Obj(other), Str("f"), Obj(plain)}));
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(Slots(joined), (Strings{"a", "b", "c", "d", "e", "f", "[type Object]"}));
  EXPECT_EQ(Slots(array), (Strings{"a", "b", "c"}));
  // Trailing holes of an argument keep their places.
  AsObject* holes = TextArray({"g"});
  holes->SetArrayLength(3, true);
  AsObject* with_holes = ArrayOf(Method(array, kArrayConcat, {Obj(holes), Str("h")}));
  EXPECT_EQ(Slots(with_holes), (Strings{"a", "b", "c", "g", "<hole>", "<hole>", "h"}));
}

TEST_F(ArrayNatives, SliceCountsNegativeIndexesFromTheEnd) {
  struct Case {
    const char* name;
    std::vector<AsValue> args;
    Strings want;
  };
  const Case cases[] = {
      {"slice()", {}, {"a", "b", "c"}},
      {"slice(-2)", {Int(-2)}, {"b", "c"}},
      {"slice(2, 1)", {Int(2), Int(1)}, {}},
      {"slice(1)", {Int(1)}, {"b", "c"}},
      {"slice(undefined, 2)", {Undef(), Int(2)}, {"a", "b"}},
      {"slice(-10)", {Int(-10)}, {"a", "b", "c"}},
      {"slice(0, -1)", {Int(0), Int(-1)}, {"a", "b"}},
      {"slice(1, 99)", {Int(1), Int(99)}, {"b", "c"}},
      {"slice(1, undefined)", {Int(1), Undef()}, {"b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AsObject* array = Abc();
    AsObject* part = ArrayOf(Method(array, kArraySlice, c.args));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(Slots(part), c.want);
    EXPECT_EQ(Slots(array), (Strings{"a", "b", "c"}));
  }
}

TEST_F(ArrayNatives, JoinAndToString) {
  AsObject* array = Abc();
  EXPECT_EQ(Text(Method(array, kArrayJoin, {})), "a,b,c");
  EXPECT_EQ(Text(Method(array, kArrayJoin, {Str(" - ")})), "a - b - c");
  EXPECT_EQ(Text(Method(array, kArrayJoin, {Int(0)})), "a0b0c");
  EXPECT_EQ(Text(Method(array, kArrayToString, {Str("-")})), "a,b,c");
  // Holes and undefined print as undefined does in the running version.
  AsObject* holes = TextArray({"a"});
  holes->SetArrayLength(3, true);
  EXPECT_EQ(Text(Method(holes, kArrayJoin, {})), "a,undefined,undefined");
  EXPECT_EQ(Text(Method(TextArray({}), kArrayJoin, {})), "");
  // A long text grows without losing anything.
  std::vector<AsValue> many;
  for (int i = 0; i < 5000; ++i) many.push_back(Int(i % 10));
  const std::string joined = Text(Method(NewArray(many), kArrayJoin, {Str("")}));
  ASSERT_EQ(joined.size(), 5000u);
  EXPECT_EQ(joined.substr(0, 12), "012345678901");
}

// join in newer code gives one string of the running version, read as
// UTF-8. An 8-bit string of older code is converted from its code page
// (Latin-1 here) first: read as UTF-8 as it was, its high byte at the end
// was a cut sequence that took the separator after it with it, so that
// characters were lost. Strings and numbers keep their units; an object
// gives its text.
TEST_F(ArrayNatives, JoinReadsTheWholeTextBackAsOneString) {
  AsValue legacy = AsValue::Undefined();
  legacy.SetStringBytes(cells(), {"\xC3", 1}, 5, 1);
  Keep(legacy);
  AsObject* plain = NewObject();
  const std::string object_text = Text(Obj(plain));
  struct Case {
    const char* name;
    std::vector<AsValue> elements;
    std::string want;
  };
  const Case cases[] = {
      {"strings and numbers", {Str("\xC3\xA9"), Int(12), Num(-1.5), Str("\xEF\xBF\xBF")},
       "\xC3\xA9,12,-1.5,\xEF\xBF\xBF"},
      {"an 8-bit string keeps its character and the separator after it",
       {Str("\xC3\xA9"), legacy, Str("x"), Str("y")}, "\xC3\xA9,\xC3\x83,x,y"},
      {"an 8-bit string first", {legacy, Str("x")}, "\xC3\x83,x"},
      {"an object among strings", {Str("a"), Obj(plain), Str("\xC3\xA9")},
       "a," + object_text + ",\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AsValue joined = Method(NewArray(c.elements), kArrayJoin, {});
    ASSERT_EQ(Type(joined), AsValue::kTypeString);
    EXPECT_FALSE(joined.GetStringRecord()->IsLegacy());
    EXPECT_EQ(Text(joined), c.want);
  }
  // An 8-bit separator is converted the same way.
  EXPECT_EQ(Text(Method(TextArray({"a", "b", "c"}), kArrayJoin, {legacy})),
            "a\xC3\x83" "b\xC3\x83" "c");
}

TEST_F(ArrayNatives, SpliceRemovesAndInserts) {
  struct Case {
    const char* name;
    std::vector<AsValue> args;
    Strings left;
    const char* result;  // the removed elements, "<undefined>" for none
  };
  const Case cases[] = {
      {"splice(1)", {Int(1)}, {"a"}, "b,c"},
      {"splice(-1, 1, x, y)", {Int(-1), Int(1), Str("x"), Str("y")}, {"a", "b", "x", "y"}, "c"},
      {"splice(1, 0, x)", {Int(1), Int(0), Str("x")}, {"a", "x", "b", "c"}, ""},
      {"splice(0, 99)", {Int(0), Int(99)}, {}, "a,b,c"},
      {"splice(5, 1, x)", {Int(5), Int(1), Str("x")}, {"a", "b", "c", "x"}, ""},
      {"splice()", {}, {"a", "b", "c"}, "<undefined>"},
      {"splice(undefined)", {Undef()}, {"a", "b", "c"}, "<undefined>"},
      {"splice(1, undefined)", {Int(1), Undef()}, {"a", "b", "c"}, "<undefined>"},
      {"splice(1, -1)", {Int(1), Int(-1)}, {"a", "b", "c"}, "<undefined>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AsObject* array = Abc();
    AsObject* removed = ArrayOf(Method(array, kArraySplice, c.args));
    EXPECT_EQ(removed ? Joined(removed) : "<undefined>", c.result);
    EXPECT_EQ(Slots(array), c.left);
  }
}

TEST_F(ArrayNatives, ReverseAnswersTheArray) {
  AsObject* array = TextArray({"a", "b", "c", "d"});
  EXPECT_EQ(ArrayOf(Method(array, kArrayReverse, {})), array);
  EXPECT_EQ(Slots(array), (Strings{"d", "c", "b", "a"}));
  AsObject* odd = Abc();
  Method(odd, kArrayReverse, {});
  EXPECT_EQ(Slots(odd), (Strings{"c", "b", "a"}));
}

TEST_F(ArrayNatives, AReceiverThatIsNoObjectGetsNothing) {
  for (int32_t index = kArrayPush; index <= kArraySortOn + 1; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(Call(&ArrayProc, index, Str("abc"), {Int(1)}).GetType(), AsValue::kTypeUndefined);
    EXPECT_EQ(Call(&ArrayProc, index, Undef(), {Int(1)}).GetType(), AsValue::kTypeUndefined);
  }
}

// ---- Change records ----

class RecordingPlayer : public movietest::ClockPlayer {
 public:
  explicit RecordingPlayer(EngineContext* context) : ClockPlayer(context) {}
  bool TrackSharedObjectChange(AsObject*, AsName* name) override {
    changes.push_back(name ? name->text() : "<none>");
    return true;
  }
  Strings changes;
};

class ArrayChangeRecords : public NativeTableTest {
 protected:
  void SetUp() override {
    NativeTableTest::SetUp();
    recorder = UsePlayer<RecordingPlayer>();
    PlayNothing();
  }
  RecordingPlayer* recorder = nullptr;
};

TEST_F(ArrayChangeRecords, MethodsThatChangeTheArrayRecordItFirst) {
  struct Case {
    const char* name;
    int32_t index;
    std::vector<AsValue> args;
    Strings want;
  };
  const Case cases[] = {
      {"push records each element written", kArrayPush, {Str("x"), Str("y")}, {"length", "3", "4"}},
      {"pop", kArrayPop, {}, {"length"}},
      {"concat changes nothing", kArrayConcat, {Str("x")}, {}},
      {"shift", kArrayShift, {}, {"length"}},
      {"unshift records each element written", kArrayUnshift, {Str("x"), Str("y")},
       {"length", "0", "1"}},
      {"slice changes nothing", kArraySlice, {Int(1)}, {}},
      {"join changes nothing", kArrayJoin, {}, {}},
      {"splice", kArraySplice, {Int(1)}, {"length"}},
      {"toString changes nothing", kArrayToString, {}, {}},
      {"sort", kArraySort, {}, {"length"}},
      {"sort that does nothing", kArraySort, {Str("x")}, {"length"}},
      {"reverse", kArrayReverse, {}, {"length"}},
      {"sortOn", kArraySortOn, {Str("k")}, {"length"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AsObject* array = TextArray({"c", "a", "b"});
    recorder->changes.clear();
    Call(&ArrayProc, c.index, Obj(array), c.args);
    EXPECT_EQ(recorder->changes, c.want);
  }
}

// ---- Hostile arrays ----

TEST_F(ArrayNatives, AHugeSparseArrayCostsWhatItHolds) {
  // Each of these would walk 2^31 positions if it followed the length.
  {
    SCOPED_TRACE("slice");
    AsObject* part = ArrayOf(Method(HugeSparse(), kArraySlice, {Int(1)}));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetLength(), kHugeLength - 1);
    EXPECT_EQ(Members(part), (Strings{"4=b", "2147483645=z"}));
  }
  {
    SCOPED_TRACE("concat");
    AsObject* joined = ArrayOf(Method(HugeSparse(), kArrayConcat, {Str("after")}));
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->GetLength(), kHugeLength);
    // The element past the largest index has no place.
    EXPECT_EQ(Members(joined), (Strings{"0=a", "5=b", "2147483646=z"}));
  }
  {
    SCOPED_TRACE("reverse");
    AsObject* array = HugeSparse();
    Method(array, kArrayReverse, {});
    EXPECT_EQ(Members(array), (Strings{"0=z", "2147483641=b", "2147483646=a"}));
  }
  {
    SCOPED_TRACE("shift");
    AsObject* array = HugeSparse();
    EXPECT_EQ(Text(Method(array, kArrayShift, {})), "a");
    EXPECT_EQ(array->GetLength(), kHugeLength - 1);
    EXPECT_EQ(Members(array), (Strings{"4=b", "2147483645=z"}));
  }
  {
    SCOPED_TRACE("unshift");
    AsObject* array = HugeSparse();
    EXPECT_EQ(Text(Method(array, kArrayUnshift, {Str("new")})), std::to_string(kHugeLength));
    EXPECT_EQ(Members(array), (Strings{"0=new", "1=a", "6=b"}));
  }
  {
    SCOPED_TRACE("splice");
    AsObject* array = HugeSparse();
    AsObject* removed = ArrayOf(Method(array, kArraySplice, {Int(0), Int(5), Str("x"), Str("y")}));
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(Members(removed), (Strings{"0=a"}));
    EXPECT_EQ(removed->GetLength(), 5);
    EXPECT_EQ(array->GetLength(), kHugeLength - 3);
    EXPECT_EQ(Members(array), (Strings{"0=x", "1=y", "2=b", "2147483643=z"}));
  }
  {
    SCOPED_TRACE("join: the separators alone do not fit");
    AsObject* array = HugeSparse();
    EXPECT_EQ(Method(array, kArrayJoin, {}).GetType(), AsValue::kTypeUndefined);
  }
  {
    SCOPED_TRACE("sort: no room for the copies");
    AsObject* array = HugeSparse();
    EXPECT_EQ(Method(array, kArraySort, {}).GetType(), AsValue::kTypeUndefined);
    EXPECT_EQ(Method(array, kArraySortOn, {Str("k")}).GetType(), AsValue::kTypeUndefined);
    EXPECT_EQ(Members(array), (Strings{"0=a", "5=b", "2147483646=z"}));
  }
}

// SWF 6 code prints undefined as nothing: with an empty separator the holes
// of a huge array add nothing and cost nothing.
class ArrayNativesSwf6 : public ArrayNatives {
 protected:
  void SetUp() override {
    NativeTableTest::SetUp();
    PlayNothing(6);
  }
};

TEST_F(ArrayNativesSwf6, EmptyTextsJoinWithoutWalkingTheHoles) {
  AsObject* array = HugeSparse();
  EXPECT_EQ(Text(Method(array, kArrayJoin, {Str("")})), "abz");
  // A separator makes the text too large.
  EXPECT_EQ(Method(array, kArrayJoin, {Str(",")}).GetType(), AsValue::kTypeUndefined);
}

TEST_F(ArrayNatives, HugeLengthsAndNegativeLengths) {
  // new Array(2^31 - 1) only sets the length.
  AsObject* made = NewObject();
  Call(&ArrayProc, kArrayConstruct, Obj(made), {Int(kHugeLength)}, true);
  EXPECT_EQ(made->GetLength(), kHugeLength);
  EXPECT_EQ(Members(made), Strings{});
  // The length cannot pass the largest index.
  EXPECT_EQ(Text(Method(made, kArrayPush, {Str("x")})), std::to_string(kHugeLength));
  EXPECT_EQ(Text(Method(made, kArrayUnshift, {Str("y")})), std::to_string(kHugeLength));
  // A negative length reads as an empty array.
  AsObject* negative = Abc();
  negative->SetArrayLength(-5, true);
  EXPECT_EQ(Text(Method(negative, kArrayJoin, {})), "");
  EXPECT_EQ(Method(negative, kArrayShift, {}).GetType(), AsValue::kTypeUndefined);
  EXPECT_EQ(ArrayOf(Method(negative, kArraySlice, {Int(-2)}))->GetLength(), 0);
}

TEST_F(ArrayNatives, WalksStopWhenTheFrameIsOverTime) {
  std::vector<AsValue> many;
  for (int i = 0; i < 4000; ++i) many.push_back(Int(i));
  AsObject* array = NewArray(many);
  clock->Advance(10001);
  EXPECT_EQ(Method(array, kArrayJoin, {}).GetType(), AsValue::kTypeUndefined);
  EXPECT_EQ(Method(array, kArraySlice, {}).GetType(), AsValue::kTypeUndefined);
  EXPECT_EQ(Method(array, kArraySort, {}).GetType(), AsValue::kTypeUndefined);
  // A splice that cannot finish changes nothing.
  EXPECT_EQ(Method(array, kArraySplice, {Int(1), Int(1)}).GetType(), AsValue::kTypeUndefined);
  EXPECT_EQ(array->GetLength(), 4000);
  EXPECT_EQ(Slots(array)[1], "1");
  // Within the frame's time they run.
  player().frameStartTime = clock->now();
  EXPECT_EQ(Text(Method(array, kArrayJoin, {})).substr(0, 6), "0,1,2,");
}

// Scripts calling the methods by name are played end to end in
// tests/engine/numbers_and_arrays_test.cpp.
using ArrayScripts = NativeTableTest;

// An array that holds itself prints itself until the native calls reach the
// recursion limit, which stops the script.
TEST_F(ArrayScripts, AnArrayInsideItselfStopsAtTheRecursionLimit) {
  const Strings traces = RunScript([](swftest::Actions& a) {
    a.Push(0, "Array").NewObject().Push("a").StackSwap().SetVariable();
    a.Push("a").GetVariable().Push(1, "a").GetVariable().Push("push").CallMethod().Pop();
    a.Push("a").GetVariable().Push(1, "a").GetVariable().Push("push").CallMethod().Pop();
    a.Push("before").Trace();
    a.Push(0, "a").GetVariable().Push("join").CallMethod().Pop();
    a.Push("after").Trace();
  });
  EXPECT_EQ(traces, (Strings{"before"}));
  EXPECT_EQ(player().errors, (std::vector<int>{EI_StackLimitReachedError}));
}

}  // namespace
