// The sort engine on a real player, through Array.sort and Array.sortOn and
// directly: the option bits, the argument rules, compare functions (their
// results' integer parts, argument order, functions that throw, stop the
// script, change the array or run past the frame's time), member sorts, the
// quicksort's shape (which ranges partition, how many comparisons, how deep
// the range stack gets) and an abandoned sort that leaves the array alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "player/core/natives/array_natives.h"
#include "player/core/natives/array_sorter.h"
#include "tests/core/native_table_fixture.h"

namespace {

using nativetest::NativeTableTest;
using nativetest::Strings;

constexpr int32_t kCaseInsensitive = ArraySorter::kCaseInsensitive;
constexpr int32_t kDescending = ArraySorter::kDescending;
constexpr int32_t kUniqueSort = ArraySorter::kUniqueSort;
constexpr int32_t kReturnIndexedArray = ArraySorter::kReturnIndexedArray;
constexpr int32_t kNumeric = ArraySorter::kNumeric;

// What the recording compare function saw and how it answers.
struct CompareRecord {
  Strings pairs;  // "a|b" per call, first argument first
  enum Answer { kDifference, kConstant } answer = kDifference;
  double constant = 0;
  TestClock* clock = nullptr;
  uint32_t advance_ms = 0;  // the clock moves this much per call
  int abort_at = -1;        // the call that stops the script
};
CompareRecord* g_compare = nullptr;

void RecordingCompare(AsNativeCall* call) {
  CorePlayer* p = call->player;
  std::string a, b;
  if (call->argc >= 2) {
    for (int i = 0; i < 2; ++i) {
      char* t = p->ValueToString(&call->args[i]);
      (i == 0 ? a : b) = t ? t : "";
      if (t) p->ScriptAllocator()->Free(t);
    }
  }
  g_compare->pairs.push_back(a + "|" + b);
  if (g_compare->clock) g_compare->clock->Advance(g_compare->advance_ms);
  if (static_cast<int>(g_compare->pairs.size()) == g_compare->abort_at) p->AbortScript();
  FixedNumber result;
  if (g_compare->answer == CompareRecord::kConstant) {
    double d = g_compare->constant;
    uint64_t bits = 0;
    memcpy(&bits, &d, sizeof bits);
    result.FromDouble(static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32));
  } else if (call->argc >= 2) {
    result = p->ValueToNumber(&call->args[0]);
    result.Sub(p->ValueToNumber(&call->args[1]));
  }
  call->result.SetNumber(p->ScriptAllocator(), result);
}

class ArraySorting : public NativeTableTest {
 protected:
  void SetUp() override {
    NativeTableTest::SetUp();
    g_compare = &record;
  }
  void TearDown() override {
    g_compare = nullptr;
    NativeTableTest::TearDown();
  }
  AsValue Sort(AsObject* array, const std::vector<AsValue>& args) {
    return Call(&ArrayProc, kArraySort, Obj(array), args);
  }
  AsValue Compare() { return Obj(NativeFunction(&RecordingCompare, 0)); }
  // An object {name: value} (another member "id" names it).
  AsObject* Record(const char* id, const char* name = nullptr, AsValue value = AsValue::Undefined()) {
    AsObject* o = NewObject();
    SetMember(o, "id", Str(id));
    if (name) SetMember(o, name, value);
    return o;
  }
  std::string Ids(AsObject* array) {
    std::string out;
    for (int32_t i = 0; i < array->GetLength(); ++i) {
      ScopedValue v(cells());
      array->GetElement(i, &v.value);
      AsObject* o = player().ObjectOfValue(&v.value);
      const AsValue* id = o ? o->GetPropertyValue("id") : nullptr;
      out += id ? Text(*id) : "?";
    }
    return out;
  }

