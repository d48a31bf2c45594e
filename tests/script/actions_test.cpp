// Stack, control, arithmetic, comparison and string actions run through the
// real loop; results come back through the port's trace output.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "player/script/action_run.h"
#include "player/script/as_object_ref.h"
#include "player/script/as_scope_chain.h"
#include "tests/script/trace_machine_test.h"

namespace {

using swftest::Actions;
using swftest::Bytes;
using swftest::Const;
using swftest::Null;
using swftest::RawPush;
using swftest::Reg;
using swftest::Undefined;
using Strings = std::vector<std::string>;

class ActionsTest : public TraceMachineTest {};

// One expression's trace in a movie of a version.
struct Case {
  const char* name;
  std::function<void(Actions&)> code;
  int version;
  const char* want;
};

void RunCases(ActionsTest* t, const std::vector<Case>& cases);

// ---- Try, catch and finally ----

TEST_F(ActionsTest, ThrowIsCaughtThenFinallyRunsThenCodeGoesOn) {
  Actions a;
  a.BeginTryRegister(1);
  a.Push("try").Trace().Push("thrown").Throw().Push("not reached").Trace();
  a.Catch();
  a.Push(Reg{1}).Trace();
  a.Finally();
  a.Push("finally").Trace();
  a.EndTry();
  a.Push("after").Trace();
  EXPECT_EQ(RunCode(a.Assemble()), (Strings{"try", "thrown", "finally", "after"}));
  EXPECT_EQ(m->pendingExceptions.count(), 0);
  EXPECT_EQ(m->unwindState(), 0);
}

// Code may end a try block without a jump past its catch block: the catch
// still runs only for a throw, the finally block once, then the code after.
TEST_F(ActionsTest, ATryBlockThatEndsWithoutAThrowPassesOverItsCatchBlock) {
  struct TryCase {
    const char* name;
    std::function<void(Actions&)> code;
    Strings want;
  };
  const TryCase cases[] = {
      {"catch", [](Actions& a) {
         a.BeginTryRegister(1).Push("try").Trace().Catch().Push("caught").Trace().EndTry();
         a.Push("after").Trace();
       }, {"try", "after"}},
      {"catch and finally", [](Actions& a) {
         a.BeginTry("e").Push("try").Trace().Catch().Push("caught").Trace();
         a.Finally().Push("finally").Trace().EndTry().Push("after").Trace();
       }, {"try", "finally", "after"}},
      // Nested: the inner block ends where the outer one's catch begins.
      {"nested", [](Actions& a) {
         a.BeginTryRegister(1).BeginTryRegister(2).Push("inner").Trace().Catch().Push("inner caught").Trace();
         a.EndTry().Catch().Push("outer caught").Trace().EndTry().Push("after").Trace();
       }, {"inner", "after"}},
      // A throw after such a block is caught by the block around it.
      {"thrown later", [](Actions& a) {
         a.BeginTryRegister(1).BeginTryRegister(2).Push("inner").Trace().Catch().Push("inner caught").Trace();
         a.EndTry().Push("out").Throw().Catch().Push(Reg{1}).Trace().EndTry().Push("after").Trace();
       }, {"inner", "out", "after"}},
  };
  for (const TryCase& c : cases) {
    SCOPED_TRACE(c.name);
    Actions a;
    c.code(a);
    EXPECT_EQ(RunCode(a.Assemble()), c.want);
    EXPECT_EQ(m->pendingExceptions.count(), 0);
    EXPECT_EQ(m->unwindState(), 0);
  }
}

// Each ToggleQuality looks up "e" in the innermost scope entry.
class CatchScopeTest : public ActionsTest {
 protected:
  void SetUp() override {
    ActionsTest::SetUp();
    m->on_quality = [this] {
      AsScopeChain* chain = m->TopFrame()->scope_chain;
      AsObject* scope = chain->entry(chain->count() - 1)->Resolve(true);
      AsValue* v = scope ? scope->GetPropertyValue("e") : nullptr;
      char* text = v ? m->ValueToString(v) : nullptr;
      seen.push_back(text ? text : "(none)");
      if (text) m->ScriptAllocator()->Free(text);
    };
  }
  Strings seen;
};

TEST_F(CatchScopeTest, CatchByNameSeesTheValueOnlyInTheCatchBlock) {
  Actions a;
  a.TryCatchFinally(
      "e", [](Actions& b) { b.Push("boom").Throw(); },
      [](Actions& b) { b.ToggleQuality().Push("caught").Trace(); },
      [](Actions& b) { b.Push("finally").Trace(); });
  a.ToggleQuality();  // outside the catch block the scope is gone again
  a.Push("after").Trace();
  EXPECT_EQ(RunCode(a.Assemble()), (Strings{"caught", "finally", "after"}));
  EXPECT_EQ(seen, (Strings{"boom", "(none)"}));
}

TEST_F(CatchScopeTest, CatchByNameWithoutFinally) {
  Actions a;
  a.TryCatch(
      "e", [](Actions& b) { b.Push(42).Throw(); }, [](Actions& b) { b.ToggleQuality(); });
  // Like a with body's object, the catch scope still serves the action
  // right after the block, not the one after that.
  a.ToggleQuality().ToggleQuality();
  RunCode(a.Assemble());
  EXPECT_EQ(seen, (Strings{"42", "42", "(none)"}));
}

TEST_F(ActionsTest, ReturnInsideTryRunsFinallyFirst) {
  // A function body: return "value" from inside a try with a finally.
  Actions body;
  body.TryFinally([](Actions& b) { b.Push("value").Return().Push("not reached").Trace(); },
                  [](Actions& b) { b.Push("finally").Trace(); });
  body.Push("after finally").Trace();
  size_t at = TestMachine::Append(&m->root, body.Assemble());
  // The caller converts an object to text; the test's toString is the
  // function, whose result the conversion takes.
  AsObject* object = AsObject::New(m.get(), false);
  m->on_call = [&](AsObject*, const char*, int) {
    m->PushCallFrame(at, &m->root_timeline);
    return true;
  };
  Actions caller;
  caller.Push(Reg{0}).ToString().Trace();
  size_t caller_at = TestMachine::Append(&m->root, caller.Assemble());
  AsValue v{reinterpret_cast<uintptr_t>(object) | AsValue::kTagObject};
  m->PushCallFrame(caller_at, &m->root_timeline, {v});
  v.Release(m->ScriptAllocator());
  m->RunActionQueue(0, 0);
  EXPECT_EQ(Traces(), (Strings{"finally", "value"}));
  EXPECT_EQ(m->unwindState(), 0);
}

TEST_F(ActionsTest, ThrowInsideFinallyReplacesThePendingException) {
  Actions a;
  a.BeginTryRegister(2);
  a.BeginTry();  // inner: finally only, no catch
  a.Push("first").Throw();
  a.Finally();
  a.Push("in finally").Trace().Push("second").Throw();
  a.EndTry();
  a.Catch();
  a.Push(Reg{2}).Trace();
  a.EndTry();
  EXPECT_EQ(RunCode(a.Assemble()), (Strings{"in finally", "second"}));
  EXPECT_EQ(m->pendingExceptions.count(), 0) << "the first exception is gone";
}

TEST_F(ActionsTest, CatchBlockOutsideTheDataIsCorrupt) {
  // A try block that claims 0x7000 bytes: its catch block would start far
  // past the movie's data.
  Actions a;
  a.Record(0x8F, {1, 0x00, 0x70, 4, 0, 0, 0, 1});
  a.Push("x").Throw().Push("not reached").Trace();
  Actions b;
  b.Push("next block").Trace();
  m->Queue(a.Assemble());
  m->Queue(b.Assemble());
  EXPECT_EQ(m->Run(), 0);
  EXPECT_EQ(m->errors, (std::vector<int>{3}));
  EXPECT_TRUE(Traces().empty());
}

TEST_F(ActionsTest, UncaughtThrowEndsOnlyItsBlock) {
  Actions a;
  a.Push("before").Trace().Push("oops").Throw().Push("not reached").Trace();
  Actions b;
  b.Push("next block").Trace();
  m->Queue(a.Assemble());
  m->Queue(b.Assemble());
  m->Run();
  EXPECT_EQ(Traces(), (Strings{"before", "next block"}));
  EXPECT_EQ(m->pendingExceptions.count(), 0);
  EXPECT_TRUE(m->errors.empty());
}

TEST_F(ActionsTest, ExceptionFromAFunctionIsCaughtByTheCaller) {
  Actions body;
  body.Push("from inside").Throw();
  size_t at = TestMachine::Append(&m->root, body.Assemble());
  // The caller's try block calls the function: the test's CallMethod
  // pushes its frame when the caller converts an object to text.
  AsObject* object = AsObject::New(m.get(), false);
  m->on_call = [&](AsObject*, const char*, int) {
    m->PushCallFrame(at, &m->root_timeline);
    return true;
  };
  Actions caller;
  caller.BeginTryRegister(3);
  caller.Push(Reg{0}).ToString().Pop().Push("not reached").Trace();
  caller.Catch();
  caller.Push(Reg{3}).Trace();
  caller.EndTry();
  size_t caller_at = TestMachine::Append(&m->root, caller.Assemble());
  AsValue v{reinterpret_cast<uintptr_t>(object) | AsValue::kTagObject};
  m->PushCallFrame(caller_at, &m->root_timeline, {v, v, v, v});
  v.Release(m->ScriptAllocator());
  m->RunActionQueue(0, 0);
  EXPECT_EQ(Traces(), (Strings{"from inside"}));
}

// ---- Push, registers and the stack ----

TEST_F(ActionsTest, PushReadsDoublesHighWordFirst) {
  Actions a;
  a.Push(1.5).Trace().Push(-0.25f).Trace().Push(Null()).Trace().Push(Undefined()).Trace();
  a.Push(true).Trace().Push(-7).Trace();
  EXPECT_EQ(RunCode(a.Assemble(), 7), (Strings{"1.5", "-0.25", "null", "undefined", "true", "-7"}));
}

TEST_F(ActionsTest, PushEntryPastTheRecordIsCorrupt) {
  // A Push record of 3 bytes whose integer entry needs 5.
  Bytes code = {0x96, 0x03, 0x00, 0x07, 1, 2, 0x26, 0};
  m->Queue(code);
  EXPECT_EQ(m->Run(), 0);
  EXPECT_EQ(m->errors, (std::vector<int>{3}));
}

TEST_F(ActionsTest, RegistersOutsideTheRangeReadUndefined) {
  Actions a;
  a.Push("x").StoreRegister(4).Pop();
  a.Push(Reg{4}).Trace().Push(Reg{3}).Trace();
  EXPECT_EQ(RunCode(a.Assemble(), 7), (Strings{"undefined", "undefined"}));
}

TEST_F(ActionsTest, StoreRegisterThenPopMovesTheValue) {
  Actions a;
  a.Push("below", "top").StoreRegister(0).Pop();
  a.Trace();           // "below": the Pop ran once
  a.Push(Reg{0}).Trace();
  a.Push("kept").StoreRegister(1).Push(Reg{1}).Trace().Trace();
  EXPECT_EQ(RunCode(a.Assemble()), (Strings{"below", "top", "kept", "kept"}));
}

// A Push of registers and the actions that use them up run as one in the
// loop when they can; each result must be what the same actions give one
// Push at a time (which the loop never runs as one) and what the language
// says.
TEST_F(ActionsTest, RegisterRunsGiveWhatTheirActionsGiveOneByOne) {
  struct RegisterCase {
    const char* name;
    swftest::PushValue r0, r1;
    const char* sum;   // r0 + r1 into register 2, then r0 + r1 into r0
    const char* step;  // r0 + 1 into register 2, then into r0
    const char* less;  // whether r0 < 10
  };
  const RegisterCase cases[] = {
      {"integers", 5, 7, "12 12", "6 6", "yes"},
      {"a sum past the inline range", 0x0FFFFFFF, 1, "268435456 268435456", "268435456 268435456",
       "no"},
      {"a number and an integer", 1.5, 2, "3.5 3.5", "2.5 2.5", "yes"},
      {"an integer and a number", 2, 1.5, "3.5 3.5", "3 3", "yes"},
      {"negative numbers", -4.0, -6.0, "-10 -10", "-3 -3", "yes"},
      {"a string", "ab", 1, "ab1 ab1", "NaN NaN", "no"},
      {"undefined", Undefined{}, 1, "NaN NaN", "NaN NaN", "no"},
  };
  for (const RegisterCase& c : cases) {
    for (bool one_push : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (one_push ? ", one Push" : ", one Push each"));
      auto push_both = [&](Actions& a) {
        if (one_push) {
          a.Push(Reg{0}, Reg{1});
        } else {
          a.Push(Reg{0}).Push(Reg{1});
        }
      };
      auto set = [&](Actions& a) {
        a.PushValues({c.r0}).StoreRegister(0).Pop();
        a.PushValues({c.r1}).StoreRegister(1).Pop();
      };
      Actions a;
      set(a);
      push_both(a);
      a.Add2().StoreRegister(2).Pop();
      push_both(a);
      a.Add2().StoreRegister(0).Pop();
      a.Push(Reg{2}, " ").Add2().Push(Reg{0}).Add2().Trace();
      set(a);
      if (one_push) {
        a.Push(Reg{0}).Increment().StoreRegister(2).Pop();
        a.Push(Reg{0}).Increment().StoreRegister(0).Pop();
      } else {
        // An Increment after a Push of two values runs alone.
        a.Push(Reg{1}, Reg{0}).Increment().StoreRegister(2).Pop().Pop();
        a.Push(Reg{1}, Reg{0}).Increment().StoreRegister(0).Pop().Pop();
      }
      a.Push(Reg{2}, " ").Add2().Push(Reg{0}).Add2().Trace();
      set(a);
      swftest::Label no = a.NewLabel();
      swftest::Label end = a.NewLabel();
      if (one_push) {
        a.Push(Reg{0}, 10);
      } else {
        a.Push(Reg{0}).Push(10);
      }
      a.Less2().Not().If(no);
      a.Push("yes").Trace().Jump(end);
      a.Bind(no);
      a.Push("no").Trace();
      a.Bind(end);
      m->root.data.clear();
      EXPECT_EQ(RunCode(a.Assemble(), 7), (Strings{c.sum, c.step, c.less}));
      EXPECT_EQ(m->operandStack.count(), 0);
    }
  }
}

