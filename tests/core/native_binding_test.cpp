// Native functions and the binding natives, called by movies through the
// real player: ASnative and ASconstructor, ASSetNative and
// ASSetNativeAccessor with their name lists, and ASSetPropFlags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/native_table_dispatchers.h"
#include "player/script/as_native_call.h"
#include "player/script/engine_context.h"
#include "tests/core/script_player_fixture.h"

namespace {

using movietest::ScriptPlayerTest;
using movietest::Strings;

class NativeBinding : public ScriptPlayerTest {};

// The native function in a member: its dispatcher and method index.
struct Bound {
  AsNativeDispatcher dispatcher;
  // Taken from the function's native_data, where ASnative and ASSetNative leave the index that the
  // dispatcher later receives in the call record.
  uintptr_t index;
};

// A null pointer or a value that holds no object gives a null dispatcher and index 0, so a missing
// member shows up as a failed dispatcher comparison rather than a crash. An object that is passed
// in must be a function, since its extra data is read directly.
Bound BoundNative(const AsValue* value) {
  AsObject* f = value ? value->GetObject() : nullptr;
  if (!f) return {nullptr, 0};
  return {f->extra()->native_function, f->extra()->native_data};
}

TEST_F(NativeBinding, ASnativeTakesExactlyTwoArguments) {
  // The four leading "undefined" results come from one argument, three arguments, and table 999,
  // which has no dispatcher, asked through both functions. A native from ASnative has no prototype
  // object, while one from ASconstructor gets its own, linked back through constructor.
  EXPECT_EQ(RunScript(7, R"(
    trace(typeof ASnative(200));
    trace(typeof ASnative(200, 0, 1));
    trace(typeof ASnative(999, 0));
    trace(typeof ASconstructor(999, 0));
    n = ASnative(200, 3);
    trace(typeof n);
    trace(typeof n.prototype);
    c = ASconstructor(200, 3);
    trace(typeof c.prototype);
    trace(c.prototype.constructor == c);
    trace(c.prototype.__proto__ == Object.prototype);
  )"),
            (Strings{"undefined", "undefined", "undefined", "undefined", "function", "undefined",
                     "object", "true", "true"}));
  // The script's assignments land on level 0, so the function is read back from there and compared
  // with the table and index given to ASnative(200, 3).
  const Bound n = BoundNative(level0().script_object.GetPropertyValue("n"));
  EXPECT_EQ(n.dispatcher, &MathProc);
  EXPECT_EQ(n.index, 3u);
  // Natives are functions of the Function class, their link to it hidden
  // from SWF 5.
  AsObject* function = Variable("n");
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(function->GetPrototype(7), Member(Member(Global(), "Function"), "prototype"));
  EXPECT_TRUE(function->GetProtoProperty()->flags & kPropHiddenSwf5);
}

TEST_F(NativeBinding, NameListsSplitAtEveryCommaAndVersionDigitsFlagMethodsOnly) {
  // Without a start index, numbering begins at 0. The call without a name list and the one on
  // undefined must add nothing to bound; the property count at the end would reveal a stray
  // member.
  RunScript(7, R"(
    // Not "o": the class library leaves that name on _global.
    bound = {};
    ASSetNative(bound, 999, "first,second");
    ASSetNative(bound, 200, "abs,,max");
    ASSetNative(bound, 101, "6watch,7seven,8eight,9x", 0);
    ASSetNativeAccessor(bound, 1100, "8width,height", 100);
    ASSetNative(bound, 200);
    wrapped = {};
    ASSetNative(wrapped, 200, "last,next", 2147483647);
    ASSetNativeAccessor(wrapped, 200, "pair", 2147483647);
    ASSetNative(undefined, 200, "lost");
  )");
  AsObject* o = Variable("bound");
  ASSERT_NE(o, nullptr);
  // An unregistered table still defines the names, holding undefined.
  for (const char* name : {"first", "second"}) {
    AsProperty* p = o->FindPropertyByName(name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->value.GetType(), AsValue::kTypeUndefined);
  }
  // The empty item takes index 1: names cannot be empty, so it sets
  // nothing.
  EXPECT_EQ(BoundNative(o->GetPropertyValue("abs")).index, 0u);
  EXPECT_EQ(BoundNative(o->GetPropertyValue("max")).index, 2u);
  EXPECT_EQ(BoundNative(o->GetPropertyValue("max")).dispatcher, &MathProc);
  struct Method {
    const char* name;
    uintptr_t index;
    // The expected flags in full, compared for equality. Leading digits 6, 7 and 8 are cut from
    // the name and become a flag; 9 is no version digit, so "9x" keeps its whole name and has no
    // flags.
    uint16_t flag;
  } methods[] = {{"watch", 0, kPropHiddenSwf5},
                 {"seven", 1, kPropHiddenSwf6Down},
                 {"eight", 2, kPropSwf8Member},
                 {"9x", 3, 0}};
  for (const Method& m : methods) {
    SCOPED_TRACE(m.name);
    AsProperty* p = o->FindPropertyByName(m.name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->flags, m.flag);
    const Bound b = BoundNative(&p->value);
    EXPECT_EQ(b.dispatcher, &ObjectProc);
    EXPECT_EQ(b.index, m.index);
  }
  // Accessors: getter and setter indices in pairs, no version flag.
  struct Accessor {
    const char* name;
    // Each name uses two indices from the start of 100: width gets 100 and 101, height 102 and
    // 103.
    uintptr_t getter;
  } accessors[] = {{"width", 100}, {"height", 102}};
  for (const Accessor& a : accessors) {
    SCOPED_TRACE(a.name);
    AsProperty* p = o->FindPropertyByName(a.name);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->accessors, nullptr);
    // Only the version bits are tested here; other flags on an accessor are left open.
    EXPECT_EQ(p->flags & (kPropHiddenSwf5 | kPropHiddenSwf6Down | kPropSwf8Member), 0);
    EXPECT_EQ(BoundNative(&p->accessors->getter).dispatcher, &BitmapDataProc);
    EXPECT_EQ(BoundNative(&p->accessors->getter).index, a.getter);
    EXPECT_EQ(BoundNative(&p->accessors->setter).index, a.getter + 1);
  }
  // The digit is cut from accessor names too, although it sets no flag.
  EXPECT_EQ(o->FindPropertyByName("8width"), nullptr);
  EXPECT_EQ(o->FindPropertyByName("lost"), nullptr);
  // Indices past the largest one wrap to the smallest.
  struct Wrapped {
    const char* name;
    // Starting at 2147483647, "last" gets 0x7FFFFFFF and "next" one more, which as a signed 32-bit
    // number is the smallest, 0x80000000.
    uintptr_t index;
  } wrapped[] = {{"last", 0x7FFFFFFF}, {"next", 0x80000000u}, {"pair", 0x7FFFFFFF}};
  AsObject* w = Variable("wrapped");
  ASSERT_NE(w, nullptr);
  for (const Wrapped& x : wrapped) {
    SCOPED_TRACE(x.name);
    AsProperty* p = w->FindPropertyByName(x.name);
    ASSERT_NE(p, nullptr);
    // A method sits in the property's value, an accessor's functions in its getter and setter.
    const AsValue* f = p->accessors ? &p->accessors->getter : &p->value;
    // native_data is pointer-sized, so a negative index may be sign-extended there; comparing the
    // low 32 bits gives the same answer at either pointer width.
    EXPECT_EQ(static_cast<uint32_t>(BoundNative(f).index), x.index);
  }
  EXPECT_EQ(static_cast<uint32_t>(
                BoundNative(&w->FindPropertyByName("pair")->accessors->setter).index),
            0x80000000u);
  // Its class's constructor and __proto__, then first, second, abs, max,
  // watch, seven, eight, 9x, width, height.
  EXPECT_EQ(o->CountProperties(), 12);
}

