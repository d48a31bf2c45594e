// Interval timers on a real player: the natives of table 250 bound as the
// movie's setInterval, clearInterval and setTimeout, fired by the frame
// entry on the test clock. Callbacks are functions of the movie's script or
// natives of the test that record their calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/native_table_dispatchers.h"
#include "player/core/interval_table.h"
#include "player/script/object_list.h"
#include "player/script/security_context.h"
#include "tests/core/native_call_fixture.h"

namespace {

using movietest::Strings;
using swftest::Actions;

// What the recording native saw: one entry per call, its arguments joined.
Strings* g_calls = nullptr;

void RecordingNative(AsNativeCall* call) {
  std::string entry;
  for (int i = 0; i < call->argc; ++i) {
    char* text = call->player->ValueToString(&call->args[i]);
    entry += (i ? "," : "") + std::string(text ? text : "");
    if (text) call->player->ScriptAllocator()->Free(text);
  }
  g_calls->push_back(entry);
}

// A callback that asks the table to fire again from inside its walk.
void ReenteringNative(AsNativeCall* call) {
  g_calls->push_back("reenter");
  call->player->FireIntervals();
}

// A callback that clears every timer, as a reset of the player does.
void ClearingAllNative(AsNativeCall* call) {
  g_calls->push_back("clear all");
  call->player->interval_table()->ClearAll();
}

// The contexts the context-recording native ran under, one per call.
std::vector<SecurityContext*>* g_contexts = nullptr;

void ContextRecordingNative(AsNativeCall* call) {
  g_contexts->push_back(call->player->CurrentSecurityContext());
}

enum { kSetInterval = 0, kClearInterval = 1, kSetTimeout = 2 };

class Intervals : public movietest::NativeCallTest {
 protected:
  void SetUp() override {
    NativeCallTest::SetUp();
    g_calls = &calls;
    BindNative("setInterval", &IntervalProc, kSetInterval);
    BindNative("clearInterval", &IntervalProc, kClearInterval);
    BindNative("setTimeout", &IntervalProc, kSetTimeout);
  }
  void TearDown() override {
    g_calls = nullptr;
    NativeCallTest::TearDown();
  }

  // A SWF 7 movie whose first frame runs the code and stops.
  void Script(void (*code)(Actions&)) {
    swftest::Movie movie(7);
    Actions& a = movie.DoAction();
    if (code) code(a);
    a.Stop();
    movie.ShowFrame();
    movie.ShowFrame();
    PlayMovie(movie);
  }
  // One host step that advances a frame after ms on the clock.
  void Frame(uint32_t ms = 100) {
    clock->Advance(ms);
    player().PlayAndUpdate(0, 0);
  }
  IntervalTable& table() { return *player().interval_table(); }
  AsValue Native(AsNativeDispatcher dispatcher) {
    AsObject* f = AsObject::New(&player(), true);
    f->SetNativeFunction(dispatcher);
    AsValue v = Obj(f);
    f->Release(player().ScriptAllocator());
    return v;
  }
  AsValue Set(int index, std::vector<AsValue> args) {
    return Call(&IntervalProc, index, AsValue::Undefined(), args);
  }