// A run of actions taken as one still counts each of them against the
// time slice, and is taken one by one when the slice would end inside it.
TEST_F(ActionsTest, RegisterRunsCountEachActionAgainstTheSlice) {
  // Four actions to set the registers, three for the sum, two to trace.
  for (int slice : {6, 7, 20}) {
    SCOPED_TRACE(slice);
    Actions a;
    a.Push(5).StoreRegister(0).Pop().Push(7).StoreRegister(1).Pop();
    a.Push(Reg{0}, Reg{1}).Add2().StoreRegister(2).Pop();
    a.Push(Reg{2}).Trace();
    m->root.data.clear();
    m->actionSlice = static_cast<uint16_t>(slice);
    EXPECT_EQ(RunCode(a.Assemble(), 7), (Strings{"12"}));
    // The slice ends after the ninth action at the latest and starts again
    // at 250.
    const int left = slice > 9 ? slice - 9 : ScriptMachine::kActionsPerTimeCheck - (9 - slice);
    EXPECT_EQ(m->actionSlice, left);
  }
}

TEST_F(ActionsTest, DuplicateSwapAndPopOfAnEmptyStack) {
  Actions a;
  a.Pop().PushDuplicate().Trace();  // undefined in SWF 7
  a.Push(1, 2).StackSwap().Trace().Trace();
  a.Push(3).PushDuplicate().Add().Trace();
  EXPECT_EQ(RunCode(a.Assemble(), 7), (Strings{"undefined", "1", "2", "6"}));
}