TEST_F(NativeBinding, SetPropFlagsChangesOwnMembersAndSetBitsWin) {
  // The third argument sets bits and the fourth clears them. Once a and c are hidden from
  // enumeration, the loop traces only b; once b is read-only, the assignment of 20 is ignored and
  // 2 is traced.
  EXPECT_EQ(RunScript(7, R"(
    z = {a: 1, b: 2};
    ASSetPropFlags(z, null, 0, 0);
    trace(z.length);
    p = {a: 1, b: 2, c: 3};
    ASSetPropFlags(p, "a,c,missing", 1);
    for (k in p) trace(k);
    ASSetPropFlags(p, ["b", "c"], 4, 1);
    p.b = 20;
    trace(p.b);
    q = {a: 1};
    ASSetPropFlags(q, null, 2, 2);
    r = {a: 1, b: 2};
    ASSetPropFlags(r, null, 6);
    ASSetPropFlags(r, "b", 0, 4);
    ASSetPropFlags(r, null);
    ASSetPropFlags(5, null, 1);
  )"),
            (Strings{"0", "b", "2"}));
  AsObject* z = Variable("z");
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->FindPropertyByName("a")->flags, 0);
  EXPECT_EQ(z->FindPropertyByName("b")->flags, 0);
  AsObject* p = Variable("p");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->FindPropertyByName("a")->flags, kPropDontEnum);
  EXPECT_EQ(p->FindPropertyByName("b")->flags, kPropReadOnly);
  // c went from 1 to 4: the second call cleared the enumeration bit and set the read-only one. The
  // a above was not in that list and keeps 1.
  EXPECT_EQ(p->FindPropertyByName("c")->flags, kPropReadOnly);
  // Bit 2 was both set and cleared in one call and stays set.
  EXPECT_EQ(Variable("q")->FindPropertyByName("a")->flags, kPropDontDelete);
  AsObject* r = Variable("r");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->FindPropertyByName("a")->flags, kPropDontDelete | kPropReadOnly);
  // Both members got 6, then clearing 4 on b alone left 2. The later call with neither set nor
  // clear bits changed nothing.
  EXPECT_EQ(r->FindPropertyByName("b")->flags, kPropDontDelete);
}

