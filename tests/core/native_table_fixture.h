// A real player for the tests of the native tables: a movie has played its
// first frame (so script functions it defined are level-0 variables and
// nested runs may go), values are made and held by the fixture until the
// test ends, and a dispatcher is called with a native call record as the
// player's call machinery makes one. Arrays are read back through the
// object model, not through the code under test.
//
// Bind installs native functions of a dispatcher on an object, so that
// bytecode reaches the tables by name as it will through the class library.
#ifndef TESTS_CORE_NATIVE_TABLE_FIXTURE_H_
#define TESTS_CORE_NATIVE_TABLE_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "player/core/callbacks.h"
#include "player/core/timeline.h"
#include "player/script/as_name.h"
#include "player/script/as_native_call.h"
#include "player/script/as_object.h"
#include "tests/core/movie_player_fixture.h"
#include "tests/support/swf_actions.h"

namespace nativetest {

using Strings = std::vector<std::string>;

class NativeCallTest : public movietest::MoviePlayerTest {
 protected:
  void SetUp() override { MoviePlayerTest::SetUp(); }
  void TearDown() override {
    for (AsValue& v : held_) v.Release(cells());
    held_.clear();
    MoviePlayerTest::TearDown();
  }

  Allocator* cells() { return player().ScriptAllocator(); }

  // A movie of the version whose first frame runs the code.
  void Play(void (*code)(swftest::Actions&), int version = 7) {
    swftest::Movie movie(version);
    code(movie.DoAction());
    movie.ShowFrame();
    Open(movie);
    Step();
  }
  void PlayNothing(int version = 7) {
    Play([](swftest::Actions&) {}, version);
  }
  // A movie whose second frame runs the code, with the classes bound before
  // it runs; the trace lines of that frame. The first frame runs first (its
  // functions stay as level-0 variables).
  Strings RunBound(void (*code)(swftest::Actions&), int version = 7,
                   void (*first)(swftest::Actions&) = nullptr) {
    swftest::Movie movie(version);
    if (first) first(movie.DoAction());
    movie.ShowFrame();
    code(movie.DoAction());
    movie.ShowFrame();
    Open(movie);
    Step();
    BindClasses();
    Traces();
    Step();
    return Traces();
  }

  // ---- Values held until the test ends ----
  const AsValue& Hold(AsValue v) {
    held_.push_back(v);
    return held_.back();
  }
  const AsValue& Undef() { return Hold(AsValue::Undefined()); }
  const AsValue& Null() { return Hold(AsValue{AsValue::kNull}); }
  const AsValue& Int(int32_t n) {
    AsValue v = AsValue::Undefined();
    v.SetInt(cells(), n);
    return Hold(v);
  }
  const AsValue& Num(double d) {
    uint64_t bits = 0;
    memcpy(&bits, &d, sizeof bits);
    FixedNumber n;
    n.FromDouble(static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32));
    AsValue v = AsValue::Undefined();
    v.SetNumber(cells(), n);
    return Hold(v);
  }
  const AsValue& NumberValue(const FixedNumber& n) {
    AsValue v = AsValue::Undefined();
    v.SetNumber(cells(), n);
    return Hold(v);
  }
  const AsValue& Text(const char* text) {
    AsValue v = AsValue::Undefined();
    v.SetCString(cells(), text, player().GetActiveSwfVersion(), 1);
    return Hold(v);
  }
  const AsValue& Bool(bool b) { return Hold(AsValue{b ? AsValue::kTrue : AsValue::kFalse}); }
  // Objects made outside a script run belong to the movie's scripts, as
  // those the movie's own code makes.
  void Stamp(AsObject* o) {
    o->SetSecurityContext(security);
    o->SetEffectiveContext(security);
  }
  // A value of the object (one more reference).
  const AsValue& Obj(AsObject* object) {
    AsValue v = AsValue::Undefined();
    v.InitObject(cells(), object, nullptr);
    return Hold(v);
  }
  // A new plain object, held.
  AsObject* NewObject() {
    AsValue v = AsValue::Undefined();
    AsObject* o = v.NewObject(&player(), false);
    Hold(v);
    Stamp(o);
    return o;
  }
  // A new Array of the object model holding copies of the values, held.
  AsObject* NewArray(const std::vector<AsValue>& values) {
    AsValue v = AsValue::Undefined();
    AsObject* array = v.NewArray(&player());
    Hold(v);
    Stamp(array);
    for (const AsValue& e : values) array->ArrayPush(const_cast<AsValue*>(&e), 0, false);
    return array;
  }
  AsObject* TextArray(const Strings& texts) {
    std::vector<AsValue> values;
    for (const std::string& t : texts) values.push_back(Text(t.c_str()));
    return NewArray(values);
  }
  AsObject* IntArray(const std::vector<int32_t>& numbers) {
    std::vector<AsValue> values;
    for (int32_t n : numbers) values.push_back(Int(n));
    return NewArray(values);
  }
  // A script variable of level 0 (the movie's functions), or null.
  const AsValue* Variable(const char* name) {
    return level0().script_object.GetPropertyValue(name);
  }
  void SetVariable(const char* name, const AsValue& value) {
    AsValue copy = AsValue::Undefined();
    copy.Copy(cells(), &value);
    level0().script_object.SetPropertyByName(name, &copy, 0, 0, true);
  }