TEST_F(ActionsTest, ConstantPoolEntries) {
  Actions a;
  a.ConstantPool({"zero", "one"});
  a.Push(Const{1}).Trace().Push(Const{0}).Trace().Push(Const{9}).Trace();
  EXPECT_EQ(RunCode(a.Assemble(), 7), (Strings{"one", "zero", "undefined"}));
  EXPECT_EQ(m->root.pools.size(), 1u) << "cached by its record";
}

TEST_F(ActionsTest, ConstantPoolOutsideTheMoviesDataIsNotCached) {
  // The code lies in the buffer in front of where the movie's data starts,
  // as code that is not the movie's would.
  Actions a;
  a.ConstantPool({"zero"}).Push(Const{0}).Trace();
  m->Queue(a.Assemble());
  m->root.data_start = m->root.data.size();
  m->root.data.push_back(0);
  EXPECT_EQ(RunCode({0}, 7), (Strings{"zero"}));
  EXPECT_TRUE(m->root.pools.empty());
}

TEST_F(ActionsTest, OnlyAPoolOutsideTheMoviesDataHoldsItsTextsAtOnce) {
  // A cached pool turns an entry into a string when it is first used; one
  // whose code may go without its movie does so for all entries at once.
  std::vector<std::vector<int>> tags;
  m->on_quality = [&] {
    ConstantPool* pool = m->TopFrame()->constant_pool;
    std::vector<int> seen;
    for (int32_t i = 0; pool && i < pool->count; ++i) seen.push_back(pool->values[i].tag());
    tags.push_back(seen);
  };
  Actions a;
  a.ConstantPool({"zero", "one"}).Push(Const{1}).Pop().ToggleQuality();
  m->Queue(a.Assemble());
  m->root.data_start = m->root.data.size();
  m->Queue(a.Assemble());
  m->Run();
  const int s = AsValue::kTagString, i = AsValue::kTagInt;
  EXPECT_EQ(tags, (std::vector<std::vector<int>>{{s, s}, {i, s}}));
}

