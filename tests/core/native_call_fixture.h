// A movie player for the tests of native tables: a level-0 movie of a given
// SWF version that has run its first frame, calls of a dispatcher with an
// AsNativeCall record as the player makes them, values made and read in the
// player's own forms, and natives bound to level-0 variables so that the
// movie's own script can call them.
#ifndef TESTS_CORE_NATIVE_CALL_FIXTURE_H_
#define TESTS_CORE_NATIVE_CALL_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/script/as_native_call.h"
#include "player/script/as_object.h"
#include "tests/core/movie_player_fixture.h"
#include "tests/runtime/fixed_number_values.h"
#include "tests/support/swf_actions.h"

namespace movietest {

class NativeCallTest : public MoviePlayerTest {
 protected:
  void TearDown() override {
    ReleaseKept();
    MoviePlayerTest::TearDown();
  }

  // A movie of the version whose first frame runs the code (which may use
  // the bound natives), opened and stepped once.
  void Play(int version, void (*code)(swftest::Actions&) = nullptr) {
    swftest::Movie movie(version);
    if (code) code(movie.DoAction());
    movie.ShowFrame();
    movie.ShowFrame();
    PlayMovie(movie);
  }
  // The same for a movie the test built; natives bound before it runs. A
  // player that played a movie already is replaced by a fresh one (the
  // values kept for the old one are released first).
  void PlayMovie(const swftest::Movie& movie) {
    if (level0().data()) {
      ReleaseKept();
      UsePlayer<ClockPlayer>();
    }
    Open(movie);
    for (const Binding& b : bindings_) Bind(b);
    Step();
  }
  // Replaces the player by a fresh one of the test's own class; the values
  // kept for the old one are released first.
  template <typename P>
  P* NewPlayer() {
    ReleaseKept();
    return UsePlayer<P>();
  }
  // A level-0 variable holding a native function of the table's
  // dispatcher; bound when the movie is played (or at once when it runs).
  void BindNative(const char* name, AsNativeDispatcher dispatcher, int32_t index) {
    bindings_.push_back(Binding{name, dispatcher, index});
    if (level0().data()) Bind(bindings_.back());
  }

  // A value whose reference the fixture keeps and releases at the end of
  // the test; the copy returned is good until then. Its object is held as
  // engine code holds what it keeps outside script values, so that a
  // collection between steps leaves it.
  AsValue Keep(AsValue v) {
    if (AsObject* object = v.GetObject()) object->Hold();
    kept_.push_back(v);
    return v;
  }
  AsValue Str(const std::string& text) {
    AsValue v = AsValue::Undefined();
    const int version = player().GetActiveSwfVersion();
    v.SetStringBytes(player().ScriptAllocator(), {text.data(), text.size()}, version, 1);
    return Keep(v);
  }
  AsValue Int(int32_t n) {
    AsValue v = AsValue::Undefined();
    v.SetInt(player().ScriptAllocator(), n);
    return Keep(v);
  }
  AsValue Num(double d) {
    AsValue v = AsValue::Undefined();
    v.SetNumber(player().ScriptAllocator(), D(d));
    return Keep(v);
  }
  AsValue Obj(AsObject* object) {
    AsValue v = AsValue::Undefined();
    v.SetObject(player().ScriptAllocator(), object);
    return Keep(v);
  }
  AsValue Var(const char* name) {
    AsValue v = AsValue::Undefined();
    if (const AsValue* found = level0().script_object.GetPropertyValue(name)) {
      v.CopyValue(player().ScriptAllocator(), found);
    }
    return Keep(v);
  }

  // Calls the dispatcher as the player calls a native: with the calling
  // timeline (level 0 unless given), the receiver and the arguments. The
  // result is kept by the fixture.
  AsValue Call(AsNativeDispatcher dispatcher, int32_t index, const AsValue& self,
               std::vector<AsValue> args, bool construct = false, Timeline* caller = nullptr) {
    Allocator* cells = player().ScriptAllocator();
    AsNativeCall call;
    call.player = &player();
    call.caller = caller ? caller : &level0();
    call.argc = static_cast<int32_t>(args.size());
    call.args = args.empty() ? nullptr : args.data();
    call.constructing = construct ? 1 : 0;
    call.result = AsValue::Undefined();
    call.self = AsValue::Undefined();
    call.self.CopyValue(cells, &self);
    call.index = index;
    dispatcher(&call);
    call.self.Release(cells);
    return Keep(call.result);
  }

  std::string Text(const AsValue& v) {
    char* text = player().ValueToString(&v);
    std::string s = text ? text : "";
    if (text) player().ScriptAllocator()->Free(text);
    return s;
  }
  int Type(const AsValue& v) const { return v.GetType(); }
  bool IsUndefined(const AsValue& v) const { return v.GetType() == AsValue::kTypeUndefined; }
  // The elements of an array as texts.
  Strings Elements(const AsValue& array) {
    Strings out;
    AsObject* object = array.GetObject();
    if (!object) return out;
    const int32_t n = object->GetLength();
    for (int32_t i = 0; i < n; ++i) {
      AsValue e = AsValue::Undefined();
      object->GetElement(i, &e);
      out.push_back(Text(e));
      e.Release(player().ScriptAllocator());
    }
    return out;
  }

 private:
  struct Binding {
    std::string name;
    AsNativeDispatcher dispatcher;
    int32_t index;
  };
  void Bind(const Binding& b) {
    AsObject* f = AsObject::New(&player(), true);
    ASSERT_NE(f, nullptr);
    f->SetNativeFunction(b.dispatcher);
    f->SetNativeData(static_cast<uintptr_t>(b.index));
    AsValue v = AsValue::Undefined();
    v.SetObject(player().ScriptAllocator(), f);
    f->Release(player().ScriptAllocator());
    level0().script_object.SetPropertyByName(b.name.c_str(), &v, 0, 0, true);
  }

  void ReleaseKept() {
    for (AsValue& v : kept_) {
      if (AsObject* object = v.GetObject()) object->Unhold();
      v.Release(player().ScriptAllocator());
    }
    kept_.clear();
  }

  std::vector<Binding> bindings_;
  std::vector<AsValue> kept_;
};

}  // namespace movietest

#endif  // TESTS_CORE_NATIVE_CALL_FIXTURE_H_