  // The property records in their order (what for..in and the
  // serializers walk): name=value/flags/sets each.
  std::string Layout(AsObject* o) {
    std::string out;
    for (AsProperty* p = o->first_property(); p; p = p->next) {
      out += std::string(p->name->text()) + "=" + Text(p->value) + "/" + std::to_string(p->flags) +
             "/" + std::to_string(p->ModificationCount()) + " ";
    }
    return out;
  }

  CompareRecord record;
};

TEST_F(ArraySorting, OptionsDecideTheOrderAndTheResult) {
  PlayNothing();
  struct Case {
    const char* name;
    std::vector<int32_t> numbers;  // used when texts is empty
    Strings texts;
    int32_t options;
    const char* result;  // "array", "0", or the elements of a new array
    const char* after;   // the array's elements afterwards
  };
  const Case cases[] = {
      {"text order", {100, 25, 3}, {}, 0, "array", "100,25,3"},
      {"numeric", {100, 25, 3}, {}, kNumeric, "array", "3,25,100"},
      {"[3, 1, 2]", {3, 1, 2}, {}, 0, "array", "1,2,3"},
      {"[10, 9, 1] as texts", {10, 9, 1}, {}, 0, "array", "1,10,9"},
      {"[10, 9, 1] numeric", {10, 9, 1}, {}, kNumeric, "array", "1,9,10"},
      {"descending", {1, 3, 2}, {}, kNumeric | kDescending, "array", "3,2,1"},
      {"code units", {}, {"b", "A", "a", "_"}, 0, "array", "A,_,a,b"},
      {"case ignored: underscore after z", {}, {"_", "z", "A"}, kCaseInsensitive, "array",
       "A,z,_"},
      {"unique fails", {}, {"x", "y", "x"}, kUniqueSort, "0", "x,y,x"},
      {"unique [1, 2, 2]", {1, 2, 2}, {}, kUniqueSort, "0", "1,2,2"},
      {"unique holds", {3, 1, 2}, {}, kUniqueSort, "array", "1,2,3"},
      {"indexes, numeric", {20, 10, 30}, {}, kReturnIndexedArray | kNumeric, "1,0,2", "20,10,30"},
      {"indexes", {3, 1, 2}, {}, kReturnIndexedArray, "1,2,0", "3,1,2"},
      {"indexes, descending", {3, 1, 2}, {}, kReturnIndexedArray | kDescending, "0,2,1",
       "3,1,2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AsObject* array = c.texts.empty() ? IntArray(c.numbers) : TextArray(c.texts);
    const AsValue& r = Sort(array, {Int(c.options)});
    if (std::string(c.result) == "array") {
      EXPECT_EQ(ArrayOf(r), array);
    } else if (std::string(c.result) == "0") {
      EXPECT_EQ(r.GetType(), AsValue::kTypeInt);
      EXPECT_EQ(r.GetInt(), 0);
    } else {
      AsObject* made = ArrayOf(r);
      ASSERT_NE(made, nullptr);
      ASSERT_NE(made, array);
      EXPECT_EQ(Joined(made), c.result);
    }
    EXPECT_EQ(Joined(array), c.after);
  }
}

TEST_F(ArraySorting, CaseInsensitiveSortPutsTheTwoLettersTogether) {
  PlayNothing();
  AsObject* array = TextArray({"b", "A", "a"});
  Sort(array, {Int(kCaseInsensitive)});
  const Strings sorted = Slots(array);
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[2], "b");
  EXPECT_TRUE((sorted[0] == "A" && sorted[1] == "a") || (sorted[0] == "a" && sorted[1] == "A"));
}