TEST_F(ActionsTest, EmptyConstantPoolClearsThePool) {
  Actions a;
  a.ConstantPool({"zero"}).Push(Const{0}).Trace();
  a.ConstantPool({}).Push(Const{0}).Trace().Push("goes on").Trace();
  EXPECT_EQ(RunCode(a.Assemble(), 7), (Strings{"zero", "undefined", "goes on"}));
  EXPECT_EQ(m->abortScript(), 0);
}

TEST_F(ActionsTest, ConstantPoolThatCannotBeBuiltStopsScript) {
  // Two entries announced, one text given, and the data ends inside it.
  m->Queue({0x88, 0x04, 0x00, 0x02, 0x00, 'a', 0});
  m->Run();
  EXPECT_EQ(m->errors, (std::vector<int>{3}));
}

TEST_F(ActionsTest, ConstantWithoutAPoolIsUndefined) {
  Actions a;
  a.Push(Const{0}, "x").Trace().Trace();
  EXPECT_EQ(RunCode(a.Assemble(), 7), (Strings{"x", "undefined"}));
}

// ---- Control ----

TEST_F(ActionsTest, ToggleQuality) {
  Actions a;
  a.ToggleQuality();
  m->quality = 1;
  RunCode(a.Assemble());
  EXPECT_EQ(m->quality, 2);
  m->Queue(a.Assemble());
  m->Run();
  EXPECT_EQ(m->quality, 0);
  m->Queue(a.Assemble());
  m->Run();
  EXPECT_EQ(m->quality, 2);
}

