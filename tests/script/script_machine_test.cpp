// The machine's conversions of objects, wrappers, geometry records and the
// pending call completion, with the test machine's CallMethod standing in
// for script methods.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "player/script/script_machine.h"
#include "tests/script/test_machine.h"
#include "tests/support/temp_device_root.h"
#include "tests/support/test_clock.h"

namespace {

// Gives each test a machine and a store for the values it makes. The helpers return references
// into `held`, which is a deque because adding at its end leaves earlier references valid; with a
// vector, a call such as ValuesEqual(&o, &Int(5)) could move `o` while it is in use.
class ScriptMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_unique<TestClock>(root, 100000);
    m = std::make_unique<TestMachine>();
  }
  void TearDown() override {
    // The values are released through the machine's allocator, so this has to happen before the
    // machine is destroyed.
    for (AsValue& v : held) v.Release(m->ScriptAllocator());
    m.reset();
    clock.reset();
  }
  AsValue& Object(bool function = false) {
    AsObject* o = AsObject::New(m.get(), function);
    // The reference that New returns passes to the held value, so there is no AddRef here; the
    // release in TearDown gives it back.
    held.push_back(AsValue{reinterpret_cast<uintptr_t>(o) | AsValue::kTagObject});
    return held.back();
  }
  AsValue& Int(int32_t n) {
    held.push_back(AsValue::Undefined());
    held.back().SetInt(m->ScriptAllocator(), n);
    return held.back();
  }
  AsValue& Str(const char* text, int version = 6) {
    held.push_back(AsValue::Undefined());
    held.back().SetCString(m->ScriptAllocator(), text, version, 1);
    return held.back();
  }
  std::string Text(const AsValue& v) {
    char* text = m->ValueToString(&v);
    std::string out = text ? text : "(null)";
    if (text) m->ScriptAllocator()->Free(text);
    return out;
  }
  // Methods answer natively: valueOf gives `value_of`, toString `to_string`.
  void Answer(int32_t value_of, const char* to_string) {
    m->on_call = [this, value_of, to_string](AsObject*, const char* name, int argc) {
      // A call takes its arguments off the operand stack and leaves one result. Tests that check
      // for an empty stack afterwards rely on this balance.
      for (int i = 0; i < argc; ++i) m->DropValue();
      AsValue result = AsValue::Undefined();
      if (std::string(name) == "valueOf") {
        result.SetInt(m->ScriptAllocator(), value_of);
      } else if (to_string) {
        result.SetCString(m->ScriptAllocator(), to_string, 6, 1);
      } else {
        // Without a text, toString answers with the number 7. That is not a string, so the
        // conversion to text has to fall back to "[type Object]".
        result.SetInt(m->ScriptAllocator(), 7);
      }
      m->PushValue(&result);
      return false;
    };
  }

  TempDeviceRoot root;
  std::unique_ptr<TestClock> clock;
  std::unique_ptr<TestMachine> m;
  std::deque<AsValue> held;
};

TEST_F(ScriptMachineTest, ObjectsConvertThroughTheirMethods) {
  Answer(5, nullptr);
  AsValue& o = Object();
  EXPECT_EQ(m->ValueToNumber(&o).ToInt(), 5);
  EXPECT_EQ(Text(o), "[type Object]") << "a toString that gives a number";
  EXPECT_TRUE(m->ValuesEqual(&o, &Int(5)));
  EXPECT_FALSE(m->ValuesEqual(&o, &Int(6)));
  // The object counts as 5 through valueOf, and 5 < 6 gives 1.
  EXPECT_EQ(m->CompareLess(&o, &Int(6)), 1);
  Answer(5, "custom");
  EXPECT_EQ(Text(o), "custom");
  AsValue& f = Object(true);
  f.GetObject()->SetNativeFunction([](AsNativeCall*) {});
  m->on_call = [this](AsObject*, const char*, int) {
    // An undefined result is no string either, so a function falls back to its own text, "[type
    // Function]".
    m->operandStack.PushUndefined();
    return false;
  };
  EXPECT_EQ(Text(f), "[type Function]");
  EXPECT_STREQ(m->TypeOfName(&f), "function");
  EXPECT_STREQ(m->TypeOfName(&o), "object");
  EXPECT_EQ(m->operandStack.count(), 0) << "every call's result was taken";
}

TEST_F(ScriptMachineTest, ObjectEqualityByIdentity) {
  AsValue& a = Object();
  AsValue& b = Object();
  AsValue copy = AsValue::Undefined();
  copy.Copy(m->ScriptAllocator(), &a);
  EXPECT_TRUE(m->ValuesEqual(&a, &copy));
  // The copy is a local and not in `held`, so TearDown would not release it.
  copy.Release(m->ScriptAllocator());
  // Two objects whose values agree are still two objects.
  Answer(1, nullptr);
  EXPECT_FALSE(m->ValuesEqual(&a, &b));
}