TEST_F(ArraySorting, ArgumentsChooseFunctionAndOptions) {
  PlayNothing();
  struct Case {
    const char* name;
    std::vector<AsValue> args;
    bool sorted;
    const char* after;
  };
  const Case cases[] = {
      {"no arguments", {}, true, "1,10,9"},
      {"options, then numeric options win", {Int(0), Int(kNumeric)}, true, "1,9,10"},
      {"options, then a text", {Int(kNumeric), Str("x")}, true, "1,9,10"},
      {"a text does nothing", {Str("x")}, false, "10,9,1"},
      {"undefined does nothing", {Undef()}, false, "10,9,1"},
      {"a function and options", {Compare(), Int(kDescending)}, true, "10,9,1"},
      {"a function and a text", {Compare(), Str("16")}, true, "1,9,10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record.pairs.clear();
    AsObject* array = IntArray({10, 9, 1});
    const AsValue& r = Sort(array, c.args);
    EXPECT_EQ(r.GetType() == AsValue::kTypeObject, c.sorted);
    EXPECT_EQ(Joined(array), c.after);
  }
  // A string argument costs no comparison.
  record.pairs.clear();
  Sort(IntArray({2, 1}), {Str("x"), Compare()});
  EXPECT_TRUE(record.pairs.empty());
}

TEST_F(ArraySorting, CompareResultsCountByTheirFloor) {
  PlayNothing();
  struct Case {
    const char* name;
    double answer;
    bool unique;  // no neighbours compared equal
  };
  const Case cases[] = {
      {"0.5 is equal", 0.5, false},
      {"-0.5 is less", -0.5, true},
      {"0 is equal", 0, false},
      {"1e10 is greater", 1e10, true},
      {"NaN is equal", std::nan(""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record.answer = CompareRecord::kConstant;
    record.constant = c.answer;
    AsObject* array = IntArray({3, 1, 2});
    const AsValue& r = Sort(array, {Compare(), Int(kUniqueSort)});
    if (c.unique) {
      EXPECT_EQ(ArrayOf(r), array);
    } else {
      EXPECT_EQ(r.GetType(), AsValue::kTypeInt);
      EXPECT_EQ(Joined(array), "3,1,2");
    }
  }
}

TEST_F(ArraySorting, LargeDifferencesKeepTheirSign) {
  PlayNothing();
  // a - b of these is a multiple of 2^32: its low 32 bits are 0.
  AsObject* array = NewArray({Num(8589934592.0), Int(0), Num(4294967296.0)});
  Sort(array, {Compare()});
  EXPECT_EQ(Joined(array), "0,4294967296,8589934592");
}

TEST_F(ArraySorting, TheFirstValueIsTheFirstArgument) {
  PlayNothing();
  // Ten elements go straight to the final pass, which starts at the end.
  AsObject* array = IntArray({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  Sort(array, {Compare()});
  ASSERT_FALSE(record.pairs.empty());
  EXPECT_EQ(record.pairs[0], "8|9");
}

TEST_F(ArraySorting, ElevenElementsPartitionOnceAndTenOnlyTakeTheFinalPass) {
  PlayNothing();
  struct Case {
    int32_t count;
    const char* first_pair;
    int64_t comparisons;
  };
  // Ten in order: 9 comparisons backwards, then one for each of 8 entries.
  // Eleven in order: the median of three (3), one partition (5 up, 3
  // down), both parts short, then the final pass (10 + 9).
  const Case cases[] = {{10, "8|9", 17}, {11, "5|0", 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < c.count; ++i) numbers.push_back(i);
    record.pairs.clear();
    AsObject* array = IntArray(numbers);
    ArraySorter sorter(&player(), &level0(), NativeFunction(&RecordingCompare, 0), 0);
    ASSERT_TRUE(sorter.Prepare(array));
    ASSERT_TRUE(sorter.Sort());
    EXPECT_EQ(record.pairs[0], c.first_pair);
    EXPECT_EQ(sorter.comparisons(), c.comparisons);
    EXPECT_EQ(static_cast<int64_t>(record.pairs.size()), c.comparisons);
    for (int32_t i = 0; i < c.count; ++i) EXPECT_EQ(sorter.order()[i], i);
  }
}

TEST_F(ArraySorting, TheRangeStackStaysShallowForAnyInput) {
  PlayNothing();
  constexpr int32_t kCount = 12000;
  // The bound: one pair per halving of ranges long enough to partition,
  // and the pair being split.
  const int32_t bound = 2 * (static_cast<int32_t>(std::floor(std::log2(kCount / 11.0))) + 2);
  struct Case {
    const char* name;
    int32_t (*value)(int32_t i);
  };
  const Case cases[] = {
      {"ascending", [](int32_t i) { return i; }},
      {"descending", [](int32_t i) { return kCount - i; }},
      {"all equal", [](int32_t) { return 7; }},
      {"organ pipe", [](int32_t i) { return i < kCount / 2 ? i : kCount - i; }},
      {"scrambled", [](int32_t i) { return static_cast<int32_t>((i * 7919u) % 10007u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < kCount; ++i) numbers.push_back(c.value(i));
    AsObject* array = IntArray(numbers);
    ArraySorter sorter(&player(), &level0(), nullptr, kNumeric);
    ASSERT_TRUE(sorter.Prepare(array));
    ASSERT_TRUE(sorter.Sort());
    EXPECT_LE(sorter.stack_high_water(), bound);
    std::vector<int32_t> want = numbers;
    std::sort(want.begin(), want.end());
    for (int32_t i = 0; i < kCount; ++i) ASSERT_EQ(numbers[sorter.order()[i]], want[i]) << i;
  }
}

TEST_F(ArraySorting, PastTheFramesTimeTheSortIsAbandoned) {
  PlayNothing();
  std::vector<int32_t> numbers;
  for (int32_t i = 30; i > 0; --i) numbers.push_back(i);
  AsObject* array = IntArray(numbers);
  const std::string before = Joined(array);
  // Each comparison takes a second of the frame: the twelfth finds the
  // frame past its 10,000 ms.
  record.clock = clock.get();
  record.advance_ms = 1000;
  const AsValue& r = Sort(array, {Compare()});
  EXPECT_EQ(r.GetType(), AsValue::kTypeUndefined);
  EXPECT_EQ(record.pairs.size(), 11u);
  EXPECT_EQ(Joined(array), before);
  // The built-in compare looks at the clock too.
  player().frameStartTime = clock->now() - 10001;
  EXPECT_EQ(Sort(array, {Int(kNumeric)}).GetType(), AsValue::kTypeUndefined);
  EXPECT_EQ(Joined(array), before);
  player().frameStartTime = clock->now();
  EXPECT_EQ(ArrayOf(Sort(array, {Int(kNumeric)})), array);
  EXPECT_EQ(Slots(array)[0], "1");
}

TEST_F(ArraySorting, ACompareFunctionThatStopsTheScriptAbandonsTheSort) {
  PlayNothing();
  AsObject* array = IntArray({5, 3, 4, 1, 2});
  record.abort_at = 3;
  EXPECT_EQ(Sort(array, {Compare()}).GetType(), AsValue::kTypeUndefined);
  EXPECT_EQ(record.pairs.size(), 3u);
  EXPECT_EQ(Joined(array), "5,3,4,1,2");
  player().SetAbortScript(0);
}

TEST_F(ArraySorting, SortOnComparesMembersNameByName) {
  PlayNothing();
  AsObject* a = Record("a", "age", Int(30));
  AsObject* b = Record("b", "age", Int(5));
  AsObject* c = Record("c");
  struct Case {
    const char* name;
    int32_t options;
    const char* ids;
  };
  // A missing member compares as undefined, by its text.
  const Case cases[] = {
      {"texts", 0, "abc"},
      {"numbers, undefined as text", kNumeric, "bac"},
      {"descending", kNumeric | kDescending, "cab"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    AsObject* array = NewArray({Obj(c), Obj(b), Obj(a)});
    EXPECT_EQ(ArrayOf(Call(&ArrayProc, kArraySortOn, Obj(array), {Str("age"), Int(k.options)})), array);
    EXPECT_EQ(Ids(array), k.ids);
  }
  // Several names: the first that decides.
  AsObject* x = Record("x", "k", Int(1));
  SetMember(x, "m", Int(2));
  AsObject* y = Record("y", "k", Int(1));
  SetMember(y, "m", Int(1));
  AsObject* z = Record("z", "k", Int(0));
  AsObject* names = TextArray({"k", "m"});
  AsObject* array = NewArray({Obj(x), Obj(y), Obj(z)});
  Call(&ArrayProc, kArraySortOn, Obj(array), {Obj(names), Int(kNumeric)});
  EXPECT_EQ(Ids(array), "zyx");
  // Values that are no objects compare themselves.
  AsObject* mixed = NewArray({Str("b"), Obj(x), Str("a")});
  Call(&ArrayProc, kArraySortOn, Obj(mixed), {Str("k")});
  EXPECT_EQ(Joined(mixed), "[type Object],a,b");
  // Without arguments nothing happens.
  EXPECT_EQ(Call(&ArrayProc, kArraySortOn, Obj(mixed), {}).GetType(), AsValue::kTypeUndefined);
}

// sortOn reads plain members once when nothing a comparison runs can
// change them; it must order exactly as looking them up at every
// comparison does, with as many comparisons. Members that are objects, or
// elements that are not, leave the lookups in place.
TEST_F(ArraySorting, MembersReadOnceSortAsMembersLookedUp) {
  PlayNothing();
  auto Half = [this](int32_t k) {
    const double d = k + 0.5;
    uint64_t bits = 0;
    memcpy(&bits, &d, sizeof bits);
    FixedNumber n;
    n.FromDouble(static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32));
    return NumberValue(n);
  };
  // 150 records, scrambled, with duplicates, holes and every plain type.
  std::vector<AsValue> records;
  for (int32_t i = 0; i < 150; ++i) {
    AsObject* o = NewObject();
    const int32_t k = static_cast<int32_t>((i * 7919u) % 37u);
    switch (i % 7) {
      case 0: SetMember(o, "k", Int(k)); break;
      case 1: SetMember(o, "k", Str(("w" + std::to_string(k)).c_str())); break;
      case 2: SetMember(o, "k", Str(k % 2 ? "Ab" : "aB")); break;
      case 3: SetMember(o, "k", Half(k)); break;
      case 4: SetMember(o, "k", k % 2 ? Bool(true) : Null()); break;
      case 5: break;  // no member
      default: SetMember(o, "k", Undef()); break;
    }
    if (i % 3) SetMember(o, "m", Int(static_cast<int32_t>((i * 31u) % 11u)));
    records.push_back(Obj(o));
  }
  AsObject* plain_toString = NewObject();
  std::vector<AsValue> with_object = records;
  AsObject* holder = NewObject();
  SetMember(holder, "k", Obj(plain_toString));
  with_object[40] = Obj(holder);
  std::vector<AsValue> with_text = records;
  with_text[75] = Str("loose");
  struct Case {
    const char* name;
    const std::vector<AsValue>* values;
    Strings fields;
    int32_t options;
    bool read;
  };
  const Case cases[] = {
      {"texts", &records, {"k"}, 0, true},
      {"numbers", &records, {"k"}, kNumeric, true},
      {"case ignored", &records, {"k"}, kCaseInsensitive, true},
      {"descending", &records, {"k"}, kDescending | kNumeric, true},
      {"two names", &records, {"k", "m"}, kNumeric, true},
      {"a name no record has", &records, {"none", "m"}, 0, true},
      {"a member that is an object", &with_object, {"k"}, 0, false},
      {"an element that is no object", &with_text, {"k"}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> orders[2];
    int64_t comparisons[2] = {};
    for (int looked_up = 0; looked_up < 2; ++looked_up) {
      AsObject* array = NewArray(*c.values);
      AsValue fields = c.fields.size() == 1 ? Str(c.fields[0].c_str()) : Obj(TextArray(c.fields));
      ArraySorter sorter(&player(), &level0(), nullptr, c.options);
      if (looked_up) sorter.LookMembersUp();
      ASSERT_TRUE(sorter.SetFields(&fields));
      ASSERT_TRUE(sorter.Prepare(array));
      ASSERT_TRUE(sorter.Sort());
      EXPECT_EQ(sorter.members_read(), c.read && !looked_up);
      orders[looked_up].assign(sorter.order(), sorter.order() + sorter.count());
      comparisons[looked_up] = sorter.comparisons();
    }
    EXPECT_EQ(orders[0], orders[1]);
    EXPECT_EQ(comparisons[0], comparisons[1]);
  }
}

TEST_F(ArraySorting, DescendingReversesEqualElementsToo) {
  PlayNothing();
  // Short arrays take only the insertion pass, which keeps equal elements
  // in order; descending then reverses them.
  AsObject* p = Record("p", "k", Int(1));
  AsObject* q = Record("q", "k", Int(1));
  AsObject* r = Record("r", "k", Int(0));
  AsObject* up = NewArray({Obj(p), Obj(q), Obj(r)});
  Call(&ArrayProc, kArraySortOn, Obj(up), {Str("k"), Int(kNumeric)});
  EXPECT_EQ(Ids(up), "rpq");
  AsObject* down = NewArray({Obj(p), Obj(q), Obj(r)});
  Call(&ArrayProc, kArraySortOn, Obj(down), {Str("k"), Int(kNumeric | kDescending)});
  EXPECT_EQ(Ids(down), "qpr");
}

// Stores into a plain array find its records without names; an array with
// a watch goes the general way, by name. Both must leave the same records
// in the same order: a sorted element that moved is deleted and made again
// (last in the order, its flags gone), one that stayed is not touched.
TEST_F(ArraySorting, ElementsWrittenWithoutNamesMatchTheGeneralWay) {
  PlayNothing();
  AsObject* watcher = NativeFunction(&RecordingCompare, 0);
  AsValue callback = Obj(watcher);
  AsName* other = AsNameTable::Intern("unrelated", &player());
  ASSERT_NE(other, nullptr);
  struct Case {
    const char* name;
    std::vector<AsValue> values;
    std::vector<AsValue> args;
    void (*prepare)(AsObject* array, AsValue* spare);
  };
  const Case cases[] = {
      {"texts, one stays", {Str("b"), Str("a"), Str("c"), Str("e"), Str("d")}, {}, nullptr},
      {"numbers", {Int(30), Int(4), Int(200), Int(4), Int(7)}, {Int(kNumeric)}, nullptr},
      {"descending", {Int(1), Int(2), Int(3)}, {Int(kDescending | kNumeric)}, nullptr},
      {"a flagged element moves",
       {Str("z"), Str("y"), Str("x")},
       {},
       [](AsObject* a, AsValue*) { a->FindPropertyByName("0")->flags |= kPropDontEnum; }},
      {"a fixed element is written in place",
       {Str("z"), Str("y"), Str("x")},
       {},
       [](AsObject* a, AsValue*) { a->FindPropertyByName("1")->flags |= kPropDontDelete; }},
      {"holes are made",
       {Str("q"), Str("p")},
       {},
       [](AsObject* a, AsValue* spare) { a->SetElement(4, spare, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string layouts[2];
    for (int watched = 0; watched < 2; ++watched) {
      AsObject* array = NewArray({});
      if (watched) {
        ASSERT_TRUE(array->Watch(other, &callback, nullptr));
      }
      for (AsValue v : c.values) Call(&ArrayProc, kArrayPush, Obj(array), {v});
      AsValue spare = Str("a");
      if (c.prepare) c.prepare(array, &spare);
      Sort(array, c.args);
      layouts[watched] = Layout(array);
    }
    EXPECT_EQ(layouts[0], layouts[1]);
  }
  // What the records look like: "c" stayed at 2, the others went last in
  // index order, each set once more.
  AsObject* array = NewArray({});
  for (AsValue v : {Str("b"), Str("a"), Str("c")}) Call(&ArrayProc, kArrayPush, Obj(array), {v});
  Sort(array, {});
  EXPECT_EQ(Layout(array), "length=3/3/1 2=c/0/1 0=a/0/1 1=b/0/1 ");
  other->DropRef();
}

// ---- Compare functions written in script ----

// Frame 1 defines the compare functions.
void DefineCompareFunctions(swftest::Actions& defs) {
  defs.DefineFunction("byValue", {"a", "b"}, [](swftest::Actions& f) {
    f.Push("a").GetVariable().Push("b").GetVariable().Subtract().Return();
  });
  defs.DefineFunction("thrower", {"a", "b"}, [](swftest::Actions& f) { f.Push("no").Throw(); });
  // Empties the array being sorted and puts junk into it.
  defs.DefineFunction("meddler", {"a", "b"}, [](swftest::Actions& f) {
    f.Push("arr").GetVariable().Push("length", 0).SetMember();
    f.Push("junk", 1, "arr").GetVariable().Push("push").CallMethod().Pop();
    f.Push("a").GetVariable().Push("b").GetVariable().Subtract().Return();
  });
}

class ScriptCompare : public ArraySorting {
 protected:
  Strings Run(void (*code)(swftest::Actions&)) { return RunScript(code, 7, &DefineCompareFunctions); }
};

TEST_F(ScriptCompare, AFunctionInScriptSorts) {
  const Strings traces = Run([](swftest::Actions& a) {
    // arr = new Array(10, 9, 100, 1); arr.sort(byValue); trace(arr)
    a.Push(1, 100, 9, 10, 4, "Array").NewObject().Push("arr").StackSwap().SetVariable();
    a.Push("byValue").GetVariable().Push(1, "arr").GetVariable().Push("sort").CallMethod().Pop();
    a.Push("arr").GetVariable().Trace();
    // arr.sort(byValue, Array.DESCENDING | Array.RETURNINDEXEDARRAY)[0]
    a.Push("Array").GetVariable().Push("DESCENDING").GetMember();
    a.Push("Array").GetVariable().Push("RETURNINDEXEDARRAY").GetMember().BitOr();
    a.Push("byValue").GetVariable().Push(2, "arr").GetVariable().Push("sort").CallMethod();
    a.Push(0).GetMember().Trace();
  });
  EXPECT_EQ(traces, (Strings{"1,9,10,100", "3"}));
}

TEST_F(ScriptCompare, AThrowingFunctionAbandonsTheSortAndTheExceptionGoesOn) {
  const Strings traces = Run([](swftest::Actions& a) {
    a.Push(1, 2, 3, 3, "Array").NewObject().Push("arr").StackSwap().SetVariable();
    a.TryCatch(
        "e",
        [](swftest::Actions& t) {
          t.Push("thrower").GetVariable().Push(1, "arr").GetVariable().Push("sort").CallMethod();
          t.Push("sorted").Trace();
        },
        [](swftest::Actions& c) { c.Push("e").GetVariable().Trace(); });
    a.Push("arr").GetVariable().Trace();
  });
  EXPECT_EQ(traces, (Strings{"no", "3,2,1"}));
}

TEST_F(ScriptCompare, AFunctionThatEmptiesTheArrayDoesNoHarm) {
  const Strings traces = Run([](swftest::Actions& a) {
    a.Push(5, 1, 4, 2, 3, 5, "Array").NewObject().Push("arr").StackSwap().SetVariable();
    a.Push("meddler").GetVariable().Push(1, "arr").GetVariable().Push("sort").CallMethod();
    a.Push("arr").GetVariable().Equals2().Trace();
    a.Push("arr").GetVariable().Trace();
  });
  // The sort went on with its own copies and was the array; it wrote back
  // the values that moved (3 and 1 changed places, 4 moved up), and the
  // places whose value stayed keep what the function left there.
  EXPECT_EQ(traces, (Strings{"true", "1,undefined,3,4"}));
}

}  // namespace