TEST_F(ActionsTest, TimelineActions) {
  FakeTimeline& t = m->root_timeline;
  t.current_frame = 4;
  t.labels["intro"] = 7;
  Actions a;
  a.NextFrame().PreviousFrame().GotoFrame(9).GotoLabel("intro").GotoLabel("nowhere").Play();
  a.StopSounds();
  RunCode(a.Assemble());
  EXPECT_EQ(t.gotos, (std::vector<int>{5, 4, 9, 7}));
  EXPECT_TRUE(t.playing);
  EXPECT_EQ(m->sound_stops, 1);
}

TEST_F(ActionsTest, GotoFrame2WithBiasAndPlay) {
  FakeTimeline& t = m->root_timeline;
  Actions a;
  a.Push("2147483647").GotoFrame2(false, 10);  // the sum wraps at 32 bits
  a.Push("3").GotoFrame2(true, 10);   // frame 3 is index 2, + 10
  a.Push("missing").GotoFrame2(false);  // does not resolve: nothing
  RunCode(a.Assemble());
  EXPECT_EQ(t.gotos, (std::vector<int>{INT32_MIN + 8, 12}));
  EXPECT_TRUE(t.playing);
}

TEST_F(ActionsTest, SetTargetAndBackToTheBlockTarget) {
  FakeTimeline clip;
  clip.movie = &m->root;
  m->targets["clip"] = &clip;
  Actions a;
  a.SetTarget("clip").GotoFrame(3).SetTarget("").GotoFrame(5);
  a.Push("clip").SetTarget2().GotoFrame(6);
  a.SetTarget("nothing").GotoFrame(8);  // no target: nothing happens
  RunCode(a.Assemble());
  EXPECT_EQ(clip.gotos, (std::vector<int>{3, 6}));
  EXPECT_EQ(m->root_timeline.gotos, (std::vector<int>{5}));
  EXPECT_EQ(m->target_path_raised, (std::vector<bool>{false, true, false}));
}

TEST_F(ActionsTest, SetTargetEndsWithItsBlock) {
  FakeTimeline clip;
  clip.movie = &m->root;
  m->targets["clip"] = &clip;
  // Block A sets a target and, on its way, queues an init block, which runs
  // in a frame of its own before block B.
  Actions init;
  init.Push("init").Trace();
  size_t init_at = TestMachine::Append(&m->other, init.Assemble());
  FakeTimeline other_timeline;
  other_timeline.movie = &m->other;
  m->on_quality = [&] {
    m->queues[ScriptMachine::kInitQueue].Push(
        m.get(), m->other.data.data() + init_at, static_cast<int32_t>(init_at),
        TestMachine::T(&other_timeline), ActionBlock::kActions, nullptr, ActionBlock::kNoLimit);
  };
  Actions a;
  a.SetTarget("clip").GotoFrame(3).ToggleQuality();
  Actions b;
  b.GotoFrame(4);
  m->Queue(a.Assemble());
  m->Queue(b.Assemble());
  m->Run();
  EXPECT_EQ(Traces(), (Strings{"init"}));
  EXPECT_EQ(clip.gotos, (std::vector<int>{3}));
  EXPECT_EQ(m->root_timeline.gotos, (std::vector<int>{4})) << "B runs on its own target";
}

