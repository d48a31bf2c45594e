// Where the code of functions defined by a movie's script lives: in the
// movie's own data while the movie keeps it, counted on the movie's data
// references; in a copy of the function's own once the movie lets go of
// its data (or when the movie asks for copies); and, for a call that runs
// while its movie lets go, in the old data until the call is done.
#include <gtest/gtest.h>

#include "player/script/as_function_object.h"
#include "player/script/as_native_call.h"
#include "player/script/as_object.h"
#include "tests/core/movie_player_fixture.h"
#include "tests/support/swf_actions.h"

namespace {

using movietest::Strings;
using swftest::Actions;

class FunctionCode : public movietest::MoviePlayerTest {
 protected:
  void TearDown() override {
    for (AsObject* o : held) o->Release(player().ScriptAllocator());
    held.clear();
    MoviePlayerTest::TearDown();
  }
  // Plays the first frame of a movie whose script defines
  // f = function() { <body> }.
  void PlayDefining(void (*body)(Actions&), uint32_t extra_movie_flags = 0) {
    swftest::Movie movie(7);
    Actions& a = movie.DoAction();
    a.DefineFunction("f", {}, body);
    movie.ShowFrame();
    Load(movie);
    level0().SetMovieFlag(extra_movie_flags, true);
    player().movies().MarkMovieSet();
    Step();
  }
  // The bytecode function level 0 holds under the name, kept alive by the
  // test.
  AsFunctionObject* Hold(const char* name) {
    const AsValue* v = level0().script_object.GetPropertyValue(name);
    AsObject* o = v ? v->GetObject() : nullptr;
    if (!o || !o->GetBytecodeFunction()) return nullptr;
    o->AddRef();
    held.push_back(o);
    return static_cast<AsFunctionObject*>(o);
  }
  bool InLevelZerosData(const uint8_t* p) {
    const uint8_t* data = level0().data();
    return data && p >= data && p < data + level0().data_length;
  }
  // Calls the function from outside any run, as natives do.
  std::string Call(AsObject* function) {
    AsValue f = AsValue::Undefined();
    f.InitObject(player().ScriptAllocator(), function, nullptr);
    AsValue result = AsValue::Undefined();
    bool done = true;
    if (player().CallFunctionValue(nullptr, nullptr, &f, 0, false)) done = player().RunActionQueue(1, 0) != 0;
    EXPECT_TRUE(done);
    if (done) player().PopValue(&result);
    char* text = player().ValueToString(&result);
    std::string out = text ? text : "";
    if (text) player().ScriptAllocator()->Free(text);
    result.Release(player().ScriptAllocator());
    f.Release(player().ScriptAllocator());
    return out;
  }

  std::vector<AsObject*> held;
};

void TraceAndAnswer(Actions& b) {
  b.Push("f runs").Trace();
  b.Push("answer").Return();
}

TEST_F(FunctionCode, FunctionsShareTheDataOfTheMovieThatDefinesThem) {
  PlayDefining(TraceAndAnswer);
  AsFunctionObject* f = Hold("f");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(InLevelZerosData(f->code()));
  ASSERT_NE(level0().script_data, nullptr);
  EXPECT_EQ(f->data_refs(), level0().script_data);
  EXPECT_EQ(f->data_block(), level0().data());
  EXPECT_TRUE(f->owns_data()) << "the movie owns its copy of the bytes";
  EXPECT_EQ(level0().script_data->function_refs, 1);
  EXPECT_EQ(Call(f), "answer");
  EXPECT_EQ(Traces(), (Strings{"f runs"}));
}

TEST_F(FunctionCode, AMovieThatAsksForCopiesGetsThem) {
  PlayDefining(TraceAndAnswer, kMoviePreinstalledClass);
  AsFunctionObject* f = Hold("f");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(InLevelZerosData(f->code()));
  EXPECT_EQ(f->data_refs(), nullptr);
  EXPECT_EQ(level0().script_data, nullptr);
  EXPECT_EQ(Call(f), "answer");
}

TEST_F(FunctionCode, AFunctionCopiesItsCodeWhenItsMovieLetsGoOfTheData) {
  PlayDefining(TraceAndAnswer);
  AsFunctionObject* f = Hold("f");
  ASSERT_NE(f, nullptr);
  const uint8_t* shared = f->code();
  level0().Reset();
  EXPECT_EQ(level0().data(), nullptr) << "the data is gone";
  EXPECT_EQ(level0().script_data, nullptr);
  EXPECT_EQ(f->data_refs(), nullptr);
  EXPECT_NE(f->code(), shared);
  // The copy runs (a read of the freed data would show under the
  // sanitizers).
  EXPECT_EQ(Call(f), "answer");
  EXPECT_EQ(Traces(), (Strings{"f runs"}));
}

// What the native saw while the call that called it was running.
struct ResetRecord {
  bool function_copied = false;
  int32_t frame_holds = -1;
};
ResetRecord* g_reset = nullptr;
AsFunctionObject* g_function = nullptr;

// Lets level 0 go of its data, as an unload does, from inside a call.
void ResetLevelZero(AsNativeCall* call) {
  CorePlayer* p = call->player;
  // The frame of f is below the native's call.
  ScriptFrame* frame = p->TopFrame();
  p->movies().level_zero()->Reset();
  g_reset->function_copied = g_function->data_refs() == nullptr;
  g_reset->frame_holds = frame && frame->code_refs ? frame->code_refs->function_refs : -1;
}

TEST_F(FunctionCode, ACallThatRunsKeepsTheDataItsBodyIsReadFrom) {
  PlayDefining([](Actions& b) {
    b.Push(0, "letGo").CallFunction().Pop();
    b.Push("after the data went").Trace();
    b.Push("answer").Return();
  });
  AsFunctionObject* f = Hold("f");
  ASSERT_NE(f, nullptr);
  AsObject* native = AsObject::New(&player(), false);
  ASSERT_NE(native, nullptr);
  held.push_back(native);
  native->SetNativeFunction(&ResetLevelZero);
  AsValue v = AsValue::Undefined();
  v.InitObject(player().ScriptAllocator(), native, nullptr);
  level0().script_object.SetPropertyByName("letGo", &v, 0, 0, true);
  v.Release(player().ScriptAllocator());

  ResetRecord record;
  g_reset = &record;
  g_function = f;
  EXPECT_EQ(Call(f), "answer");
  g_reset = nullptr;
  g_function = nullptr;
  // The function took its copy; the frame went on reading the old data,
  // which it held alone and freed when it ended.
  EXPECT_TRUE(record.function_copied);
  EXPECT_EQ(record.frame_holds, 1);
  EXPECT_EQ(Traces(), (Strings{"after the data went"}));
  EXPECT_EQ(player().TopFrame(), nullptr);
}

}  // namespace
