// The player's call entry points used from native code: calls with an
// argument array, natives, broadcasts, clip values, and a call whose set-up
// runs out of memory. Functions are defined by a movie's script; the test
// calls them from outside a run, as natives and the engine do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/movies/timeline.h"
#include "player/data/security_context_scope.h"
#include "player/core/core_player.h"
#include "player/script/as_function_object.h"
#include "player/script/as_name.h"
#include "player/script/as_native_call.h"
#include "player/script/as_object.h"
#include "player/script/as_object_ref.h"
#include "player/script/security_context.h"
#include "player/script/value_call.h"
#include "tests/core/movie_player_fixture.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_actions.h"

namespace {

using movietest::Strings;
using swftest::Actions;
using swftest::Undefined;

// What the recording native saw.
struct NativeRecord {
  std::vector<std::string> args;
  AsObject* self = nullptr;
  int constructing = -1;
  int run_depth = -1;
  // The running code's context during the call.
  SecurityContext* context = nullptr;
  // What a call answers: this object, else 42.
  AsObject* answer = nullptr;
};
NativeRecord* g_record = nullptr;

void RecordingNative(AsNativeCall* call) {
  g_record->self = call->player->ObjectOfValue(&call->self);
  g_record->constructing = call->constructing;
  g_record->run_depth = call->player->runDepth;
  g_record->context = call->player->CurrentSecurityContext();
  for (int i = 0; i < call->argc; ++i) {
    char* text = call->player->ValueToString(&call->args[i]);
    g_record->args.push_back(text ? text : "");
    if (text) call->player->ScriptAllocator()->Free(text);
  }
  if (g_record->answer) {
    call->result.SetObject(call->player->ScriptAllocator(), g_record->answer);
  } else {
    call->result.SetInt(call->player->ScriptAllocator(), 42);
  }
}

class CallEntries : public movietest::MoviePlayerTest {
 protected:
  void SetUp() override {
    MoviePlayerTest::SetUp();
    g_record = &record;
  }
  void TearDown() override {
    g_record = nullptr;
    MoviePlayerTest::TearDown();
  }
  // Plays a movie whose first frame runs the code, so that its functions
  // exist and the player runs scripts.
  void Play(void (*code)(Actions&)) {
    swftest::Movie movie(7);
    code(movie.DoAction());
    movie.ShowFrame();
    Open(movie);
    Step();
  }
  const AsValue* Variable(const char* name) {
    return level0().script_object.GetPropertyValue(name);
  }
  AsValue Text(const char* text) {
    AsValue v = AsValue::Undefined();
    v.SetCString(player().ScriptAllocator(), text, 7, 1);
    return v;
  }
  AsObject* NewNative() {
    AsObject* f = AsObject::New(&player(), false);
    f->SetNativeFunction(&RecordingNative);
    return f;
  }
  void Release(AsValue* v) { v->Release(player().ScriptAllocator()); }
  // A call the running code makes itself, as a native's call or apply
  // does: the arguments pushed (the first on top), the call, its run and
  // its result.
  bool CallExplicitly(AsObject* self, const AsValue* function, int argc, const AsValue* args, AsValue* result) {
    CorePlayer& p = player();
    for (int i = argc - 1; i >= 0; --i) p.PushCopy(&args[i]);
    bool done = true;
    if (p.CallFunctionValue(self, nullptr, function, argc, false)) done = p.RunActionQueue(1, 0) != 0;
    if (done) p.PopValue(result);
    return done;
  }