TEST_F(ActionsTest, WaitForFrameSkipsWhenNotLoaded) {
  m->root_timeline.frames_loaded = 3;
  Actions a;
  a.WaitForFrame(5, 2).Push("skipped").Trace();
  a.WaitForFrame(2, 2).Push("run").Trace();
  a.Push("9").WaitForFrame2(2).Push("skipped too").Trace();
  a.Push("end").Trace();
  EXPECT_EQ(RunCode(a.Assemble()), (Strings{"run", "end"}));
}

// A 0-based frame f has arrived once f + 1 frames have: with three loaded,
// frame 2 (the number 3) passes and frame 3 (the number 4) waits.
TEST_F(ActionsTest, WaitForFrameWaitsUntilTheFrameItNamesHasArrived) {
  m->root_timeline.frames_loaded = 3;
  Actions a;
  a.WaitForFrame(3, 2).Push("frame 3").Trace();
  a.WaitForFrame(2, 2).Push("frame 2").Trace();
  a.Push("4").WaitForFrame2(2).Push("number 4").Trace();
  a.Push("3").WaitForFrame2(2).Push("number 3").Trace();
  EXPECT_EQ(RunCode(a.Assemble()), (Strings{"frame 2", "number 3"}));
}

TEST_F(ActionsTest, CallRunsTheFramesDoActionsInOrderFirst) {
  // The timeline's tags: frame 1 holds one DoAction, frame 2 holds two.
  auto do_action = [](const char* text) {
    Actions a;
    a.Push(text).Trace();
    return a.Assemble();
  };
  Bytes tags;
  auto tag = [&tags](int code, const Bytes& body) {
    uint16_t header = static_cast<uint16_t>(code << 6 | 0x3F);
    tags.push_back(header & 0xFF);
    tags.push_back(header >> 8);
    uint32_t n = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) tags.push_back(static_cast<uint8_t>(n >> (8 * i)));
    tags.insert(tags.end(), body.begin(), body.end());
  };
  tag(12, do_action("frame 1"));
  tag(1, {});
  tag(12, do_action("frame 2 first"));
  tag(12, do_action("frame 2 second"));
  tag(1, {});
  tag(12, do_action("frame 3"));
  tag(0, {});
  m->root_timeline.tags_at = TestMachine::Append(&m->root, tags);
  m->root_timeline.tags_length = tags.size();
  Actions a;
  a.Push("2").Call().Push("caller goes on").Trace();
  EXPECT_EQ(RunCode(a.Assemble()), (Strings{"frame 2 first", "frame 2 second", "caller goes on"}));
}

TEST_F(ActionsTest, ReturnAtTheTopLevelDropsItsValue) {
  Actions a;
  a.Push("left", "returned").Return().Push("not reached").Trace();
  Actions b;
  b.Push("next").Trace();
  m->Queue(a.Assemble());
  m->Queue(b.Assemble());
  m->Run(1);
  EXPECT_EQ(Traces(), (Strings{"next"}));
  EXPECT_EQ(m->operandStack.count(), 1) << "only the value below the returned one";
}

// ---- Arithmetic ----

