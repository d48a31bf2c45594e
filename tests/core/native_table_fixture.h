// More of the native-call fixture for the tables whose objects the tests
// build themselves (Math, Number, Boolean, Array): values of every type,
// plain objects and arrays made through the object model, stamped with the
// movie's security context as its own scripts' objects are, native
// functions of any dispatcher, and movies whose script runs in a second
// frame through the class library. Arrays are read back through the object
// model, not through the code under test.
#ifndef TESTS_CORE_NATIVE_TABLE_FIXTURE_H_
#define TESTS_CORE_NATIVE_TABLE_FIXTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "player/core/native_table_dispatchers.h"
#include "player/script/as_name.h"
#include "tests/core/native_call_fixture.h"

namespace nativetest {

using Strings = movietest::Strings;

class NativeTableTest : public movietest::NativeCallTest {
 protected:
  Allocator* cells() { return player().ScriptAllocator(); }

  // A SWF movie of the version that has shown its first frame.
  void PlayNothing(int version = 7) { Play(version); }
  // A movie whose second frame runs the code; the trace lines of that
  // frame. The first frame runs first (its functions stay as level-0
  // variables).
  Strings RunScript(void (*code)(swftest::Actions&), int version = 7,
                    void (*first)(swftest::Actions&) = nullptr) {
    swftest::Movie movie(version);
    if (first) first(movie.DoAction());
    movie.ShowFrame();
    code(movie.DoAction());
    movie.ShowFrame();
    PlayMovie(movie);
    Traces();
    Step();
    return Traces();
  }

  // ---- Values the fixture keeps until the test ends ----
  AsValue Undef() { return AsValue::Undefined(); }
  AsValue Null() { return AsValue{AsValue::kNull}; }
  AsValue Bool(bool b) { return AsValue{b ? AsValue::kTrue : AsValue::kFalse}; }
  AsValue NumberValue(const FixedNumber& n) {
    AsValue v = AsValue::Undefined();
    v.SetNumber(cells(), n);
    return Keep(v);
  }
  // Objects made outside a script run belong to the movie's scripts, as
  // those the movie's own code makes.
  void Stamp(AsObject* o) {
    o->SetSecurityContext(security);
    o->SetEffectiveContext(security);
  }
  AsObject* NewObject() {
    AsValue v = AsValue::Undefined();
    AsObject* o = v.NewObject(&player(), false);
    Keep(v);
    Stamp(o);
    return o;
  }
  // A new Array of the object model holding copies of the values.
  AsObject* NewArray(const std::vector<AsValue>& values) {
    AsValue v = AsValue::Undefined();
    AsObject* array = v.NewArray(&player());
    Keep(v);
    Stamp(array);
    for (AsValue e : values) array->ArrayPush(&e, 0, false);
    return array;
  }
  AsObject* TextArray(const Strings& texts) {
    std::vector<AsValue> values;
    for (const std::string& t : texts) values.push_back(Str(t));
    return NewArray(values);
  }
  AsObject* IntArray(const std::vector<int32_t>& numbers) {
    std::vector<AsValue> values;
    for (int32_t n : numbers) values.push_back(Int(n));
    return NewArray(values);
  }
  // A native function of the dispatcher and method index.
  AsObject* NativeFunction(AsNativeDispatcher proc, int32_t index) {
    AsValue v = AsValue::Undefined();
    AsObject* f = v.NewObject(&player(), true);
    f->SetNativeFunction(proc);
    f->SetNativeData(static_cast<uintptr_t>(index));
    Keep(v);
    Stamp(f);
    return f;
  }
  // A member set to a copy of the value.
  void SetMember(AsObject* o, const char* name, AsValue value) {
    o->SetPropertyByName(name, &value, 0, 0, false);
  }

  // ---- Reading back ----
  // Index positions 0 .. length - 1 as texts; "<hole>" where no element is.
  Strings Slots(AsObject* array) {
    Strings out;
    const int32_t n = array->GetLength();
    for (int32_t i = 0; i < n && i < 1000; ++i) {
      AsProperty* p = array->FindPropertyByName(std::to_string(i).c_str());
      out.push_back(p ? Text(p->value) : "<hole>");
    }
    return out;
  }
  // The elements an object holds, as "index=text" in ascending index order.
  Strings Members(AsObject* array) {
    std::vector<std::pair<int64_t, std::string>> found;
    for (AsProperty* p = array->first_property(); p; p = p->next) {
      if (p->name && p->name->IsInteger()) {
        found.emplace_back(p->name->IntValue(), Text(p->value));
      }
    }
    std::sort(found.begin(), found.end());
    Strings out;
    for (auto& f : found) out.push_back(std::to_string(f.first) + "=" + f.second);
    return out;
  }
  // The slots joined by commas.
  std::string Joined(AsObject* array) {
    std::string out;
    for (const std::string& e : Slots(array)) out += (out.empty() ? "" : ",") + e;
    return out;
  }
  AsObject* ArrayOf(const AsValue& v) { return player().ObjectOfValue(&v); }
};

}  // namespace nativetest

#endif  // TESTS_CORE_NATIVE_TABLE_FIXTURE_H_
