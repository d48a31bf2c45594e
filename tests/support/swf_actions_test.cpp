/*
 * Checks the bytecode builder byte by byte: each test drives an Actions object, assembles it and
 * compares the result with hex written out by hand or with single bytes. The first tests cover
 * single records and their payloads, the middle ones cover positions and sizes the builder works
 * out itself (branch offsets, pool indexes, function, with, try and wait bodies), and the last one
 * covers misuse. Labels and open blocks may be settled late, so some faults surface in Assemble
 * and others in the call that causes them. Expected strings usually end in 00, the End action that
 * Assemble adds by itself.
 */
#include "tests/support/swf_actions.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/swf_test_util.h"

namespace swftest {
namespace {

// The last n bytes of the code before its End action.
Bytes Tail(const Actions& a, size_t n) {
  // Leaves out the End byte, so n may be at most the code size minus one.
  const Bytes code = a.Assemble();
  return Bytes(code.end() - 1 - static_cast<long>(n), code.end() - 1);
}

// The table comes from the same macro list as the methods, so a new simple action is tested
// without a new row here; the two counts of 82 must then be raised.
TEST(SwfActions, SimpleActionsAreOneByte) {
  struct Row {
    const char* name;
    Actions& (Actions::*emit)();
    int code;
  };
// Pairs the method's name, its member pointer and the listed code, so the loop can call each
// method and compare its byte.
#define SWFTEST_ROW(name, code) {#name, &Actions::name, code},
  const Row rows[] = {SWFTEST_SIMPLE_ACTIONS(SWFTEST_ROW)};
#undef SWFTEST_ROW
  std::set<int> codes;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Actions a;
    (a.*r.emit)();
    Bytes code = a.Assemble();
    // One action byte and the End byte; the assert also guards the indexing below.
    ASSERT_EQ(code.size(), 2u);
    EXPECT_EQ(code[0], r.code);
    // Codes from 0x80 up carry a 16-bit length field, so a one-byte action must lie below.
    EXPECT_LT(code[0], 0x80);
    EXPECT_EQ(code[1], 0);  // End
    EXPECT_EQ(a.action_count(), 1);
    codes.insert(r.code);
  }
  // 82 actions without payload, no code twice.
  EXPECT_EQ(codes.size(), 82u);
  // The set drops repeats and the array does not, so equal counts prove the codes distinct.
  EXPECT_EQ(sizeof rows / sizeof rows[0], 82u);
}

// A record is a code byte, a little-endian 16-bit length and the payload. Each case is compared
// without the closing End byte.
TEST(SwfActions, RecordsWithPayload) {
  struct Case {
    const char* name;
    Actions a;
    const char* want;
  };
  std::vector<Case> cases;
  auto add = [&cases](const char* name, Actions a, const char* want) {
    cases.push_back(Case{name, std::move(a), want});
  };
  add("GotoFrame", Actions().GotoFrame(5), "81 02 00 05 00");
  add("GetURL", Actions().GetURL("a", "b"), "83 04 00 61 00 62 00");
  add("StoreRegister", Actions().StoreRegister(0), "87 01 00 00");
  // Length 7 is the two-byte count plus "a" and "bc" with their terminators: 2 + 2 + 3.
  add("ConstantPool", Actions().ConstantPool({"a", "bc"}), "88 07 00 02 00 61 00 62 63 00");
  add("StrictMode", Actions().StrictMode(1), "89 01 00 01");
  // The frame takes two bytes (0A 00), the number of actions to skip just one (02).
  add("WaitForFrame", Actions().WaitForFrame(10, 2), "8A 03 00 0A 00 02");
  add("SetTarget", Actions().SetTarget("/a"), "8B 03 00 2F 61 00");
  add("SetTarget empty", Actions().SetTarget(""), "8B 01 00 00");
  add("GotoLabel", Actions().GotoLabel("x"), "8C 02 00 78 00");
  add("WaitForFrame2", Actions().WaitForFrame2(3), "8D 01 00 03");
  add("GetURL2", Actions().GetURL2(kSendPost | kLoadIntoTarget), "9A 01 00 42");
  // Call has no payload but, at 0x9E, still a length field.
  add("Call", Actions().Call(), "9E 00 00");
  add("GotoFrame2 play", Actions().GotoFrame2(true), "9F 01 00 01");
  // A bias sets flag 02 and adds two bytes, so the length grows from 1 to 3.
  add("GotoFrame2 bias", Actions().GotoFrame2(false, 3), "9F 03 00 02 03 00");
  add("Record", Actions().Record(0x80, {1, 2}), "80 02 00 01 02");
  // Op writes the bare code even where the format expects a length, which lets a test build a
  // broken record.
  add("Op without length", Actions().Op(0x96), "96");
  add("Raw", Actions().Raw({0xAA, 0xBB}), "AA BB");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes code = c.a.Assemble();
    // Keeps back() and pop_back() off an empty vector.
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(code.back(), 0);
    code.pop_back();
    EXPECT_EQ(Hex(code), c.want);
  }
}