TEST_F(ActionsTest, Arithmetic) {
  std::vector<Case> cases = {
      {"7 % 0", [](Actions& a) { a.Push(7, 0).Modulo(); }, 6, "NaN"},
      {"7 / 2", [](Actions& a) { a.Push(7, 2).Divide(); }, 6, "3.5"},
      {"1 / 0 in SWF 4", [](Actions& a) { a.Push(1, 0).Divide(); }, 4, "#ERROR#"},
      {"1 / 0 in SWF 5", [](Actions& a) { a.Push(1, 0).Divide(); }, 5, "Infinity"},
      {"-1 / 0", [](Actions& a) { a.Push(-1, 0).Divide(); }, 5, "-Infinity"},
      {"Add2 text and number", [](Actions& a) { a.Push("1", 2).Add2(); }, 6, "12"},
      {"Add2 number and text", [](Actions& a) { a.Push(2, "1").Add2(); }, 6, "21"},
      {"Add of the same", [](Actions& a) { a.Push("1", 2).Add(); }, 6, "3"},
      {"Add2 numbers", [](Actions& a) { a.Push(1.5, 2).Add2(); }, 6, "3.5"},
      {"Add2 undefined in SWF 7", [](Actions& a) { a.Push(Undefined(), 2).Add2(); }, 7, "NaN"},
      {"-1 >>> 0", [](Actions& a) { a.Push(-1, 0).BitURShift(); }, 6, "4294967295"},
      {"-8 >> 1", [](Actions& a) { a.Push(-8, 1).BitRShift(); }, 6, "-4"},
      {"text bits", [](Actions& a) { a.Push("12", "10").BitAnd(); }, 6, "8"},
      {"5 - 7", [](Actions& a) { a.Push(5, 7).Subtract(); }, 6, "-2"},
      {"20000 * 2", [](Actions& a) { a.Push(20000, 2).Multiply(); }, 6, "40000"},
      {"increment text", [](Actions& a) { a.Push("4").Increment(); }, 6, "5"},
      {"decrement", [](Actions& a) { a.Push(0).Decrement(); }, 6, "-1"},
      {"to integer", [](Actions& a) { a.Push(-2.5).ToInteger(); }, 6, "-3"},
      {"not", [](Actions& a) { a.Push("").Not(); }, 7, "true"},
      {"and converts both", [](Actions& a) { a.Push(1, "x").And(); }, 7, "true"},
      {"or", [](Actions& a) { a.Push(0, 0).Or(); }, 6, "false"},
  };
  RunCases(this, cases);
}

TEST_F(ActionsTest, ComparisonsAndFusion) {
  std::vector<Case> cases = {
      {"Less2 NaN pushes undefined", [](Actions& a) { a.Push("x", 1).Less2(); }, 7, "undefined"},
      {"Less2 strings", [](Actions& a) { a.Push("abc", "abd").Less2(); }, 6, "true"},
      {"Greater", [](Actions& a) { a.Push(3, 2).Greater(); }, 6, "true"},
      {"Less of numbers", [](Actions& a) { a.Push(2, 3).Less(); }, 6, "true"},
      {"Equals numeric", [](Actions& a) { a.Push("2", 2).Equals(); }, 6, "true"},
      {"Equals2 true and 1", [](Actions& a) { a.Push(true, 1).Equals2(); }, 6, "true"},
      {"Equals2 null and undefined", [](Actions& a) { a.Push(Null(), Undefined()).Equals2(); },
       6, "true"},
      {"Equals2 1 and the text 1", [](Actions& a) { a.Push(1, "1").Equals2(); }, 6, "true"},
      {"StrictEquals 1 and the text 1", [](Actions& a) { a.Push(1, "1").StrictEquals(); }, 6,
       "false"},
      {"StrictEquals null and undefined",
       [](Actions& a) { a.Push(Null(), Undefined()).StrictEquals(); }, 6, "false"},
      {"StrictEquals same", [](Actions& a) { a.Push("a", "a").StrictEquals(); }, 6, "true"},
      {"StringEquals", [](Actions& a) { a.Push("ab", "ab").StringEquals(); }, 5, "true"},
      {"StringLess", [](Actions& a) { a.Push("ab", "b").StringLess(); }, 5, "true"},
      {"StringGreater", [](Actions& a) { a.Push("ab", "b").StringGreater(); }, 5, "false"},
      {"Not folded into the result", [](Actions& a) { a.Push(1, 2).Less().Not(); }, 6, "false"},
      {"two Nots cancel", [](Actions& a) { a.Push(1, 2).Less().Not().Not(); }, 6, "true"},
      {"SWF 4 booleans print as digits", [](Actions& a) { a.Push(1, 2).Less(); }, 4, "1"},
  };
  RunCases(this, cases);
}

TEST_F(ActionsTest, LessNotIfJumpsWhenNotLess) {
  // Less, Not, If: jumps when a >= b and pushes nothing.
  for (int a_value : {1, 5}) {
    SCOPED_TRACE(a_value);
    Actions a;
    swftest::Label skip = a.NewLabel();
    a.Push(a_value, 3).Less().Not().If(skip);
    a.Push("less").Trace();
    a.Bind(skip);
    a.Push("end").Trace();
    m->root.data.clear();
    Strings t = RunCode(a.Assemble());
    EXPECT_EQ(t, a_value < 3 ? (Strings{"less", "end"}) : (Strings{"end"}));
    EXPECT_EQ(m->operandStack.count(), 0);
  }
  // Less, Not, Not, If: jumps when a < b.
  Actions b;
  swftest::Label skip = b.NewLabel();
  b.Push(1, 3).Less().Not().Not().If(skip);
  b.Push("not less").Trace();
  b.Bind(skip);
  b.Push("end").Trace();
  EXPECT_EQ(RunCode(b.Assemble()), (Strings{"end"}));
}