TEST_F(ScriptMachineTest, WrappingPrimitives) {
  AsObject* box = AsObject::New(m.get(), false);
  std::vector<std::string> classes;
  // Stands in for the wrapper classes' constructors: it notes which class was asked for and
  // answers with the same box each time.
  m->on_call = [&](AsObject*, const char* name, int argc) {
    classes.push_back(name);
    for (int i = 0; i < argc; ++i) m->DropValue();
    // Each pushed value carries a reference of its own. The two successful wraps end up in `value`
    // and `out`, which release one each; the last release of `box` below is for the reference from
    // New.
    box->AddRef();
    AsValue v{reinterpret_cast<uintptr_t>(box) | AsValue::kTagObject};
    m->PushValue(&v);
    return false;
  };
  AsValue value = AsValue::Undefined();
  value.SetCString(m->ScriptAllocator(), "text", 6, 1);
  EXPECT_EQ(m->ValueToObject(&value), box);
  EXPECT_EQ(value.GetObject(), box) << "the value is replaced by its wrapper";
  AsValue out = AsValue::Undefined();
  EXPECT_TRUE(m->WrapPrimitive(&Int(3), &out));
  AsValue undefined = AsValue::Undefined();
  EXPECT_FALSE(m->WrapPrimitive(&undefined, &out));
  EXPECT_EQ(m->ValueToObject(&undefined), nullptr);
  // Just two names: neither attempt to wrap undefined reached a constructor.
  EXPECT_EQ(classes, (std::vector<std::string>{"String", "Number"}));
  out.Release(m->ScriptAllocator());
  value.Release(m->ScriptAllocator());
  box->Release(m->ScriptAllocator());
}

TEST_F(ScriptMachineTest, GeometryRecords) {
  AsValue& o = Object();
  AsObject* object = o.GetObject();
  // Stores n / d, so that fractions can be set: 7 and 2 give a width of 3.5.
  auto set = [&](const char* name, int32_t n, int32_t d = 1) {
    FixedNumber v(n);
    v.Div(FixedNumber(d));
    object->SetNumberProperty(name, v, 0, 0);
  };
  set("x", 10);
  set("y", -5);
  IntPoint p;
  ASSERT_TRUE(m->GetPoint(&o, &p));
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, -5);
  IntRect r;
  EXPECT_FALSE(m->GetRectangle(&o, &r)) << "width and height are missing";
  set("width", 7, 2);
  set("height", 4);
  ASSERT_TRUE(m->GetRectangle(&o, &r));
  EXPECT_EQ(r.xmin, 10);
  // The right edge is 10 + 3.5 with the half dropped; the bottom edge is -5 + 4 = -1.
  EXPECT_EQ(r.xmax, 13);
  EXPECT_EQ(r.ymin, -5);
  EXPECT_EQ(r.ymax, -1);
  set("a", 3, 2);
  set("b", 0);
  set("c", 0);
  set("d", -1);
  set("tx", 2);
  set("ty", 1, 2);
  FixedMatrix mx;
  ASSERT_TRUE(m->GetMatrix(&o, &mx));
  // Scale factors are 16.16 fixed point: 1.5 * 0x10000 is 0x18000.
  EXPECT_EQ(mx.a, 0x18000);
  EXPECT_EQ(mx.d, -0x10000);
  // Translations are stored in twips, twenty to a pixel: 2 becomes 40, and 1/2 becomes 10.
  EXPECT_EQ(mx.tx, 40);
  EXPECT_EQ(mx.ty, 10);
  EXPECT_FALSE(m->GetPoint(&Int(1), &p));
}

TEST_F(ScriptMachineTest, PendingCallCompletionDropsWhatIsThere) {
  struct Seen {
    int calls = 0;
    void* a = nullptr;
  } seen;
  int marker = 0;
  m->operandStack.PushInt(1);
  // The record asks for two values to be dropped while the stack holds one. The completion must
  // stop at the empty stack and still call the function, with the two pointers in the order given
  // here.
  ASSERT_TRUE(m->SetPendingCallCompletion(
      2,
      [](void* a, void* b, ScriptMachine::PendingCall*) {
        Seen* s = static_cast<Seen*>(b);
        ++s->calls;
        s->a = a;
      },
      &marker, &seen));
  m->CompletePendingCall();
  EXPECT_EQ(m->operandStack.count(), 0);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.a, &marker);
  m->CompletePendingCall();
  EXPECT_EQ(seen.calls, 1) << "the record is gone";
  // A count far beyond the stack costs no more than the stack holds.
  m->operandStack.PushInt(1);
  m->operandStack.PushInt(2);
  ASSERT_TRUE(m->SetPendingCallCompletion(
      INT32_MAX, [](void*, void* b, ScriptMachine::PendingCall*) { ++static_cast<Seen*>(b)->calls; },
      nullptr, &seen));
  m->CompletePendingCall();
  EXPECT_EQ(m->operandStack.count(), 0);
  EXPECT_EQ(seen.calls, 2);
  // A negative count drops nothing.
  m->operandStack.PushInt(3);
  // There is no function to call this time, so completing has to cope with null as well as with
  // the negative count.
  ASSERT_TRUE(m->SetPendingCallCompletion(-5, nullptr, nullptr, nullptr));
  m->CompletePendingCall();
  EXPECT_EQ(m->operandStack.count(), 1);
}

TEST_F(ScriptMachineTest, SharedStringsInTheActiveForm) {
  m->root.version = 6;
  // Starts as true so that the check for false below proves the call wrote it.
  bool release = true;
  AsValue& unicode = Str("abc", 6);
  // The text is already in the form that version 6 uses, so the value's own record comes back
  // without a new reference and the caller must not release it.
  EXPECT_EQ(m->ValueToSharedString(&unicode, &release), unicode.GetStringRecord());
  EXPECT_FALSE(release);
  AsValue& legacy = Str("abc", 5);
  // A version 5 string is in the other form, so a new record is made. `release` tells the caller
  // that this one is theirs to give back.
  SharedString* made = m->ValueToSharedString(&legacy, &release);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(release);
  EXPECT_FALSE(made->IsLegacy());
  made->Release();
  SharedString* number = m->ValueToSharedString(&Int(42), &release);
  ASSERT_NE(number, nullptr);
  char* text = number->ToUTF8();
  EXPECT_STREQ(text, "42");
  // The buffer came from the string's allocator, so it is freed before the release that may end
  // the string.
  number->allocator()->Free(text);
  number->Release();
}

}  // namespace