  Strings calls;
};

TEST_F(Intervals, IdsCountUpFromOneAndAreNeverReused) {
  Script(nullptr);
  AsValue f = Native(&RecordingNative);
  EXPECT_EQ(Text(Set(kSetInterval, {f, Int(0)})), "1");
  EXPECT_EQ(Text(Set(kSetTimeout, {f, Int(0)})), "2");
  EXPECT_EQ(Text(Set(kSetInterval, {f, Int(0)})), "3");
  EXPECT_TRUE(IsUndefined(Set(kClearInterval, {Int(2)})));
  EXPECT_TRUE(IsUndefined(Set(kClearInterval, {Int(1)})));
  Frame();
  EXPECT_EQ(table().count(), 1u);
  EXPECT_EQ(Text(Set(kSetInterval, {f, Int(0)})), "4");
  EXPECT_EQ(calls.size(), 1u) << "only timer 3 was left to fire";
}

TEST_F(Intervals, IntervalZeroFiresOncePerAdvancedFrame) {
  Script(nullptr);
  AsValue f = Native(&RecordingNative);
  Set(kSetInterval, {f, Int(0)});
  Frame();
  Frame();
  Frame();
  EXPECT_EQ(calls.size(), 3u);
  // A step that is not yet due advances nothing and fires nothing.
  player().PlayAndUpdate(1, 0);
  EXPECT_EQ(calls.size(), 3u);
}

TEST_F(Intervals, ASecondAt12FpsFiresOnTheFirstFrameASecondAfterTheLast) {
  Script(nullptr);
  AsValue f = Native(&RecordingNative);
  Set(kSetInterval, {f, Int(1000)});
  std::vector<int> fired_at;
  for (int frame = 1; frame <= 30; ++frame) {
    const size_t before = calls.size();
    Frame(83);  // 12 frames a second
    if (calls.size() > before) fired_at.push_back(frame);
  }
  // 13 x 83 = 1079 ms is the first frame past 1000; 26 x 83 = 2158 the
  // first 1000 ms after that.
  EXPECT_EQ(fired_at, (std::vector<int>{13, 26}));
}

TEST_F(Intervals, ATimeoutFiresOnceAndIsRemoved) {
  Script(nullptr);
  AsValue f = Native(&RecordingNative);
  AsValue id = Set(kSetTimeout, {f, Int(0), Str("once")});
  EXPECT_EQ(table().count(), 1u);
  Frame();
  Frame();
  EXPECT_EQ(calls, (Strings{"once"}));
  EXPECT_EQ(table().count(), 0u);
  EXPECT_TRUE(IsUndefined(Set(kClearInterval, {id})));
  EXPECT_EQ(table().count(), 0u);
}

TEST_F(Intervals, TheObjectAndMethodFormCallsTheMethodWithItsArguments) {
  Script([](Actions& a) {
    a.Push("o", 0).InitObject().SetVariable();
    a.Push("o").GetVariable().Push("m");
    a.DefineFunction("", {"x", "y"}, [](Actions& b) {
      b.Push("m ").Push("x").GetVariable().Add2().Push(" ").Add2();
      b.Push("y").GetVariable().Add2().Trace();
      b.Push("this").GetVariable().Push("o").GetVariable().Equals2().Trace();
    });
    a.SetMember();
    a.Push(2, 1, 100, "m").Push("o").GetVariable().Push(5, "setInterval").CallFunction();
    a.Push("id").StackSwap().SetVariable();
  });
  EXPECT_EQ(Text(Var("id")), "1");
  Frame(100);
  EXPECT_EQ(Traces(), (Strings{"m 1 2", "true"}));
  // Without an interval nothing is made.
  AsValue o = Var("o");
  EXPECT_TRUE(IsUndefined(Set(kSetInterval, {o, Str("m")})));
  EXPECT_TRUE(IsUndefined(Set(kSetInterval, {o, Str("m"), AsValue::Undefined()})));
  EXPECT_EQ(table().count(), 1u);
}

TEST_F(Intervals, ArgumentsThatNameNoCallbackMakeNothing) {
  Script(nullptr);
  AsValue f = Native(&RecordingNative);
  struct Case {
    const char* name;
    std::vector<AsValue> args;
  };
  const Case cases[] = {
      {"a string first", {Str("f"), Int(100)}},
      {"a number first", {Int(3), Int(100)}},
      {"one argument", {f}},
      {"an undefined interval", {f, AsValue::Undefined()}},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(IsUndefined(Set(kSetInterval, c.args)));
    EXPECT_TRUE(IsUndefined(Set(kSetTimeout, c.args)));
  }
  EXPECT_EQ(table().count(), 0u);
  EXPECT_TRUE(IsUndefined(Set(kClearInterval, {})));
  EXPECT_TRUE(IsUndefined(Set(kClearInterval, {Int(99)})));
}

TEST_F(Intervals, ATimerOfARemovedClipIsDroppedUncalled) {
  swftest::Movie movie(7);
  movie.DefineSprite(1).ShowFrame();
  movie.PlaceObject2(1, 1).SetName("mc");
  Actions& a = movie.DoAction();
  a.Push("mc").GetVariable().Push("m");
  a.DefineFunction("", {}, [](Actions& b) { b.Push("m").Trace(); });
  a.SetMember();
  a.Push(0, "m").Push("mc").GetVariable().Push(3, "setInterval").CallFunction().Pop();
  a.Stop();
  movie.ShowFrame();
  movie.ShowFrame();
  PlayMovie(movie);
  Frame();
  EXPECT_EQ(Traces(), (Strings{"m"}));
  ASSERT_TRUE(player().display_list()->RemoveObject(level0().own_instance, 1));
  Frame();
  Frame();
  EXPECT_TRUE(Traces().empty());
  EXPECT_EQ(table().count(), 0u);
}

// The timer holds its callback: a function nothing else keeps still fires.
TEST_F(Intervals, AFunctionOnlyTheTimerKeepsStillFires) {
  Script([](Actions& a) {
    a.Push(0);
    a.DefineFunction("", {}, [](Actions& b) { b.Push("anonymous").Trace(); });
    a.Push(2, "setInterval").CallFunction().Pop();
  });
  Frame();
  Frame();
  EXPECT_EQ(Traces(), (Strings{"anonymous", "anonymous"}));
}

TEST_F(Intervals, NothingFiresWhileScriptRuns) {
  Script(nullptr);
  Set(kSetInterval, {Native(&RecordingNative), Int(0)});
  ScriptFrame* frame = player().PushQueueFrame(player().queue(ScriptMachine::kMainQueue));
  ASSERT_NE(frame, nullptr);
  player().FireIntervals();
  EXPECT_TRUE(calls.empty());
  player().frames()->PopFrame();
  player().FireIntervals();
  EXPECT_EQ(calls.size(), 1u);
  // A callback that asks for another walk from inside one gets none.
  calls.clear();
  Set(kSetInterval, {Native(&ReenteringNative), Int(0)});
  player().FireIntervals();
  EXPECT_EQ(calls, (Strings{"", "reenter"}));
}

// A callback runs 11 s (each quality toggle is 10 ms on the test clock): it
// is suspended after 10 s with the rest of the script, and its time is not
// renewed, so even a timeout is called again once the script finished.
TEST_F(Intervals, ACallbackSuspendedPastTheLimitIsCalledAgainLater) {
  Script([](Actions& a) {
    a.Push("calls", 0).SetVariable();
    a.DefineFunction("slow", {}, [](Actions& b) {
      b.Push("calls").Push("calls").GetVariable().Increment().SetVariable();
      b.Push("slow ").Push("calls").GetVariable().Add2().Trace();
      b.Push(0).StoreRegister(1).Pop();
      swftest::Label top = b.Here();
      b.ToggleQuality();
      b.Push(swftest::Reg{1}).Increment().StoreRegister(1).Pop();
      b.Push(swftest::Reg{1}, 1100).Less2().If(top);
      b.Push("done").Trace();
    });
    a.Push(0, "slow").GetVariable().Push(2, "setTimeout").CallFunction().Pop();
  });
  Frame();
  EXPECT_EQ(Traces(), (Strings{"slow 1"}));
  EXPECT_EQ(player().scriptSuspended, 1);
  EXPECT_EQ(table().count(), 1u);
  // The resumed script ends in the next step, and the step after that calls
  // the timer again.
  Frame();
  EXPECT_EQ(Traces(), (Strings{"done"}));
  EXPECT_EQ(player().scriptSuspended, 0);
  Frame();
  EXPECT_EQ(Traces(), (Strings{"slow 2"}));
}

// Timer 1 makes three timers while the walk runs: the fifth entry would
// make the 5-bucket table grow and free the bucket array being walked. The
// new timers wait for the next frame.
TEST_F(Intervals, TimersMadeDuringTheWalkFireFromTheNextFrame) {
  Script([](Actions& a) {
    a.DefineFunction("t", {"name"}, [](Actions& b) {
      b.Push("name").GetVariable().Trace();
      b.Push("name").GetVariable().Push("one").Equals2().Not();
      swftest::Label skip = b.NewLabel();
      b.If(skip);
      for (int i = 0; i < 3; ++i) {
        b.Push("new", 0, "t").GetVariable().Push(3, "setInterval").CallFunction().Pop();
      }
      b.Bind(skip);
    });
    for (const char* name : {"one", "two", "three", "four"}) {
      a.Push(name, 0, "t").GetVariable().Push(3, "setInterval").CallFunction().Pop();
    }
  });
  Frame();
  EXPECT_EQ(Traces(), (Strings{"one", "two", "three", "four"}));
  EXPECT_EQ(table().count(), 7u);
  EXPECT_GT(table().bucket_count(), IntervalTable::kBuckets);
  Frame();
  // Ids 1 to 7 in 11 buckets; timer 1 made three more meanwhile.
  EXPECT_EQ(Traces(), (Strings{"one", "two", "three", "four", "new", "new", "new"}));
  EXPECT_EQ(table().count(), 10u);
}

TEST_F(Intervals, TimersFireInBucketOrder) {
  Script(nullptr);
  AsValue f = Native(&RecordingNative);
  for (int i = 1; i <= 4; ++i) Set(kSetInterval, {f, Int(0), Int(i)});
  for (int i = 1; i <= 3; ++i) Set(kClearInterval, {Int(i)});
  Frame();
  ASSERT_EQ(table().bucket_count(), IntervalTable::kBuckets);
  calls.clear();
  Set(kSetInterval, {f, Int(0), Int(5)});
  Set(kSetInterval, {f, Int(0), Int(6)});
  Frame();
  // Ids 5 and 6 lie in buckets 0 and 1, id 4 in bucket 4.
  EXPECT_EQ(calls, (Strings{"5", "6", "4"}));
}

TEST_F(Intervals, ACallbackMayClearEveryTimer) {
  Script([](Actions& a) {
    a.DefineFunction("t", {"name"}, [](Actions& b) {
      b.Push("name").GetVariable().Trace();
      for (int id = 1; id <= 5; ++id) b.Push(id, 1, "clearInterval").CallFunction().Pop();
    });
    for (const char* name : {"one", "two", "three", "four", "five"}) {
      a.Push(name, 0, "t").GetVariable().Push(3, "setInterval").CallFunction().Pop();
    }
  });
  Frame();
  EXPECT_EQ(Traces(), (Strings{"one"}));
  EXPECT_EQ(table().count(), 0u);
  Frame();
  EXPECT_TRUE(Traces().empty());
}

TEST_F(Intervals, ACallbackMayEmptyTheTableAsAResetDoes) {
  Script(nullptr);
  AsValue f = Native(&RecordingNative);
  Set(kSetInterval, {Native(&ClearingAllNative), Int(0)});
  for (int i = 0; i < 10; ++i) Set(kSetInterval, {f, Int(0)});
  Frame();
  EXPECT_EQ(calls, (Strings{"clear all"}));
  EXPECT_EQ(table().count(), 0u);
  Frame();
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Intervals, ThousandsOfTimersFireInOneFrame) {
  Script(nullptr);
  AsValue f = Native(&RecordingNative);
  for (int i = 0; i < 3000; ++i) Set(kSetInterval, {f, Int(0)});
  EXPECT_EQ(table().count(), 3000u);
  Frame();
  EXPECT_EQ(calls.size(), 3000u);
  for (int id = 1; id <= 3000; ++id) Set(kClearInterval, {Int(id)});
  Frame();
  EXPECT_EQ(table().count(), 0u);
  EXPECT_EQ(calls.size(), 3000u);
}

TEST_F(Intervals, CodeOfAnotherSwf8ContextCannotClearATimer) {
  Script(nullptr);
  // Two remote sites.
  SecurityDomain mine{0, kSandboxRemote}, theirs{0, kSandboxRemote};
  SecurityContext* a = new SecurityContext(&mine, &mine, 8);
  SecurityContext* b = new SecurityContext(&theirs, &theirs, 8);
  AsValue f = Native(&RecordingNative);
  player().SetCurrentSecurityContext(a);
  AsValue id = Set(kSetInterval, {f, Int(0)});
  player().SetCurrentSecurityContext(b);
  Set(kClearInterval, {id});
  Frame();
  EXPECT_EQ(calls.size(), 1u) << "not cleared by the other context";
  player().SetCurrentSecurityContext(a);
  Set(kClearInterval, {id});
  Frame();
  EXPECT_EQ(calls.size(), 1u);
  player().SetCurrentSecurityContext(nullptr);
  SecurityContext::Release(a);
  SecurityContext::Release(b);
}

// Two SWF 8 contexts of two remote sites, current in turn; none at the end.
class TimerContexts : public Intervals {
 protected:
  void SetUp() override {
    Intervals::SetUp();
    Script(nullptr);
    a = new SecurityContext(&mine, &mine, 8);
    b = new SecurityContext(&theirs, &theirs, 8);
    g_contexts = &contexts;
  }
  void TearDown() override {
    player().SetCurrentSecurityContext(nullptr);
    SecurityContext::Release(a);
    SecurityContext::Release(b);
    g_contexts = nullptr;
    Intervals::TearDown();
  }
  // A native function made with no context current: it runs under
  // whatever context calls it.
  AsValue PlainNative(AsNativeDispatcher dispatcher) {
    player().SetCurrentSecurityContext(nullptr);
    return Native(dispatcher);
  }

