// The interpreter loop on a test machine: real frames, queues, objects and
// the trace output of the port; the clock is the test's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/runtime/random.h"
#include "player/script/action_run.h"
#include "tests/script/trace_machine_test.h"

namespace {

using swftest::Actions;
using swftest::Bytes;
using swftest::Reg;

class InterpreterTest : public TraceMachineTest {};

using Strings = std::vector<std::string>;

// ---- Blocks and limits ----

TEST_F(InterpreterTest, RunsBlocksInOrderAndEndsAtZero) {
  Actions a;
  a.Push("one").Trace();
  Actions b;
  b.Push("two").Trace().End().Push("never").Trace();
  m->Queue(a.Assemble());
  m->Queue(b.Assemble());
  EXPECT_EQ(m->Run(), 1);
  EXPECT_EQ(Traces(), (Strings{"one", "two"}));
  EXPECT_TRUE(m->errors.empty());
  EXPECT_EQ(m->frame_stack.depth(), 0);
  EXPECT_EQ(m->queues[ScriptMachine::kMainQueue].head(), nullptr);
  EXPECT_EQ(m->runDepth, 0);
  EXPECT_EQ(m->after_runs, 1);
}

TEST_F(InterpreterTest, ByteLimitEndsABlockWithoutError) {
  Actions a;
  a.Push("in").Trace();
  Bytes code = a.NoEnd().Assemble();
  int32_t limit = static_cast<int32_t>(code.size());
  a.Push("past the limit").Trace();
  Bytes longer = Actions(a).Assemble();
  m->Queue(longer, nullptr, ScriptMachine::kMainQueue, limit);
  m->Run();
  EXPECT_EQ(Traces(), (Strings{"in"}));
  EXPECT_TRUE(m->errors.empty());
}

TEST_F(InterpreterTest, RecordOneBytePastTheDataIsCorrupt) {
  // A Push whose length is one more than the bytes left in the movie.
  m->Queue({0x96, 0x06, 0x00, 0x07, 1, 0, 0, 0});
  EXPECT_EQ(m->Run(), 0);
  EXPECT_EQ(m->errors, (std::vector<int>{3}));
  EXPECT_EQ(m->stopping(), 1);
}

TEST_F(InterpreterTest, RecordEndingAtTheDataEndIsAccepted) {
  // Push 5, Trace, then a Push that ends exactly at the end of the data.
  Actions a;
  a.Push(5).Trace();
  Bytes code = a.NoEnd().Assemble();
  Bytes tail = {0x96, 0x05, 0x00, 0x07, 1, 0, 0, 0};
  code.insert(code.end(), tail.begin(), tail.end());
  m->Queue(code);
  EXPECT_EQ(m->Run(), 1);
  EXPECT_EQ(Traces(), (Strings{"5"}));
  EXPECT_TRUE(m->errors.empty());
}

TEST_F(InterpreterTest, JumpBeforeTheDataStartIsCorrupt) {
  Actions a;
  a.JumpOffset(-100);
  // The block is the first thing in the movie: nothing lies in front.
  m->Queue(a.Assemble());
  EXPECT_EQ(m->Run(), 0);
  EXPECT_EQ(m->errors, (std::vector<int>{3}));
}

// A block that brings no limits of its own reads within its movie's data: a
// movie without data leaves it nothing to run.
TEST_F(InterpreterTest, BlockOfAMovieWithoutDataRunsNothing) {
  Actions a;
  a.Push("never").Trace();
  m->Queue(a.Assemble());
  m->root.without_data = true;
  EXPECT_EQ(m->Run(), 1);
  EXPECT_TRUE(Traces().empty());
  EXPECT_TRUE(m->errors.empty());
  EXPECT_EQ(m->queues[ScriptMachine::kMainQueue].head(), nullptr);
}

// A block queued without a bound may jump back into its movie's data, but not
// in front of it.
TEST_F(InterpreterTest, BlockWithoutABoundReadsBackToItsMovieDataStart) {
  struct Case {
    const char* name;
    int past_start;  // bytes the jump lands in front of the movie's data
    Strings traces;
    std::vector<int> errors;
  } cases[] = {{"at the start", 0, {"first"}, {}}, {"one byte before", 1, {}, {3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m->ResetAfterRun();
    m->root.data.clear();
    Actions first;
    first.Push("first").Trace();
    TestMachine::Append(&m->root, first.Assemble());
    const size_t at = m->root.data.size();
    Actions back;
    back.JumpOffset(static_cast<int16_t>(-static_cast<int>(at) - 5 - c.past_start));
    TestMachine::Append(&m->root, back.Assemble());
    m->queues[ScriptMachine::kMainQueue].Push(m.get(), m->root.data.data() + at, -1,
                                              TestMachine::T(&m->root_timeline),
                                              ActionBlock::kActions, nullptr, ActionBlock::kNoLimit);
    m->RunActionQueue(0, 0);
    EXPECT_EQ(Traces(), c.traces);
    EXPECT_EQ(m->errors, c.errors);
  }
}

TEST_F(InterpreterTest, UnknownCodesAreSkippedByTheirLength) {
  Actions a;
  a.Op(0x16).Record(0x90, {1, 2, 3}).Op(0x7F).Push("after").Trace();
  EXPECT_EQ(One(a.Assemble()), "after");
}

// ---- Time limits ----

// Counts register 1 to n, moving the clock by 10 ms on every round (the
// ToggleQuality action calls the test's hook), then traces the count.
Bytes CountingLoop(int n) {
  Actions a;
  a.Push(0).StoreRegister(1).Pop();
  swftest::Label top = a.Here();
  a.ToggleQuality();
  a.Push(Reg{1}).Increment().StoreRegister(1).Pop();
  a.Push(Reg{1}, n).Less2().If(top);
  a.Push(Reg{1}).Trace();
  return a.Assemble();
}

TEST_F(InterpreterTest, LongFrameScriptIsSuspendedAndResumedNextFrame) {
  m->on_quality = [this] { clock->Advance(10); };
  m->Queue(CountingLoop(1100));
  EXPECT_EQ(m->Run(), 0);
  EXPECT_TRUE(Traces().empty());
  EXPECT_EQ(m->scriptSuspended, 1);
  EXPECT_TRUE(m->errors.empty());
  // Suspended after 10 s, at the first check past it (checks come every
  // 250 actions, 50 rounds, 500 ms).
  uint32_t spent = (ClockMillis31() - m->frameStartTime) & 0x7FFFFFFF;
  EXPECT_GT(spent, 10000u);
  EXPECT_LE(spent, 10500u);
  FixedNumber saved;
  FixedNumberFromValue(&saved, m->savedRegisters[1]);
  EXPECT_GT(saved.ToInt(), 990) << "the registers travel with the suspended run";

  // The next frame: the count goes on where it stopped.
  m->frameStartTime = ClockMillis31();
  EXPECT_EQ(m->Run(), 1);
  EXPECT_EQ(Traces(), (Strings{"1100"}));
  EXPECT_EQ(m->scriptSuspended, 0);
  EXPECT_TRUE(m->errors.empty());
  EXPECT_EQ(m->frame_stack.depth(), 0);
}

TEST_F(InterpreterTest, NestedRunStopsAllScriptAfter20Seconds) {
  m->on_quality = [this] { clock->Advance(10); };
  size_t loop = TestMachine::Append(&m->root, CountingLoop(3000));
  // The event's handler is a native that runs bytecode itself: nested, at
  // run depth 2, where it cannot be suspended. (A handler in bytecode runs
  // in the event's run, which is suspended as any.)
  m->on_call = [this, loop](AsObject*, const char*, int) {
    m->PushCallFrame(loop, &m->root_timeline);
    if (m->RunActionQueue(1, 0)) m->DropValue();
    m->operandStack.PushUndefined();
    return false;
  };
  m->Flush();
  ASSERT_TRUE(m->queues[ScriptMachine::kMainQueue].Push(
      m.get(), nullptr, 0, TestMachine::T(&m->root_timeline), 7, nullptr, 0));
  // The clip whose handler is called.
  m->clip_object = AsObject::New(m.get(), false);
  EXPECT_EQ(m->Run(), 0);
  EXPECT_EQ(m->errors, (std::vector<int>{4}));
  EXPECT_TRUE(Traces().empty());
  uint32_t spent = (ClockMillis31() - m->frameStartTime) & 0x7FFFFFFF;
  EXPECT_GT(spent, 20000u);
  EXPECT_LE(spent, 20500u);
  EXPECT_EQ(m->frame_stack.depth(), 0);
  for (ActionQueue& q : m->queues) {
    EXPECT_TRUE(q.closed());
    EXPECT_EQ(q.head(), nullptr);
  }
  // Nothing can be queued or run any more.
  Actions a;
  a.Push("late").Trace();
  m->Queue(a.Assemble());
  m->Run();
  EXPECT_TRUE(Traces().empty());
}

TEST_F(InterpreterTest, TwoHundredAndFirstPendingRunIsStuck) {
  Actions a;
  a.JumpOffset(-5);  // loops on itself
  m->Queue(a.Assemble());
  m->Flush();
  for (int run = 1; run <= 201; ++run) {
    SCOPED_TRACE(run);
    // Every frame starts already late, so each run is suspended at its
    // first time check.
    m->frameStartTime = (ClockMillis31() - 10001) & 0x7FFFFFFF;
    EXPECT_EQ(m->RunActionQueue(0, 0), 0);
    if (run < 201) {
      ASSERT_TRUE(m->errors.empty());
    }
  }
  EXPECT_EQ(m->errors, (std::vector<int>{4}));
  EXPECT_EQ(m->frame_stack.depth(), 0);
}

TEST_F(InterpreterTest, RunThatFinishesResetsThePendingCount) {
  Actions loop;
  loop.JumpOffset(-5);
  m->Queue(loop.Assemble());
  m->Flush();
  for (int run = 0; run < 150; ++run) {
    m->frameStartTime = (ClockMillis31() - 10001) & 0x7FFFFFFF;
    m->RunActionQueue(0, 0);
  }
  EXPECT_EQ(m->stuckRunCount, 150);
  // Drop the looping block: the next run ends with an empty frame stack.
  m->frame_stack.PopAllFrames();
  m->queues[ScriptMachine::kMainQueue].Clear();
  m->scriptSuspended = 0;
  Actions a;
  a.Push("done").Trace();
  m->Queue(a.Assemble());
  m->Run();
  EXPECT_EQ(m->stuckRunCount, 0);
  EXPECT_EQ(Traces(), (Strings{"done"}));
}

TEST_F(InterpreterTest, DeepNestingReportsStackOverflow) {
  // Each call frame converts an object to text; its toString handler is
  // bytecode run by a nested loop, which does the same again.
  AsObject* object = AsObject::New(m.get(), false);
  AsValue object_value{reinterpret_cast<uintptr_t>(object) | AsValue::kTagObject};
  Actions a;
  a.Push(Reg{0}).ToString().Pop();
  size_t code = TestMachine::Append(&m->root, a.Assemble());
  int calls = 0;
  m->on_call = [&](AsObject*, const char*, int) {
    ++calls;
    m->PushCallFrame(code, &m->root_timeline, {object_value});
    return true;
  };
  m->PushCallFrame(code, &m->root_timeline, {object_value});
  m->RunActionQueue(0, 0);
  object_value.Release(m->ScriptAllocator());
  EXPECT_EQ(m->errors, (std::vector<int>{2}));
  EXPECT_EQ(calls, 255) << "the 256th invocation is refused";
  EXPECT_EQ(m->runDepth, 0);
  EXPECT_EQ(m->frame_stack.depth(), 0);
}

}  // namespace