// The C++ type of each argument selects the type byte in front of the value, so 1.5f and 1.5 give
// different encodings.
TEST(SwfActions, PushEncodings) {
  struct Case {
    const char* name;
    Actions a;
    const char* want;
  };
  std::vector<Case> cases;
  auto add = [&cases](const char* name, Actions a, const char* want) {
    cases.push_back(Case{name, std::move(a), want});
  };
  add("string", Actions().Push("ab"), "96 04 00 00 61 62 00");
  add("std::string", Actions().Push(std::string("x")), "96 03 00 00 78 00");
  add("float", Actions().Push(1.5f), "96 05 00 01 00 00 C0 3F");
  add("null, undefined", Actions().Push(Null(), Undefined()), "96 02 00 02 03");
  add("register", Actions().Push(Reg{3}), "96 02 00 04 03");
  add("booleans", Actions().Push(true, false), "96 04 00 05 01 05 00");
  // High word first: the non-zero word of 1.5 comes first.
  add("double 1.5", Actions().Push(1.5), "96 09 00 06 00 00 F8 3F 00 00 00 00");
  // 0.1 is 0x3FB999999999999A: the high word 3FB99999 goes first, then 9999999A, each
  // little-endian. Unlike 1.5, this shows the order within both words.
  add("double 0.1", Actions().Push(0.1), "96 09 00 06 99 99 B9 3F 9A 99 99 99");
  add("integer", Actions().Push(-2), "96 05 00 07 FE FF FF FF");
  add("unsigned integer", Actions().Push(7u), "96 05 00 07 07 00 00 00");
  add("constant 8", Actions().Push(Const{5}), "96 02 00 08 05");
  // 300 is 0x012C and exceeds one byte, so the type changes from 08 to 09 and the index is written
  // as 2C 01.
  add("constant 16 when needed", Actions().Push(Const{300}), "96 03 00 09 2C 01");
  add("constant 16 forced", Actions().Push(Const16{5}), "96 03 00 09 05 00");
  add("raw type", Actions().Push(RawPush{10, {1}}), "96 02 00 0A 01");
  // The values share one length: 3 bytes for "a", 5 for the integer and 1 for null make 9.
  add("several in one record", Actions().Push("a", 1, Null()),
      "96 09 00 00 61 00 07 01 00 00 00 02");
  add("nothing", Actions().Push(), "96 00 00");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes code = c.a.Assemble();
    code.pop_back();
    EXPECT_EQ(Hex(code), c.want);
    // However many values it holds, a Push counts as one action, which matters to the skip counts
    // of wait blocks.
    EXPECT_EQ(c.a.action_count(), 1);
  }
}

// The number comments give byte positions. An offset is the target minus the position after the
// branch record, as signed 16 bits.
TEST(SwfActions, BranchOffsetsCountFromTheRecordEnd) {
  Actions a;
  Label top = a.Here();         // 0
  a.Push(true);                 // 0..4
  // 0 - 10 is -10, written as F6 FF.
  a.If(top);                    // 5..9: back to 0 from 10
  Label skip = a.NewLabel();
  a.Jump(skip);                 // 10..14: on to 16 from 15
  a.Stop();                     // 15
  a.Bind(skip);                 // 16
  // Here() gives a label bound at the current position, 16, the same place as skip; the jump to
  // itself is 16 - 21 = -5, or FB FF.
  Label self = a.Here();
  a.Jump(self);                 // 16..20: back to 16 from 21
  EXPECT_EQ(Hex(a.Assemble()),
            "96 02 00 05 01 "
            "9D 02 00 F6 FF "
            "99 02 00 01 00 "
            "07 "
            "99 02 00 FB FF "
            "00");
  EXPECT_TRUE(a.ok());
  EXPECT_EQ(a.action_count(), 5);
}

