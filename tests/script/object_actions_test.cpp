// Object and function actions on the test machine: the limits they apply to
// their own operands and records, seen through the real loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/script/as_function_object.h"
#include "tests/script/trace_machine_test.h"

namespace {

using swftest::Actions;
using swftest::Bytes;
using swftest::Function2Def;
using swftest::Undefined;
using Strings = std::vector<std::string>;

class ObjectActionsTest : public TraceMachineTest {};

TEST_F(ObjectActionsTest, WithOnAFullScopeChainSkipsItsBody) {
  // A block's chain holds the global object and the activation; eight with
  // blocks fill it to ten entries, the ninth finds it full.
  Actions a;
  for (int i = 1; i <= 9; ++i) {
    a.Push(0).InitObject().BeginWith();
    a.Push("w" + std::to_string(i)).Trace();
  }
  for (int i = 0; i < 9; ++i) a.EndWith();
  a.Push("after").Trace();
  EXPECT_EQ(RunCode(a.Assemble(), 7),
            (Strings{"w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "after"}));
  EXPECT_TRUE(m->errors.empty());
}

TEST_F(ObjectActionsTest, WithBodiesEndWhereTheirRangeEnds) {
  Actions a;
  a.Push(0).InitObject().With([](Actions& b) { b.Push("inside").Trace(); });
  a.Push("outside").Trace();
  EXPECT_EQ(RunCode(a.Assemble(), 7), (Strings{"inside", "outside"}));
}

TEST_F(ObjectActionsTest, CorruptFunctionRecordsStopThePlayer) {
  struct Case {
    const char* name;
    Bytes record;  // opcode, length, payload
  } cases[] = {
      // name "f", one parameter whose name runs to the record's end.
      {"parameter past the record", {0x9B, 5, 0, 'f', 0, 1, 0, 'p'}},
      // the code size claims 0x4000 bytes, far past the data.
      {"body past the data", {0x9B, 6, 0, 'f', 0, 0, 0, 0x00, 0x40}},
      // the name is not terminated inside the record.
      {"name past the record", {0x9B, 2, 0, 'f', 'g'}},
      // a DefineFunction2 record too short for its register count and flags.
      {"header past the record", {0x8E, 4, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m->ResetAfterRun();
    Actions a;
    a.Raw(c.record);
    a.Push("not reached").Trace();
    m->Queue(a.Assemble());
    m->Run();
    EXPECT_EQ(m->errors, (std::vector<int>{EI_CorruptSWFDataError}));
    EXPECT_TRUE(Traces().empty());
  }
}

TEST_F(ObjectActionsTest, AnAnonymousFunctionIsPushedAndItsBodySkipped) {
  Actions a;
  a.DefineFunction("", {"x", "y"}, [](Actions& b) { b.Push("in the body").Trace(); });
  a.TypeOf().Trace();
  Function2Def f;
  a.DefineFunction2(f, [](Actions& b) { b.Push("in the other body").Trace(); });
  a.TypeOf().Trace();
  a.Push("after the bodies").Trace();
  EXPECT_EQ(RunCode(a.Assemble(), 7), (Strings{"function", "function", "after the bodies"}));
}

TEST_F(ObjectActionsTest, MethodCallCountsTheStackCannotHoldAreCorrupt) {
  Actions a;
  a.Push(100000).Push(0).InitObject().Push("m").CallMethod();
  a.Push("not reached").Trace();
  RunCode(a.Assemble(), 7);
  EXPECT_EQ(m->errors, (std::vector<int>{EI_CorruptSWFDataError}));
}

TEST_F(ObjectActionsTest, CallsHandTheirNameCountAndReceiverToThePlayer) {
  std::vector<int> counts;
  std::vector<bool> with_self;
  m->on_call = [&](AsObject* self, const char*, int argc) {
    counts.push_back(argc);
    with_self.push_back(self != nullptr);
    for (int i = 0; i < argc; ++i) m->DropValue();
    m->operandStack.PushUndefined();
    return false;
  };
  Actions a;
  a.Push("b", "a", 2, "f").CallFunction().Pop();
  a.Push("x", 1).Push(0).InitObject().Push("m").CallMethod().Pop();
  // A count that is not a number counts as 0.
  a.Push("nan").Push(0).InitObject().Push("m").CallMethod().Pop();
  a.Push("stack").Trace();
  EXPECT_EQ(RunCode(a.Assemble(), 7), (Strings{"stack"}));
  EXPECT_EQ(m->calls, (Strings{"f", "m", "m"}));
  EXPECT_EQ(counts, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(with_self, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(m->operandStack.count(), 0);
}

}  // namespace