  SecurityDomain mine{0, kSandboxRemote}, theirs{0, kSandboxRemote};
  SecurityContext* a = nullptr;
  SecurityContext* b = nullptr;
  std::vector<SecurityContext*> contexts;
};

// A timer's call runs as the code that made it, not with the context
// current when the frame fires it (none here) nor with its target's.
TEST_F(TimerContexts, TheCallRunsUnderTheCreatorsContext) {
  AsValue f = PlainNative(&ContextRecordingNative);
  player().SetCurrentSecurityContext(b);
  Set(kSetTimeout, {f, Int(0)});
  player().SetCurrentSecurityContext(a);
  Set(kSetTimeout, {f, Int(0)});
  player().SetCurrentSecurityContext(nullptr);
  Frame();
  EXPECT_EQ(contexts, (std::vector<SecurityContext*>{b, a}));
  EXPECT_EQ(player().CurrentSecurityContext(), nullptr) << "the frame's context is back";
}

// A timer made by code of one site naming an object of another calls
// nothing there: the method is looked up as its creator would, and the
// refusal is logged once for the timer. The owner's own timer calls it.
TEST_F(TimerContexts, ATimerCannotCallAMethodItsCreatorMayNotReach) {
  AsValue f = PlainNative(&RecordingNative);
  player().SetCurrentSecurityContext(a);
  AsObject* target = AsObject::New(&player(), false);
  AsValue t = Obj(target);
  target->Release(player().ScriptAllocator());
  target->SetPropertyByName("m", &f, 0, 0, false);
  player().SetCurrentSecurityContext(b);
  Set(kSetInterval, {t, Str("m"), Int(0), Str("theirs")});
  player().SetCurrentSecurityContext(a);
  Set(kSetTimeout, {t, Str("m"), Int(0), Str("mine")});
  player().SetCurrentSecurityContext(nullptr);
  Frame();
  Frame();
  Frame();
  EXPECT_EQ(calls, (Strings{"mine"}));
  // The refused interval still stands: a later access could let it call.
  EXPECT_EQ(table().count(), 1u);
}

TEST_F(Intervals, MarkingReachesTheTargetsAndArguments) {
  Script(nullptr);
  AsObject* argument = AsObject::New(&player(), false);
  AsValue arg = Obj(argument);
  argument->Release(player().ScriptAllocator());
  AsValue f = Native(&RecordingNative);
  Set(kSetInterval, {f, Int(0), arg});
  // An object only the fixture keeps.
  AsObject* unrelated = AsObject::New(&player(), false);
  Obj(unrelated);
  unrelated->Release(player().ScriptAllocator());
  ObjectList* objects = player().GetObjectList();
  objects->MarkAllUnreached();
  table().MarkAll();
  EXPECT_FALSE(f.GetObject()->HasFlag(AsObject::kFlagUnreached));
  EXPECT_FALSE(argument->HasFlag(AsObject::kFlagUnreached));
  EXPECT_TRUE(unrelated->HasFlag(AsObject::kFlagUnreached));
  objects->ForEach([](AsObject* o, void*) { o->ClearFlag(AsObject::kFlagUnreached); }, nullptr);
}

}  // namespace