// The pool record is put in front once the strings are known, yet offsets inside the code must not
// shift because of it.
TEST(SwfActions, PooledStringsComeFromOnePoolInFrontOfTheCode) {
  Actions a;
  a.PoolStrings();
  Label top = a.Here();
  a.Push("x", "y", 1).Push("x");  // one entry per text, in order of first use
  a.If(top);
  a.GetURL("u", "t");  // not a push: stays in its record
  // The branch offset EA FF is -22: 12 and 5 bytes of pushes and 5 for the If itself.
  EXPECT_EQ(Hex(a.Assemble()),
            "88 06 00 02 00 78 00 79 00 "  // ConstantPool "x", "y"
            "96 09 00 08 00 08 01 07 01 00 00 00 "
            "96 02 00 08 00 "
            "9D 02 00 EA FF "  // back over the pushes, the pool not among them
            "83 04 00 75 00 74 00 "
            "00");
  EXPECT_EQ(a.pool(), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(a.ok());

  // Entry 256 on is pushed with a two-byte index; a text that no longer
  // fits the pool's record is pushed inline.
  Actions wide;
  wide.PoolStrings();
  // The strings s0 to s256 take indexes 0 to 256, so the last one is the first to need two bytes
  // (00 01).
  for (int i = 0; i < 257; ++i) wide.Push("s" + std::to_string(i));
  EXPECT_EQ(Hex(Tail(wide, 6)), "96 03 00 09 00 01");
  Actions full;
  full.PoolStrings();
  const std::string big(40000, 'b');
  // The first text takes 40001 bytes with its terminator; the second would push the record past
  // 65535, so the pool stays at one entry.
  full.Push(big).Push(big + "c");
  EXPECT_EQ(full.pool().size(), 1u);
  const Bytes code = full.Assemble();
  EXPECT_EQ(code[0], kActionConstantPool);
  EXPECT_EQ(code[1] | code[2] << 8, 2 + 40001);
  EXPECT_TRUE(full.ok());

  Actions no_code_first;
  no_code_first.Push(1);
  // The macro passes only if the statement raises exactly one non-fatal failure holding this text.
  EXPECT_NONFATAL_FAILURE(no_code_first.PoolStrings(), "after code");
  Actions two_pools;
  two_pools.PoolStrings();
  // Pooling produces its own ConstantPool record, so an explicit one on the same builder is
  // refused.
  EXPECT_NONFATAL_FAILURE(two_pools.ConstantPool({"a"}), "pools");
}

// Offsets given as numbers are written unchanged and need no label: -5 is FB FF and 300 is 2C 01.
TEST(SwfActions, RawBranchOffsets) {
  EXPECT_EQ(Hex(Actions().JumpOffset(-5).IfOffset(300).Assemble()),
            "99 02 00 FB FF 9D 02 00 2C 01 00");
}

// The target is unknown when the jump is emitted, so its offset has to be filled in afterwards:
// 1000 pushes of 8 bytes give 8000, or 0x1F40.
TEST(SwfActions, LongForwardBranchAcrossManyRecords) {
  Actions a;
  Label end = a.NewLabel();
  a.Jump(end);
  for (int i = 0; i < 1000; ++i) a.Push(i);  // 8 bytes each
  a.Bind(end);
  Bytes code = a.Assemble();
  EXPECT_EQ(Hex(code, 0, 5), "99 02 00 40 1F");  // 8000
  EXPECT_TRUE(a.ok());
}

// The record length 0A covers the header alone (2 + 2 + 4 + 2 bytes); the 8 body bytes follow
// outside it and are counted by the code size field.
TEST(SwfActions, DefineFunctionCoversItsBody) {
  Actions a;
  a.DefineFunction("f", {"a", "b"}, [](Actions& b) { b.Push("a").GetVariable().Return(); });
  a.Stop();
  // name, 2 params, "a", "b", code size 8: Push (6) + GetVariable + Return.
  EXPECT_EQ(Hex(a.Assemble()),
            "9B 0A 00 66 00 02 00 61 00 62 00 08 00 "
            "96 03 00 00 61 00 1C 3E "
            "07 00");
}

// The empty name still takes its terminator, so the header is 1 + 2 + 2 = 5 bytes.
TEST(SwfActions, AnonymousFunctionWithEmptyBody) {
  Actions a;
  a.BeginFunction("", {}).EndFunction();
  EXPECT_EQ(Hex(a.Assemble()), "9B 05 00 00 00 00 00 00 00");
}

// A register count of -1 asks the builder to derive it as the highest register used plus one,
// looking at preloads, parameters and the body.
TEST(SwfActions, DefineFunction2RegistersAndFlags) {
  struct Case {
    const char* name;
    Function2Def def;
    int store;  // register stored by the body, -1 none
    const char* want;
  };
  const Case cases[] = {
      // this and _global preload into 1 and 2; the body stores 5: 6 registers.
      {"body register", {"g", {{1, "x"}}, kPreloadThis | kPreloadGlobal, -1}, 5,
       "8E 0C 00 67 00 01 00 06 01 01 01 78 00 04 00 87 01 00 05 00"},
      // Two preloads and a parameter in register 3: 4 registers.
      {"param register", {"g", {{3, "x"}}, kPreloadThis | kPreloadArguments, -1}, -1,
       "8E 0C 00 67 00 01 00 04 05 00 03 78 00 00 00 00"},
      // A parameter kept as a variable (register 0) needs no register.
      {"no registers", {"", {{0, "v"}}, kSuppressThis | kSuppressArguments, -1}, -1,
       "8E 0B 00 00 01 00 00 0A 00 00 76 00 00 00 00"},
      // A count given is written as it is.
      {"explicit count", {"", {}, 0, 9}, 2, "8E 08 00 00 00 00 09 00 00 04 00 87 01 00 02 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Actions a;
    a.DefineFunction2(c.def, [&c](Actions& b) {
      // With store at -1 the body stays empty and its code size is 0.
      if (c.store >= 0) b.StoreRegister(static_cast<uint8_t>(c.store));
    });
    EXPECT_EQ(Hex(a.Assemble()), c.want);
  }
}

TEST(SwfActions, RegistersOfAnInnerFunctionBelongToIt) {
  Actions a;
  a.BeginFunction2({"outer", {}, 0, -1});
  // Register 2 is the highest one outer uses itself, which gives the count of 3 checked below.
  a.Push(Reg{2});
  a.BeginFunction2({"inner", {}, 0, -1});
  a.StoreRegister(9);
  a.EndFunction2();
  a.BeginFunction("plain", {});
  a.StoreRegister(30);  // the interpreter's registers, not outer's
  a.EndFunction();
  a.EndFunction2();
  Bytes code = a.Assemble();
  // outer: "outer\0", 0 params, register count at offset 3 + 6 + 2.
  EXPECT_EQ(code[11], 3);
  // inner starts after outer's record (16 bytes) and the Push (5).
  size_t inner = 16 + 5;
  // Outer's 16 bytes are code and length 3, name 6, parameter count 2, register count 1, flags 2
  // and code size 2.
  ASSERT_EQ(code[inner], kActionDefineFunction2);
  EXPECT_EQ(code[inner + 3 + 6 + 2], 10);
  EXPECT_TRUE(a.ok());
}

TEST(SwfActions, NestedFunctionSizesIncludeInnerBodies) {
  Actions a;
  a.BeginFunction("o", {});
  a.BeginFunction("i", {});
  a.Stop();
  a.EndFunction();
  a.Play();
  a.EndFunction();
  // outer body: inner record (9) + Stop + Play = 11; inner body: 1.
  EXPECT_EQ(Hex(a.Assemble()), "9B 06 00 6F 00 00 00 0B 00 9B 06 00 69 00 00 00 01 00 07 06 00");
}

// The record holds just the body size, 9 for Push (8) and Pop (1); the body follows it.
TEST(SwfActions, WithBody) {
  Actions a;
  a.Push("o").GetVariable();
  a.With([](Actions& b) { b.Push(1).Pop(); });
  EXPECT_EQ(Hex(a.Assemble()),
            "96 03 00 00 6F 00 1C "
            "94 02 00 09 00 "
            "96 05 00 07 01 00 00 00 17 "
            "00");
}

TEST(SwfActions, TryBlocks) {
  auto throw_one = [](Actions& b) { b.Push(1).Throw(); };          // 9 bytes
  auto trace = [](const char* s) {
    return [s](Actions& b) { b.Push(s).Trace(); };                  // 7 bytes
  };
  {
    SCOPED_TRACE("catch and finally");
    Actions a;
    a.TryCatchFinally("e", throw_one, trace("c"), trace("f"));
    // The record holds flags 03, the three block sizes 9, 7 and 7, and the catch name; the blocks
    // follow in that order.
    EXPECT_EQ(Hex(a.Assemble()),
              "8F 09 00 03 09 00 07 00 07 00 65 00 "
              "96 05 00 07 01 00 00 00 2A "
              "96 03 00 00 63 00 26 "
              "96 03 00 00 66 00 26 00");
  }
  {
    SCOPED_TRACE("catch into a register");
    Actions a;
    a.BeginTryRegister(2);
    throw_one(a);
    a.Catch().Pop().EndTry();
    // Flags 05 mark a catch into a register, so one register byte (02) stands where the name would
    // be.
    EXPECT_EQ(Hex(a.Assemble()),
              "8F 08 00 05 09 00 01 00 00 00 02 "
              "96 05 00 07 01 00 00 00 2A 17 00");
  }
  {
    SCOPED_TRACE("finally only");
    Actions a;
    a.TryFinally(throw_one, trace("f"));
    // Without a catch the name is still written, as an empty string, hence length 8.
    EXPECT_EQ(Hex(a.Assemble(), 0, 11), "8F 08 00 02 09 00 00 00 07 00 00");
  }
  {
    SCOPED_TRACE("try alone");
    Actions a;
    a.BeginTry("e");
    throw_one(a);
    a.EndTry();
    EXPECT_EQ(Hex(a.Assemble(), 0, 12), "8F 09 00 00 09 00 00 00 00 00 65 00");
  }
}

// The skip field counts actions, not bytes: Play, Push and Trace are 8 bytes but give 3. The
// second form takes its frame from the stack, so the frame is pushed first.
TEST(SwfActions, WaitBlocksCountTheirActions) {
  Actions a;
  a.BeginWaitForFrame(10);
  a.Play().Push("a").Trace();
  a.EndWait();
  a.Push(5).BeginWaitForFrame2().Stop().EndWait();
  EXPECT_EQ(Hex(a.Assemble()),
            "8A 03 00 0A 00 03 06 96 03 00 00 61 00 26 "
            "96 05 00 07 05 00 00 00 8D 01 00 01 07 00");
}

TEST(SwfActions, NoEnd) {
  EXPECT_EQ(Hex(Actions().Stop().NoEnd().Assemble()), "07");
  EXPECT_EQ(Hex(Actions().Assemble()), "00");
  // An explicit End in the middle does not replace the closing one.
  EXPECT_EQ(Hex(Actions().End().Stop().Assemble()), "00 07 00");
}

// Each block uses a fresh builder, so one fault cannot affect the next check.
TEST(SwfActions, MisuseIsReported) {
  {
    Actions a;
    a.Jump(a.NewLabel());
    EXPECT_NONFATAL_FAILURE(a.Assemble(), "never bound");
    EXPECT_FALSE(a.ok());
  }
  {
    Actions a;
    Label far = a.NewLabel();
    a.Jump(far);
    // Past 32767, the largest forward offset in signed 16 bits.
    for (int i = 0; i < 5000; ++i) a.Push(i);  // 40000 bytes
    a.Bind(far);
    EXPECT_NONFATAL_FAILURE(a.Assemble(), "does not fit 16 bits");
  }
  {
    Actions a;
    EXPECT_NONFATAL_FAILURE(a.EndWith(), "without its matching Begin");
    EXPECT_FALSE(a.ok());
  }
  {
    Actions a;
    // Blocks close from the inside out; here the function is still open when EndWith is called.
    a.BeginWith().BeginFunction("f", {});
    EXPECT_NONFATAL_FAILURE(a.EndWith(), "without its matching Begin");
  }
  {
    Actions a;
    a.BeginWith();
    EXPECT_NONFATAL_FAILURE(a.Assemble(), "never closed");
  }
  {
    Actions a;
    Label l = a.Here();
    EXPECT_NONFATAL_FAILURE(a.Bind(l), "bound twice");
  }
  {
    Actions a;
    a.BeginWith();
    // 9000 pushes of 8 bytes make 72000, beyond the 16-bit body size.
    for (int i = 0; i < 9000; ++i) a.Push(i);
    EXPECT_NONFATAL_FAILURE(a.EndWith(), "with body");
  }
  {
    Actions a;
    // Five bytes per integer make 100000, beyond the 16-bit record length.
    std::vector<PushValue> many(20000, PushValue(1));
    EXPECT_NONFATAL_FAILURE(a.PushValues(many), "does not fit its length field");
  }
}

}  // namespace
}  // namespace swftest
