// The interpreter loop's trap word: every change of the state the loop
// watches raises it, and a change made while a loop runs (by a native the
// loop calls, or by a run nested in one) ends or suspends that loop before
// its next action.
#include "player/script/script_trap.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "player/runtime/engine_error_report.h"
#include "player/script/action_run.h"
#include "player/script/as_object_ref.h"
#include "tests/script/trace_machine_test.h"
#include "tests/support/engine_error_access.h"

namespace {

using swftest::Actions;
using swftest::Bytes;

class ScriptTrapTest : public TraceMachineTest {
 protected:
  uint32_t Word() { return m->script_trap().word(); }
  void Clear() { m->script_trap().Take(); }
};

TEST(ScriptTrap, TakeClearsAndRaiseKeepsBits) {
  ScriptTrap trap;
  EXPECT_EQ(trap.word(), 0u);
  trap.Raise(ScriptTrap::kStop);
  trap.Raise(ScriptTrap::kWith);
  EXPECT_EQ(trap.word(), ScriptTrap::kStop | ScriptTrap::kWith);
  EXPECT_EQ(trap.Take(), ScriptTrap::kStop | ScriptTrap::kWith);
  EXPECT_EQ(trap.word(), 0u);
}

// Each setter of watched state, on a machine that runs nothing: the bit it
// must raise. A setter that forgot would leave the word clear.
TEST_F(ScriptTrapTest, EverySetterRaisesItsBit) {
  static uint8_t code[64];
  struct Case {
    const char* name;
    std::function<void(TestMachine*)> change;
    uint32_t bit;
  };
  const Case cases[] = {
      {"stopping", [](TestMachine* t) { t->SetStopping(1); }, ScriptTrap::kStop},
      {"fatal error", [](TestMachine* t) { t->FatalError(EngineErrorTestAccess::CorruptData()); },
       ScriptTrap::kStop},
      {"abort word", [](TestMachine* t) { t->SetAbortScript(1); }, ScriptTrap::kAbort},
      {"abort from an object", [](TestMachine* t) { t->AbortScript(); }, ScriptTrap::kAbort},
      {"stack overflow", [](TestMachine* t) { t->ReportStackOverflow(); }, ScriptTrap::kAbort},
      {"stuck script", [](TestMachine* t) { t->ReportScriptStuck(); }, ScriptTrap::kAbort},
      {"throw", [](TestMachine* t) { t->SetUnwindState(ScriptMachine::kUnwindThrow); },
       ScriptTrap::kUnwind},
      {"return through finally",
       [](TestMachine* t) { t->SetUnwindState(ScriptMachine::kUnwindReturn); },
       ScriptTrap::kUnwind},
      {"host interrupt", [](TestMachine* t) { t->SetSystemInterrupt(1); },
       ScriptTrap::kInterrupt},
      {"try record",
       [](TestMachine* t) {
         ScriptFrame* frame = t->PushQueueFrame(&t->queues[ScriptMachine::kMainQueue]);
         auto* record = static_cast<TryRecord*>(t->HeapAllocator()->Alloc(sizeof(TryRecord)));
         record->Init(t->ScriptAllocator());
         t->script_trap().Take();
         frame->PushTry(record);
       },
       ScriptTrap::kUnwind},
      {"ranged scope entry",
       [](TestMachine* t) {
         AsScopeChain chain;
         chain.Init(t);
         AsObject* o = AsObject::New(t, false);
         auto* ref = static_cast<AsObjectRef*>(t->ScriptAllocator()->Alloc(sizeof(AsObjectRef)));
         ref->Init(t, o, true);
         ref->SetRange(code, code + 10);
         chain.Append(ref);
         AsScopeChain copy;
         t->script_trap().Take();
         copy.CopyFrom(&chain);  // a function's chain copied from a with body
         copy.Clear();
         chain.Clear();
         o->Release(t->ScriptAllocator());
       },
       ScriptTrap::kWith},
      {"frame pushed", [](TestMachine* t) { t->PushQueueFrame(&t->queues[0]); },
       ScriptTrap::kRun},
      {"frame popped",
       [](TestMachine* t) {
         t->PushQueueFrame(&t->queues[0]);
         t->script_trap().Take();
         t->frame_stack.PopFrame();
       },
       ScriptTrap::kRun},
      {"block reset",
       [](TestMachine* t) {
         Timeline* target = TestMachine::T(&t->root_timeline);
         t->queues[0].Push(t, code, 0, target, ActionBlock::kActions, nullptr, 10);
         t->script_trap().Take();
         t->queues[0].ResetTimelineBlocks(t, target, false);
       },
       ScriptTrap::kRun},
      {"nested run over", [](TestMachine* t) { ActionRun run(t); }, ScriptTrap::kRun},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    c.change(m.get());
    EXPECT_NE(Word() & c.bit, 0u);
    m->ResetAfterRun();
  }
  // A run's own requests, looked at while the run still exists (its end
  // raises the word as well).
  const struct {
    const char* name;
    std::function<void(ActionRun*)> request;
  } requests[] = {
      {"exit", [](ActionRun* run) { run->SetExitFlag(1); }},
      {"skip", [](ActionRun* run) { run->SkipActions(2); }},
      {"suspend", [](ActionRun* run) { run->Suspend(); }},
      {"end of block", [](ActionRun* run) { run->EndBlock(); }},
  };
  for (const auto& r : requests) {
    SCOPED_TRACE(r.name);
    ActionRun run(m.get());
    Clear();
    r.request(&run);
    EXPECT_NE(Word() & ScriptTrap::kRun, 0u);
  }
}

// A loop that traces "tick" and calls the quality hook on every round, for
// ever; the hook makes its change on the third round. The loop must end
// right there: a change that the loop did not see would let it run on to its
// next time check, 250 actions later.
TEST_F(ScriptTrapTest, ChangeDuringALoopEndsItBeforeTheNextAction) {
  Actions loop;
  swftest::Label top = loop.Here();
  loop.Push("tick").Trace().ToggleQuality().Jump(top);
  const Bytes loop_code = loop.Assemble();
  // What a native called from script runs when it calls back into script:
  // code in a call frame, run nested. Its ToggleQuality calls the hook at
  // run depth 2.
  Actions callback;
  callback.ToggleQuality();

  using Change = std::function<void(TestMachine*)>;
  struct Case {
    const char* name;
    // Made by the hook on the third round of the loop, or (nested) by the
    // hook inside the callback that the third round runs.
    Change change;
    bool nested;
    std::vector<int> errors;
    bool suspended;
  };
  const Case cases[] = {
      {"stop from a native", [](TestMachine* t) { t->SetStopping(1); }, false, {}, false},
      {"fatal error from a native", [](TestMachine* t) { t->FatalError(EngineErrorTestAccess::CorruptData()); },
       false, {EI_CorruptSWFDataError}, false},
      {"abort from a native", [](TestMachine* t) { t->AbortScript(); }, false, {}, false},
      {"host interrupt", [](TestMachine* t) { t->SetSystemInterrupt(1); }, false, {}, true},
      {"stop in a nested run", [](TestMachine* t) { t->SetStopping(1); }, true, {}, false},
      {"abort in a nested run", [](TestMachine* t) { t->AbortScript(); }, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m->root.version = 6;
    const size_t callback_at = TestMachine::Append(&m->root, callback.Assemble());
    int rounds = 0;
    m->on_quality = [&] {
      if (m->runDepth > 1) {
        c.change(m.get());
      } else if (++rounds == 3 && c.nested) {
        m->PushCallFrame(callback_at, &m->root_timeline);
        m->RunActionQueue(1, 0);
      } else if (rounds == 3) {
        c.change(m.get());
      }
    };
    m->Queue(loop_code);
    EXPECT_EQ(m->Run(), 0);
    EXPECT_EQ(rounds, 3);
    EXPECT_EQ(Traces(), (Strings{"tick", "tick", "tick"}));
    EXPECT_EQ(m->errors, c.errors);
    EXPECT_EQ(m->scriptSuspended, c.suspended ? 1 : 0);
    m->SetSystemInterrupt(0);
    m->ResetAfterRun();
  }
}

// Conditions that hold past a look keep the word raised, so the loop looks
// again before every action while they last: an interrupt word that cannot
// suspend a nested run does not let the loop run on unseen.
TEST_F(ScriptTrapTest, HeldConditionsStayRaised) {
  Actions a;
  a.Push("one").Trace().Push("two").Trace();
  m->tagDepth = 1;  // a tag runs script: the interrupt does not suspend it
  m->SetSystemInterrupt(1);
  m->Queue(a.Assemble());
  EXPECT_EQ(m->Run(), 1);
  EXPECT_EQ(Traces(), (Strings{"one", "two"}));
  EXPECT_NE(Word() & ScriptTrap::kInterrupt, 0u);
  m->SetSystemInterrupt(0);
  m->tagDepth = 0;
}

}  // namespace