  // ---- Calls ----
  // Calls the dispatcher as the player calls a native: copies of the
  // arguments, the receiver, the method index; the result is held.
  const AsValue& Call(AsNativeDispatcher proc, int32_t index, const std::vector<AsValue>& args,
                      const AsValue& self, bool construct = false) {
    std::vector<AsValue> copies(args.size(), AsValue::Undefined());
    for (size_t i = 0; i < args.size(); ++i) copies[i].Copy(cells(), &args[i]);
    AsNativeCall call{};
    call.player = &player();
    call.caller = &level0();
    call.argc = static_cast<int32_t>(copies.size());
    call.args = copies.empty() ? nullptr : copies.data();
    call.constructing = construct ? 1 : 0;
    call.result = AsValue::Undefined();
    call.self = AsValue::Undefined();
    call.self.Copy(cells(), &self);
    call.index = index;
    proc(&call);
    call.self.Release(cells());
    for (AsValue& v : copies) v.Release(cells());
    return Hold(call.result);
  }
  const AsValue& Call(AsNativeDispatcher proc, int32_t index, const std::vector<AsValue>& args) {
    return Call(proc, index, args, Undef());
  }

  // ---- Reading back ----
  std::string TextOf(const AsValue& v) {
    char* text = player().ValueToString(&v);
    std::string out = text ? text : "<null>";
    if (text) cells()->Free(text);
    return out;
  }
  // The elements 0 .. length - 1 as texts; "<hole>" where none exists.
  Strings Elements(AsObject* array) {
    Strings out;
    const int32_t n = array->GetLength();
    for (int32_t i = 0; i < n && i < 1000; ++i) {
      AsProperty* p = array->FindPropertyByName(std::to_string(i).c_str());
      out.push_back(p ? TextOf(p->value) : "<hole>");
    }
    return out;
  }
  // The elements an object holds, as "index=text" in ascending index order.
  Strings Members(AsObject* array) {
    std::vector<std::pair<int64_t, std::string>> found;
    for (AsProperty* p = array->first_property(); p; p = p->next) {
      if (p->name && p->name->IsInteger()) {
        found.emplace_back(p->name->IntValue(), TextOf(p->value));
      }
    }
    std::sort(found.begin(), found.end());
    Strings out;
    for (auto& f : found) out.push_back(std::to_string(f.first) + "=" + f.second);
    return out;
  }
  AsObject* ArrayOf(const AsValue& v) { return player().ObjectOfValue(&v); }

  // ---- Natives by name ----
  // A native function of the dispatcher and method index, held.
  AsObject* NativeFunction(AsNativeDispatcher proc, int32_t index) {
    AsValue v = AsValue::Undefined();
    AsObject* f = v.NewObject(&player(), true);
    f->SetNativeFunction(proc);
    f->SetNativeData(static_cast<uintptr_t>(index));
    Hold(v);
    Stamp(f);
    return f;
  }
  // Members of the object named by the space-separated names, methods
  // first_index, first_index + 1, ... of the dispatcher ("-" skips one).
  void Bind(AsObject* holder, const char* names, AsNativeDispatcher proc, int32_t first_index) {
    std::string all(names);
    size_t start = 0;
    int32_t index = first_index;
    while (start <= all.size()) {
      size_t end = all.find(' ', start);
      if (end == std::string::npos) end = all.size();
      std::string name = all.substr(start, end - start);
      if (!name.empty() && name != "-") {
        AsValue f = Obj(NativeFunction(proc, index));
        holder->SetPropertyByName(name.c_str(), &f, 0, kPropDontEnum, false);
      }
      ++index;
      start = end + 1;
    }
  }
  // Level-0 variables as the class library gives them: the constructors
  // Array, Number and Boolean with their prototypes' methods and the sort
  // options, the Math object, isNaN and isFinite.
  void BindClasses() {
    AsObject* array = NativeFunction(&ArrayProc, 0);
    AsObject* array_proto = NewObject();
    Bind(array_proto, "push pop concat shift unshift slice join splice toString sort reverse sortOn",
         &ArrayProc, 1);
    array->SetPropertyByName("prototype", &Obj(array_proto), 0, kPropDontEnum, false);
    const char* options[] = {"CASEINSENSITIVE", "DESCENDING", "UNIQUESORT", "RETURNINDEXEDARRAY",
                             "NUMERIC"};
    for (int i = 0; i < 5; ++i) array->SetPropertyByName(options[i], &Int(1 << i), 0, 0, false);
    SetVariable("Array", Obj(array));
    BindWrapper("Number", &NumberProc);
    BindWrapper("Boolean", &BooleanProc);
    AsObject* math = NewObject();
    Bind(math,
         "abs min max sin cos atan2 tan exp log sqrt round random floor ceil atan asin acos pow",
         &MathProc, 0);
    SetVariable("Math", Obj(math));
    SetVariable("isNaN", Obj(NativeFunction(&MathProc, 18)));
    SetVariable("isFinite", Obj(NativeFunction(&MathProc, 19)));
  }
  void BindWrapper(const char* name, AsNativeDispatcher proc) {
    AsObject* ctor = NativeFunction(proc, 2);
    AsObject* proto = NewObject();
    Bind(proto, "valueOf toString", proc, 0);
    ctor->SetPropertyByName("prototype", &Obj(proto), 0, kPropDontEnum, false);
    SetVariable(name, Obj(ctor));
  }

 private:
  std::deque<AsValue> held_;
};

}  // namespace nativetest

#endif  // TESTS_CORE_NATIVE_TABLE_FIXTURE_H_