  NativeRecord record;
};

TEST_F(CallEntries, CallForValueRunsABytecodeFunctionToItsResult) {
  Play([](Actions& a) {
    a.DefineFunction("join", {"a", "b"}, [](Actions& b) {
      b.Push("a").GetVariable().Push("b").GetVariable().Add2().Return();
    });
  });
  const AsValue* join = Variable("join");
  ASSERT_NE(join, nullptr);
  AsValue args[2] = {Text("first "), Text("second")};
  AsValue result = AsValue::Undefined();
  const int32_t depth = player().operandStack.count();
  EXPECT_TRUE(player().CallForValue(ValueCall::Member(nullptr, nullptr, join).With(2, args), &result));
  char* text = player().ValueToString(&result);
  EXPECT_STREQ(text, "first second");
  player().ScriptAllocator()->Free(text);
  EXPECT_EQ(player().operandStack.count(), depth);
  EXPECT_EQ(player().display_list()->script_frames()->depth(), 0);
  // Something that is no function is not called.
  AsValue number = AsValue::Undefined();
  number.SetInt(player().ScriptAllocator(), 3);
  EXPECT_FALSE(player().CallForValue(ValueCall::Member(nullptr, nullptr, &number).With(2, args), &result));
  for (AsValue& v : args) Release(&v);
  Release(&result);
}

TEST_F(CallEntries, NativesGetTheirArgumentsInCallOrderAndRunOneLevelDeeper) {
  Play([](Actions&) {});
  AsObject* native = NewNative();
  AsObject* self = AsObject::New(&player(), false);
  AsValue function{reinterpret_cast<uintptr_t>(native) | AsValue::kTagObject};
  AsValue args[3] = {Text("a"), Text("b"), Text("c")};
  AsValue result = AsValue::Undefined();
  const int depth = player().runDepth;
  EXPECT_TRUE(player().CallForValue(ValueCall::Member(self, nullptr, &function).With(3, args), &result));
  EXPECT_EQ(record.args, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(record.self, self);
  EXPECT_EQ(record.constructing, 0);
  EXPECT_EQ(record.run_depth, depth + 1);
  EXPECT_EQ(player().runDepth, depth);
  EXPECT_EQ(result.GetInt(), 42);
  for (AsValue& v : args) Release(&v);
  Release(&result);
  Release(&function);
  self->Release(player().ScriptAllocator());
}

TEST_F(CallEntries, NewOnANativeYieldsTheObjectItAnswers) {
  Play([](Actions&) {});
  AsObject* native = NewNative();
  AsValue function{reinterpret_cast<uintptr_t>(native) | AsValue::kTagObject};
  for (bool answers_object : {true, false}) {
    SCOPED_TRACE(answers_object ? "answers an object" : "answers a number");
    record = NativeRecord();
    AsObject* answer = answers_object ? AsObject::New(&player(), false) : nullptr;
    record.answer = answer;
    player().PushCopy(&function);  // the argument
    EXPECT_FALSE(player().CallFunctionValue(nullptr, nullptr, &function, 1, true));
    EXPECT_EQ(record.constructing, 1);
    ASSERT_NE(record.self, nullptr) << "a new object to construct";
    AsValue made = AsValue::Undefined();
    player().PopValue(&made);
    // The native's object, else the new object it ran on.
    EXPECT_EQ(made.GetObject(), answers_object ? answer : record.self);
    Release(&made);
    if (answer) answer->Release(player().ScriptAllocator());
  }
  Release(&function);
}

TEST_F(CallEntries, BroadcastsPassTheEventFirstAndAnswerTheBoolean) {
  Play([](Actions& a) {
    a.Push("b", 0).InitObject().SetVariable();
    a.Push("b").GetVariable().Push("broadcastMessage");
    a.DefineFunction("", {"event", "value"}, [](Actions& d) {
      d.Push("event").GetVariable().Trace();
      d.Push("value").GetVariable().Trace();
      d.Push(true).Return();
    });
    a.SetMember();
  });
  Traces();
  AsObject* broadcaster = Variable("b")->GetObject();
  ASSERT_NE(broadcaster, nullptr);
  AsValue arg = Text("payload");
  EXPECT_TRUE(player().BroadcastToListeners(broadcaster, "onThing", 1, &arg));
  EXPECT_EQ(Traces(), (Strings{"onThing", "payload"}));
  // An object without broadcastMessage answers false.
  AsObject* plain = AsObject::New(&player(), false);
  EXPECT_FALSE(player().BroadcastToListeners(plain, "onThing", 1, &arg));
  plain->Release(player().ScriptAllocator());
  Release(&arg);
}

// A call the player makes with no code running (a load's, a socket's, a
// sound's event) runs as the movie whose object it calls, never
// unrestricted; with code running it runs as that code, which may not reach
// another site's object.
TEST_F(CallEntries, ThePlayersOwnCallsRunAsTheCalledObjectsMovie) {
  Play([](Actions&) {});
  SecurityDomain mine{0, kSandboxRemote}, theirs{0, kSandboxRemote};
  SecurityContext* a = new SecurityContext(&mine, &mine, 8);
  SecurityContext* b = new SecurityContext(&theirs, &theirs, 8);
  // The native is nobody's: it runs as whoever calls it.
  AsObject* native = NewNative();
  AsValue function{reinterpret_cast<uintptr_t>(native) | AsValue::kTagObject};
  player().SetCurrentSecurityContext(a);
  AsObject* object = AsObject::New(&player(), false);
  object->SetPropertyByName("m", &function, 0, 0, false);
  object->SetPropertyByName("broadcastMessage", &function, 0, 0, false);
  player().SetCurrentSecurityContext(nullptr);

  EXPECT_TRUE(player().CallMethodToEnd(object, "m", 0));
  EXPECT_EQ(record.context, a);
  record = NativeRecord();
  AsValue arg = Text("payload");
  player().BroadcastToListeners(object, "onThing", 1, &arg);
  EXPECT_EQ(record.context, a);
  EXPECT_EQ(record.args, (std::vector<std::string>{"onThing", "payload"}));
  EXPECT_EQ(player().CurrentSecurityContext(), nullptr) << "the context is put back";
  // Code of another site running: the object's method is out of its reach.
  record = NativeRecord();
  player().SetCurrentSecurityContext(b);
  player().CallMethodToEnd(object, "m", 0);
  EXPECT_EQ(record.run_depth, -1) << "called for code that may not reach it";
  EXPECT_EQ(player().CurrentSecurityContext(), b);
  player().SetCurrentSecurityContext(nullptr);

  Release(&arg);
  Release(&function);
  object->Release(player().ScriptAllocator());
  SecurityContext::Release(a);
  SecurityContext::Release(b);
}

// Every method of the class library that starts a load or a request for
// script is a native or the library's own code, so it acts for whoever
// calls it (CorePlayer::RightsToCall): none takes the rights of the movie
// whose _global made it, nor of the clip or object it is called on. A
// movie's own functions are not the player's code, even when the
// library's function hands them back.
TEST_F(CallEntries, EveryRequestMethodOfTheClassLibraryActsForItsCaller) {
  const std::vector<std::string> methods = {
      "MovieClip.prototype.loadMovie",       "MovieClip.prototype.loadVariables",
      "MovieClip.prototype.getURL",          "MovieClip.prototype.unloadMovie",
      "MovieClipLoader.prototype.loadClip",  "MovieClipLoader.prototype.unloadClip",
      "XML.prototype.load",                  "XML.prototype.send",
      "XML.prototype.sendAndLoad",           "LoadVars.prototype.load",
      "LoadVars.prototype.send",             "LoadVars.prototype.sendAndLoad",
      "Sound.prototype.loadSound",           "XMLSocket.prototype.connect",
      "LocalConnection.prototype.connect",   "LocalConnection.prototype.send",
      "System.security.loadPolicyFile",      "SharedObject.getLocal",
      "TextField.StyleSheet.prototype.load", "LoadVars.prototype.onData",
      "AsBroadcaster.initialize"};
  static std::string script;
  script.clear();
  for (size_t i = 0; i < methods.size(); ++i) script += "m" + std::to_string(i) + " = " + methods[i] + ";\n";
  script +=
      "own = function () { return 1; };\n"
      "maker = function () { return function () { return 2; }; };\n"
      "inner = maker();\n";
  Play([](Actions& a) {
    std::string error;
    EXPECT_TRUE(swftest::WriteScript(&a, script, &error)) << error;
  });
  for (size_t i = 0; i < methods.size(); ++i) {
    SCOPED_TRACE(methods[i]);
    const AsValue* value = Variable(("m" + std::to_string(i)).c_str());
    ASSERT_NE(value, nullptr);
    AsObject* function = value->GetObject();
    ASSERT_NE(function, nullptr);
    EXPECT_TRUE(CorePlayer::ActsForItsCaller(function));
  }
  for (const char* name : {"own", "inner"}) {
    SCOPED_TRACE(name);
    const AsValue* value = Variable(name);
    ASSERT_TRUE(value && value->GetObject());
    EXPECT_FALSE(CorePlayer::ActsForItsCaller(value->GetObject()));
  }
}

// Called by code that may reach its maker's movie, a native, or a function
// of the class library's code, runs with the caller's context, whichever
// movie made it; a movie's own function runs with its maker's.
TEST_F(CallEntries, ANativeOrALibraryFunctionRunsWithItsCallersRights) {
  Play([](Actions& a) {
    // f: this.rec()
    a.DefineFunction("f", {}, [](Actions& b) {
      b.Push(0).Push("this").GetVariable().Push("rec").CallMethod().Return();
    });
  });
  SecurityDomain maker_domain{0, kSandboxRemote}, caller_domain{0, kSandboxLocalTrusted};
  SecurityContext* maker = new SecurityContext(&maker_domain, &maker_domain, 8);
  SecurityContext* caller = new SecurityContext(&caller_domain, &caller_domain, 8);
  player().SetCurrentSecurityContext(maker);
  AsObject* native = NewNative();
  AsObject* self = AsObject::New(&player(), false);
  player().SetCurrentSecurityContext(nullptr);
  AsValue native_value{reinterpret_cast<uintptr_t>(native) | AsValue::kTagObject};
  self->SetPropertyByName("rec", &native_value, 0, 0, false);
  const AsValue* f = Variable("f");
  ASSERT_TRUE(f && f->GetObject() && f->GetObject()->GetBytecodeFunction());
  auto* bytecode = static_cast<AsFunctionObject*>(f->GetObject());
  bytecode->SetSecurityContext(maker);

  struct Case {
    const char* name;
    const AsValue* function;
    bool player_code;
    SecurityContext* expected;
  };
  const Case cases[] = {{"a native", &native_value, false, caller},
                        {"the library's function", f, true, caller},
                        {"a movie's function", f, false, maker}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record = NativeRecord();
    bytecode->set_player_code(c.player_code);
    player().SetCurrentSecurityContext(caller);
    AsValue result = AsValue::Undefined();
    EXPECT_TRUE(CallExplicitly(self, c.function, 0, nullptr, &result));
    EXPECT_EQ(record.context, c.expected);
    EXPECT_EQ(player().CurrentSecurityContext(), caller) << "the context is put back";
    player().SetCurrentSecurityContext(nullptr);
    Release(&result);
  }
  Release(&native_value);
  self->Release(player().ScriptAllocator());
  SecurityContext::Release(maker);
  SecurityContext::Release(caller);
}

// A call the player makes for a value (here an accessor of self, and a
// watch on it) runs as the movie that owns the object holding the
// function, whoever touched the value: a native or the library's function
// acts for that movie, and so does a native the library's function calls.
// A watch that another movie's code set runs with that code's rights. (The
// test player gives no context the device's trust, so none has less than
// another: the lesser of two is the one that chose.) The running code's
// context is put back after each.
TEST_F(CallEntries, ACallForAValueActsForTheMovieThatChoseTheFunction) {
  Play([](Actions& a) {
    // f: this.rec()
    a.DefineFunction("f", {}, [](Actions& b) {
      b.Push(0).Push("this").GetVariable().Push("rec").CallMethod().Return();
    });
  });
  SecurityDomain maker_domain{0, kSandboxRemote}, toucher_domain{0, kSandboxLocalTrusted};
  SecurityContext* maker = new SecurityContext(&maker_domain, &maker_domain, 8);
  SecurityContext* toucher = new SecurityContext(&toucher_domain, &toucher_domain, 8);
  player().SetCurrentSecurityContext(maker);
  AsObject* native = NewNative();
  AsObject* self = AsObject::New(&player(), false);
  player().SetCurrentSecurityContext(nullptr);
  AsValue native_value{reinterpret_cast<uintptr_t>(native) | AsValue::kTagObject};
  self->SetPropertyByName("rec", &native_value, 0, 0, false);
  const AsValue* f = Variable("f");
  ASSERT_TRUE(f && f->GetObject() && f->GetObject()->GetBytecodeFunction());
  auto* bytecode = static_cast<AsFunctionObject*>(f->GetObject());
  bytecode->SetSecurityContext(maker);

  struct Case {
    const char* name;
    const AsValue* function;
    bool player_code;
  };
  const Case cases[] = {{"a native", &native_value, false},
                        {"the library's function", f, true},
                        {"a movie's function", f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record = NativeRecord();
    bytecode->set_player_code(c.player_code);
    player().SetCurrentSecurityContext(toucher);
    AsValue result = AsValue::Undefined();
    EXPECT_TRUE(player().CallForValue(ValueCall::Member(self, self, c.function), &result));
    EXPECT_EQ(record.context, maker);
    EXPECT_EQ(player().CurrentSecurityContext(), toucher) << "the context is put back";
    player().SetCurrentSecurityContext(nullptr);
    Release(&result);
  }

  // A watch on self with the native, set by the toucher's code: a store by
  // the maker's code runs it with the toucher's rights, as does its own.
  HeldName watched("p", &player());
  ASSERT_NE(watched.get(), nullptr);
  player().SetCurrentSecurityContext(toucher);
  ASSERT_TRUE(self->Watch(watched.get(), &native_value, nullptr));
  for (SecurityContext* storer : {maker, toucher}) {
    record = NativeRecord();
    player().SetCurrentSecurityContext(storer);
    AsValue one = AsValue::Undefined();
    one.SetInt(player().ScriptAllocator(), 1);
    ASSERT_NE(self->SetProperty(watched.get(), &one, 0, 0, false), nullptr);
    // The name, the old value (the watch's last answer), the new one.
    ASSERT_EQ(record.args.size(), 4u);
    EXPECT_EQ(record.args[0], "p");
    EXPECT_EQ(record.args[2], "1");
    EXPECT_EQ(record.context, toucher);
    EXPECT_EQ(player().CurrentSecurityContext(), storer);
    Release(&one);
  }
  player().SetCurrentSecurityContext(nullptr);
  self->Unwatch(watched.get());
  Release(&native_value);
  self->Release(player().ScriptAllocator());
  SecurityContext::Release(maker);
  SecurityContext::Release(toucher);
}

TEST_F(CallEntries, ClipValuesShareTheClipsReference) {
  Play([](Actions&) {});
  Allocator* cells = player().ScriptAllocator();
  AsValue v = AsValue::Undefined();
  v.SetClip(cells, &level0());
  ASSERT_EQ(v.GetType(), AsValue::kTypeClip);
  EXPECT_EQ(v.GetTimeline(), &level0());
  AsObjectRef* ref = level0().script_object.GetRef();
  const int32_t count = ref->count;
  AsValue w = AsValue::Undefined();
  w.SetClipObject(cells, &level0());
  EXPECT_EQ(ref->count, count + 1);
  // An object value of a clip's object is stored as a clip reference.
  AsValue x = AsValue::Undefined();
  x.SetObject(cells, &level0().script_object);
  EXPECT_EQ(x.GetType(), AsValue::kTypeClip);
  EXPECT_EQ(ref->count, count + 2);
  v.SetClip(cells, nullptr);
  EXPECT_EQ(v.GetType(), AsValue::kTypeUndefined);
  EXPECT_EQ(ref->count, count + 1);
  Release(&w);
  Release(&x);
}

// The player's heap lets a number of blocks of one size through, then
// refuses that size.
class FailingHeap : public Allocator {
 public:
  void* Alloc(size_t n) override {
    if (n == size && passes-- <= 0) {
      ++refused;
      return nullptr;
    }
    return inner->Alloc(n);
  }
  void Free(void* p) override { inner->Free(p); }
  Allocator* inner = nullptr;
  size_t size = 0;
  int passes = 1 << 30;
  int refused = 0;
};

class HeapFailingPlayer : public movietest::ClockPlayer {
 public:
  explicit HeapFailingPlayer(EngineContext* context) : ClockPlayer(context) {
    heap.inner = ClockPlayer::HeapAllocator();
  }
  // The player keeps blocks of its heap until it shuts down (a function's
  // decoded code, for one), so it shuts down while the heap is still here.
  ~HeapFailingPlayer() override { Shutdown(); }
  Allocator* HeapAllocator() override { return &heap; }
  FailingHeap heap;
};

TEST_F(CallEntries, ACallThatCannotBeSetUpConsumesItsArgumentsAndGivesUndefined) {
  auto* p = UsePlayer<HeapFailingPlayer>();
  swftest::Movie movie(7);
  Actions& a = movie.DoAction();
  a.DefineFunction("f", {"x"}, [](Actions& b) { b.Push("not reached").Trace(); });
  a.Push("below", "argument", 1, "f").CallFunction().Trace().Trace();
  movie.ShowFrame();
  Open(movie);
  // The movie's _global is built first, so that the frames refused are the
  // movie's own: the run's own frame is made; the frame of the call (a
  // call's frame comes in one block with its queue and scope chain) is
  // refused.
  {
    SecurityContextScope scope(p);
    scope.Enter(security);
    ASSERT_NE(p->GetGlobalObject(true), nullptr);
  }
  // The frame blocks the library's calls left go: the call needs a new one.
  p->display_list()->script_frames()->PopAllFrames();
  p->heap.size = sizeof(CallFrameBlock);
  p->heap.passes = 0;
  Step();
  EXPECT_EQ(p->heap.refused, 1);
  EXPECT_EQ(Traces(), (Strings{"undefined", "below"}));
  EXPECT_TRUE(p->errors.empty());
  EXPECT_EQ(p->display_list()->script_frames()->depth(), 0);
  p->heap.passes = 1 << 30;
}

}  // namespace