// A dispatcher that answers every call with 7 and records how it was
// called.
std::vector<std::pair<int32_t, int32_t>> g_calls;
void SevenProc(AsNativeCall* call) {
  // Index first, then the constructing flag; the expected pairs at the end of the test rely on
  // this order.
  g_calls.emplace_back(call->index, call->constructing);
  call->result.SetInt(call->player->ScriptAllocator(), 7);
}

TEST_F(NativeBinding, AConstructorYieldsTheNewObjectWhateverItsDispatcherAnswers) {
  constexpr int32_t kTestTable = 4321;
  // The table must be registered before the script runs, because ASconstructor on an unknown table
  // yields undefined. The number must match the 4321 written in the script.
  ASSERT_TRUE(engine->context()->RegisterNative(kTestTable, &SevenProc));
  // The record is global and would otherwise carry calls over when the test is repeated in one
  // process.
  g_calls.clear();
  // Version 7 matters here: names are case-sensitive from SWF 7 on, so S and s are separate
  // variables.
  EXPECT_EQ(RunScript(7, R"(
    S = ASconstructor(500, 16);
    s = new S();
    trace(typeof s);
    trace(s.__proto__ == S.prototype);
    C = ASconstructor(4321, 16);
    made = new C();
    trace(typeof made);
    trace(made.__proto__ == C.prototype);
    trace(C());
    trace(ASnative(4321, 3)());
  )"),
            (Strings{"object", "true", "object", "true", "7", "7"}));
  // In order: new C() with the constructing flag set, plain C() without it, and the ASnative
  // function of index 3. Creating the functions does not itself call the dispatcher.
  EXPECT_EQ(g_calls, (std::vector<std::pair<int32_t, int32_t>>{{16, 1}, {16, 0}, {3, 0}}));
}

}  // namespace