TEST_F(ActionsTest, UndefinedComparisonDoesNotTakeTheIf) {
  Actions a;
  swftest::Label skip = a.NewLabel();
  a.Push("x", 1).Less2().If(skip);
  a.Push("not taken").Trace();
  a.Bind(skip);
  a.Push("end").Trace();
  EXPECT_EQ(RunCode(a.Assemble(), 7), (Strings{"not taken", "end"}));
}

TEST_F(ActionsTest, FusedIfOutsideTheDataIsCorrupt) {
  Actions a;
  a.Push(1, 2).Less().IfOffset(0x7000);
  m->Queue(a.Assemble());
  EXPECT_EQ(m->Run(), 0);
  EXPECT_EQ(m->errors, (std::vector<int>{3}));
}

// ---- Strings ----

TEST_F(ActionsTest, StringActions) {
  std::vector<Case> cases = {
      {"length counts UTF-8 characters in SWF 6",
       [](Actions& a) { a.Push("h\xC3\xA9").StringLength(); }, 6, "2"},
      {"length counts bytes in SWF 5", [](Actions& a) { a.Push("h\xC3\xA9").StringLength(); }, 5,
       "3"},
      {"extract", [](Actions& a) { a.Push("abcdef", 2, 3).StringExtract(); }, 6, "bcd"},
      {"index 0 is 1", [](Actions& a) { a.Push("abcdef", 0, 2).StringExtract(); }, 6, "ab"},
      {"negative count takes the rest",
       [](Actions& a) { a.Push("abcdef", 3, -1).StringExtract(); }, 6, "cdef"},
      {"add", [](Actions& a) { a.Push("ab", 7).StringAdd(); }, 5, "ab7"},
      {"char to code", [](Actions& a) { a.Push("\xE2\x82\xAC").CharToAscii(); }, 6, "8364"},
      {"code to char", [](Actions& a) { a.Push(65).AsciiToChar(); }, 6, "A"},
      {"type of number", [](Actions& a) { a.Push(1.5).TypeOf(); }, 6, "number"},
      {"type of null", [](Actions& a) { a.Push(Null()).TypeOf(); }, 6, "null"},
      {"type of text", [](Actions& a) { a.Push("x").TypeOf(); }, 6, "string"},
      {"to string", [](Actions& a) { a.Push(true).ToString(); }, 6, "true"},
  };
  RunCases(this, cases);
}

// ---- Conversions ----

TEST_F(ActionsTest, Conversions) {
  std::vector<Case> cases = {
      {"hex in SWF 6", [](Actions& a) { a.Push("0x1F").ToNumber(); }, 6, "31"},
      {"hex in SWF 5", [](Actions& a) { a.Push("0x1F").ToNumber(); }, 5, "NaN"},
      {"hex in SWF 4", [](Actions& a) { a.Push("0x1F", 0).Add(); }, 4, "0"},
      {"octal in SWF 6", [](Actions& a) { a.Push("017").ToNumber(); }, 6, "15"},
      {"undefined in SWF 6", [](Actions& a) { a.Push(Undefined()).ToNumber(); }, 6, "0"},
      {"undefined in SWF 7", [](Actions& a) { a.Push(Undefined()).ToNumber(); }, 7, "NaN"},
      {"true in SWF 4 code", [](Actions& a) { a.Push(true); }, 4, "1"},
      {"true in SWF 5 code", [](Actions& a) { a.Push(true); }, 5, "true"},
      {"one third", [](Actions& a) { a.Push(1, 3).Divide(); }, 6, "0.3333333333333"},
      {"10^14", [](Actions& a) { a.Push(1e14); }, 6, "1e+14"},
      {"1e15 parses to Infinity", [](Actions& a) { a.Push("1e15").ToNumber(); }, 6, "Infinity"},
  };
  RunCases(this, cases);
}

void RunCases(ActionsTest* t, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Actions a;
    c.code(a);
    a.Trace();
    EXPECT_EQ(t->One(a.Assemble(), c.version), c.want);
  }
}

}  // namespace
